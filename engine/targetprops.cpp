// The target-property family: element properties, HTML attributes and field rebuilds. The family's
// entry, ApplyTargetPropertyAction (engine/actionfamilies.h), hands the render action to
// engine/render.h and runs the others here.
#include "engine/targetprops.h"

#include <cstring>

#include "engine/actionfamilies.h"
#include "engine/render.h"
#include "platform/bytes.h"
#include "store/altercontext.h"
#include "store/elemprops.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

constexpr uint16_t kCodeFieldRebuild = 2416;
constexpr uint16_t kCodeSetHTMLValue = 2422;
constexpr uint16_t kCodeSetTargetProperties = 2437;

bool IsHTMLAttributes(uint16_t signature) {
  return signature == kSigHTMLAttributes || signature == kSigCellHTMLAttributes;
}

// GetHTMLValue: the chosen text of every HTML-attribute record of the target; the last one met is
// the answer.
RTStatus GetHTMLValue(const AlterActionStep* step, AlterContext_Info* context) {
  if (!IsHTMLAttributes(step->Signature)) return kRTOk;
  std::string_view texts[kHTMLAttributeSlots];
  if (!ReadHTMLAttributeTexts(step->Record, step->Length, texts)) return kRTOk;
  const std::string_view chosen = texts[HTMLAttributeSlot(context->number1)];
  LSXLsiSession* session = context->session;
  const size_t copied = CopyBoundedText(session->TextBuffer, sizeof session->TextBuffer,
                                        reinterpret_cast<const uint8_t*>(chosen.data()), chosen.size());
  session->TextLength = static_cast<uint16_t>(copied);
  context->answered = 1;
  return kRTOk;
}

}  // namespace

HTMLAttributeSlot_Index HTMLAttributeSlot(uint16_t attributeCode) {
  switch (attributeCode) {
    case 1: return kSlotName;
    case 2: return kSlotID;
    case 3: return kSlotClass;
    case 4: return kSlotStyle;
    case 5: return kSlotTitle;
    default: return kSlotOther;
  }
}

bool ReadHTMLAttributeTexts(const uint8_t* record, uint32_t length, std::string_view (&texts)[kHTMLAttributeSlots]) {
  if (record == nullptr || length < kHTMLAttributesFixedSize) return false;
  size_t offset = kHTMLAttributesFixedSize;
  for (size_t k = 0; k < kHTMLAttributeSlots; ++k) {
    const size_t stated = plat::GetU16(record + kHTMLAttributesLengthAt + 2 * k);
    const size_t held = offset + stated <= length ? stated : length - offset;
    texts[k] = std::string_view(reinterpret_cast<const char*>(record + offset), held);
    offset += held;
  }
  return true;
}

RTStatus ApplyTargetPropertyAction(AlterActionStep* step, AlterContext_Info* context) {
  if (step == nullptr || context == nullptr) return kRTBadArgument;
  switch (context->actionCode) {
    case kActionRender:
      return ApplyRenderAction(step, context);
    case kActionGetHTMLValue:
      return GetHTMLValue(step, context);
    case kCodeFieldRebuild:
    case kCodeSetHTMLValue:
    case kActionGetTargetProperties:
    case kCodeSetTargetProperties:
    default:
      return kRTNotAvailable;
  }
}
