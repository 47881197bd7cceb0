// Signing a block of data with the current user's ID, as signed hotspots ask. The stand-in holds no
// user ID, so signing fails with kErrNoUserId and callers keep their data unsigned; tests install a
// signer of their own to reach the signed layouts.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "platform/status.h"

namespace plat {

// Signs length bytes of data: on success *signature is a new general memory block (MemFamily::Block)
// holding *signatureLength bytes, which the caller frees. kErrBadArgument for missing data or outputs.
Status SignData(const void* data, uint32_t length, MemHandle* signature, uint32_t* signatureLength);

// A signer that stands in for a user ID: fills the outputs as SignData describes. Null restores the
// stand-in's own behaviour (no user ID).
using Signer = Status (*)(const void* data, uint32_t length, MemHandle* signature, uint32_t* signatureLength);
void SetSigner(Signer signer);

}  // namespace plat
