#include "engine/insertion.h"

#include <cstdio>

#include "store/altercontext.h"
#include "engine/alterwalk.h"
#include "engine/importfile.h"
#include "engine/render.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/recordlist.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kNodeCheckedFlag = 0x0004;

// Codes whose start work belongs to the insertion, table, paragraph, hotspot and property parts not
// built yet.
constexpr uint16_t kLaterStartCodes[] = {2,    25,   42,   48,   2355, 2364, 2387, 2388, 2394,
                                         2396, 2404, 2422, 2601, 2602, 2603};
// Codes that write or answer where the walk leaves their target, in parts not built yet.
constexpr uint16_t kLaterEndCodes[] = {2,    36,   42,   48,   2351, 2353, 2354, 2355, 2356, 2357,
                                       2358, 2359, 2360, 2361, 2366, 2387, 2388, 2394, 2404, 2409, 2411,
                                       2417, 2422, 2423, 2424, 2437, 2438, 2442, 2443, 2447, 2448,
                                       2808, 2809, 2812};

template <size_t N>
bool Listed(const uint16_t (&codes)[N], uint16_t code) {
  for (const uint16_t c : codes)
    if (c == code) return true;
  return false;
}

// The PassthruHTML getter: whether a pass-through begin comes before any pass-through end from the
// target's first record on.
RTStatus AnswerPassThru(AlterContext_Info* context) {
  const char* answer = "FALSE";
  for (const CDRecordNode* node = context->currentNode; node != nullptr; node = node->Next) {
    if (node->Signature == kSigHTMLBegin) {
      answer = "TRUE";
      break;
    }
    if (node->Signature == kSigHTMLEnd) break;
  }
  LSXLsiSession* session = context->session;
  std::snprintf(session->WorkText, sizeof session->WorkText, "%s", answer);
  return kRTNotFound;
}

}  // namespace

RTStatus AlterCommandAtStart(const uint8_t* record, uint16_t signature, uint32_t /*length*/,
                             AlterContext_Info* context) {
  if (record == nullptr || context == nullptr || context->session == nullptr) return kRTBadArgument;
  context->atTargetStart = 1;

  RTStatus status = kRTOk;
  if (context->modifies && context->pendingStart != 0 && context->pendingStart < context->recordCounter)
    status = WritePendingRecords(context, context->recordCounter, 0);
  if (status != kRTOk) return status;

  RTSessionState* state = context->session->State;
  switch (context->actionCode) {
    case 1:
      if (context->number1 == kPresenceExists && context->chunk != nullptr) context->chunk->Status = kRTNothingToSave;
      return kRTOk;
    case 47:
      return AnswerPassThru(context);
    case 54:
      if (context->currentNode != nullptr)
        context->currentNode->Flags = static_cast<uint16_t>(context->currentNode->Flags & ~kNodeCheckedFlag);
      return kRTOk;
    case 2330:
      state->QueryRecordType = signature;
      return kRTOk;
    case 2615:
      if (context->hotspotDepth > 0) ++state->QueryValue;
      return kRTOk;
    default:
      return Listed(kLaterStartCodes, context->actionCode) ? kRTNotAvailable : kRTOk;
  }
}

RTStatus AlterCommandAtEnd(const uint8_t* record, uint16_t /*signature*/, uint32_t /*length*/,
                           AlterContext_Info* context) {
  if (record == nullptr || context == nullptr) return kRTBadArgument;
  if (context->actionCode == kActionRender) return RenderTargetToHTML(context);
  if (context->actionCode == kActionAppendGraphicFile) return ImportFileAtEnd(context);
  return Listed(kLaterEndCodes, context->actionCode) ? kRTNotAvailable : kRTOk;
}
