/*
 * Forwards signing requests to one replaceable function pointer.
 */
#include "platform/signing.h"

namespace plat {

namespace {

Signer installedSigner = nullptr;

}  // namespace

Status SignData(const void* data, uint32_t length, MemHandle* signature, uint32_t* signatureLength) {
  // Null data is accepted only with a length of zero.
  if ((data == nullptr && length > 0) || signature == nullptr || signatureLength == nullptr) return kErrBadArgument;
  *signature = kNullHandle;
  *signatureLength = 0;
  // Both outputs are already cleared, so a caller without a signer sees a null handle and length
  // zero.
  if (installedSigner == nullptr) return kErrNoUserId;
  return installedSigner(data, length, signature, signatureLength);
}

void SetSigner(Signer signer) { installedSigner = signer; }

}  // namespace plat
