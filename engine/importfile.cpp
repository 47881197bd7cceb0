/*
 * Appends the content of a file, or HTML, to the rich text item that the context's writer has
 * open. ImportFileAtEnd tries its routes in a fixed order, the filter hint ahead of the file's own
 * name, and the first that fits does the work alone. An alternative text is looked up in the
 * session's OptionValue buffer, which other lookups share, so it is copied out before the import
 * starts. Both entry points then turn the status into the item's modified mark or the chunk's
 * error number.
 */
#include "engine/importfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "builders/builders.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/editorfilter.h"
#include "store/hooks.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

namespace {

// Signature, record length and text length take two bytes each, and the text starts at byte 12.
// That leaves 4,096 - 12 = 4,084 bytes for it.
constexpr size_t kAltTextFixedSize = 12;
// The alt-text record is built in the context's 4,096-byte work area.
constexpr size_t kMaxAltText = kRecordWorkAreaSize - kAltTextFixedSize;

// The part of a text from its last '.', case ignored.
bool ExtensionIs(const char* text, const char* extension) {
  if (text == nullptr) return false;
  const char* dot = std::strrchr(text, '.');
  // The comparison runs to the end of the text: "Tavlo LineLength=80.txt" matches ".txt", but a
  // hint with anything behind ".txt" does not.
  return dot != nullptr && plat::EqualNoCase(dot, extension);
}

RTStatus AppendAltText(const char* text, AlterContext_Info* context) {
  const size_t n = std::strlen(text);
  if (n > kMaxAltText) return kRTBadArgument;
  uint8_t* record = context->RecordWorkArea;
  // The work area is reused, so bytes 6 to 11, which are not set below, would otherwise carry
  // leftovers into the item.
  std::memset(record, 0, kAltTextFixedSize);
  plat::PutU16(record, kSigAltText);
  plat::PutU16(record + 2, static_cast<uint16_t>(kAltTextFixedSize + n));
  plat::PutU16(record + 4, static_cast<uint16_t>(n));
  // The text goes in without its terminating zero: five characters give a record of 17 bytes.
  std::memcpy(record + kAltTextFixedSize, text, n);
  return AppendCDRecord(record, kSigAltText, static_cast<uint32_t>(kAltTextFixedSize + n), &context->writer);
}

// Step 3: an editor import filter converts the file, and its .CD file is copied in.
RTStatus ImportThroughFilter(const EditorFilter_Info& filter, AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  TavloRTChunk* chunk = context->chunk;
  const char* options = session->State->OptionsText;
  const bool altText = context->number4 != 0 && GetOptionValue(options, "AltText=", session->OptionValue) != 0 &&
                       session->OptionValue[0] != '\0';
  std::vector<char> alt;
  if (altText) alt.assign(session->OptionValue, session->OptionValue + std::strlen(session->OptionValue) + 1);
  // An alternative text that does not fit its record is refused before anything is written.
  if (alt.size() > kMaxAltText + 1) return kRTBadArgument;

  RTStatus status = altText ? AppendBeginRecord(kSigGraphic, 1, &context->writer) : kRTOk;
  if (status == kRTOk) status = CopyFilteredFile(context->text1, filter, context);
  // A failed copy that left an error number in the chunk still gets its alternative text and END
  // record, which closes the bracket begun above.
  if ((status == kRTOk || (chunk != nullptr && chunk->ErrorNumber != 0)) && altText) {
    const RTStatus st = AppendAltText(alt.data(), context);
    const RTStatus end = AppendEndRecord(kSigGraphic, 1, &context->writer);
    // The earliest failure is the one reported: the copy's, then the alternative text's, then the
    // END record's.
    if (status == kRTOk) status = st != kRTOk ? st : end;
  }
  if (status != kRTOk && chunk != nullptr) chunk->ErrorNumber = kChunkErrorNotesCall;
  return status;
}

// A GIF, JPEG or BMP file that no editor filter takes: embedded directly (a BMP as the GIF the
// bitmap converter makes of it), with the alternative text the call's options give.
RTStatus EmbedPictureFile(const char* path, uint16_t type, AlterContext_Info* context) {
  LSXLsiSession* session = context->session;
  const char* options = session->State != nullptr ? session->State->OptionsText : nullptr;
  std::vector<char> alt;
  if (context->number4 != 0 && GetOptionValue(options, "AltText=", session->OptionValue) != 0 &&
      session->OptionValue[0] != '\0')
    alt.assign(session->OptionValue, session->OptionValue + std::strlen(session->OptionValue) + 1);
  // The size counts the terminating zero, so a text of exactly 4,084 characters still passes.
  if (alt.size() > kMaxAltText + 1) return kRTBadArgument;
  return EmbedImageFile(path, type, context, 0, 0, alt.empty() ? nullptr : alt.data(), nullptr, nullptr, nullptr,
                        nullptr, nullptr);
}

}  // namespace

RTStatus ImportFileAtEnd(AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->writer.Item == nullptr) return kRTBadArgument;
  const char* path = context->text1;
  const char* hint = context->text2 != nullptr ? context->text2 : "";
  if (path == nullptr || path[0] == '\0') return kRTBadArgument;

  RTStatus status = kRTOk;
  EditorFilter_Info filter{};
  if (plat::StartsWithNoCase(hint, "Tavlo") && ExtensionIs(hint, ".txt")) {
    status = ImportTextFile(path, ImportLineLength(hint), context);
  } else if (plat::StartsWithNoCase(hint, "Tavlo") && ExtensionIs(hint, ".htm")) {
    status = CallImportHTML(context, kImportHTMLFile, path, hint);
  } else if ((hint[0] != '\0' && FindEditorFilter(context->session, hint, &filter, true, true)) ||
             FindEditorFilter(context->session, path, &filter, true, false)) {
    status = ImportThroughFilter(filter, context);
    if (status == kRTOk) context->writer.Item->Modified = 1;
    // ImportThroughFilter has already set the chunk's error number on failure, so this route skips
    // the shared ending below.
    return status;
  } else if (ExtensionIs(hint, ".CD") || ExtensionIs(path, ".CD")) {
    status = CopyCompositeBuffer(path, context);
  } else if (const uint16_t type = PictureFileType(path); type != 0) {
    // Pictures come last: a GIF that an editor filter accepts never gets here.
    status = EmbedPictureFile(path, type, context);
  } else {
    return kRTBadArgument;
  }
  if (status == kRTOk) {
    context->writer.Item->Modified = 1;
  } else if (context->chunk != nullptr && context->chunk->ErrorNumber == 0) {
    // An error number set deeper in the import is more exact and is kept.
    context->chunk->ErrorNumber = kChunkErrorNotesCall;
  }
  return status;
}

RTStatus ImportHTMLAtEnd(AlterContext_Info* context) {
  if (context == nullptr || context->session == nullptr || context->writer.Item == nullptr) return kRTBadArgument;
  if (context->answered) return kRTOk;
  // Set before the import runs, so a later target end in the same walk does not import again, even
  // after a failure.
  context->answered = 1;
  TavloRTChunk* chunk = context->chunk;
  const RTStatus status = CallImportHTML(context, context->number1, context->text1, context->text2);
  if (status == kRTRenderingSkipped && context->number1 == kImportHTMLText && chunk != nullptr)
    chunk->ErrorNumber = kRTRenderingSkipped;
  // This test must stay ahead of the next one, which gives a failure an error number: in the other
  // order every failure with a chunk would mark the item modified.
  if (status == kRTOk || (chunk != nullptr && chunk->ErrorNumber != 0)) context->writer.Item->Modified = 1;
  if (status != kRTOk && chunk != nullptr && chunk->ErrorNumber == 0) chunk->ErrorNumber = kChunkErrorNotesCall;
  return status;
}
