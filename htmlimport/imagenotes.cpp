// Pictures that a page addresses through notes of the database: an attachment of the note of a
// universal id (whose profile note is then removed), an attachment of a note found by key in the
// image view (the note is then deleted unless image notes are kept), and a graphic inside a rich-text
// field, copied record by record with the image's own size, text, border, alignment and spacing.
//
// A note that only held a picture is cleaned up only after its picture reached the rich text: a
// failed embed leaves the note, and what it holds, where it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/designcollection.h"
#include "htmlimport/imageimport.h"
#include "htmlimport/internal.h"
#include "htmlimport/walk.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/views.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/elemprops.h"
#include "store/noteids.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/signatures.h"

namespace {

// Lengths and buffer sizes for what is cut out of an address. A key or field name longer than 31
// characters is cut to 31 rather than refused.
constexpr size_t kUnidDigits = 32;
constexpr size_t kMaxKey = 31;
constexpr size_t kMaxFieldName = 31;
constexpr size_t kAttachmentName = 256;
constexpr size_t kAttachKeySize = 1024;
// Deleted without a deletion stub: the note only ever held a picture.
constexpr uint16_t kDeleteNoStub = 0x0200;
// Records that end a bare graphic's run.
constexpr CDRecordSignature kBareGraphicEnds[] = {0xFF85, 0xFFE4, 0x0081, 0x00AA, 0x00AE, 0xFFF4, 0xFF68};
// Byte offsets into a graphic record, counted from its signature. The highest one touched is the
// flags byte at 25, which is why a record must hold at least 26 bytes before it is changed.
constexpr size_t kGraphicFlagsAt = 25;
constexpr size_t kGraphicVersionAt = 24;
constexpr size_t kGraphicWidthAt = 6;
constexpr size_t kGraphicHeightAt = 8;
constexpr size_t kGraphicResizeAt = 22;
constexpr size_t kGraphicMinLength = 26;
// Offsets in a border record: one style word, then four width words. The last width starts at 16,
// so a record needs 18 bytes before it may be patched.
constexpr size_t kBorderStyleAt = 8;
constexpr size_t kBorderWidthAt[] = {10, 12, 14, 16};
// An HTML attributes record holds six texts in a row behind a fixed part. Their lengths stand as
// words from offset 4, and only the text at index 4 is rewritten here.
constexpr size_t kAttributeParts = 6;
constexpr size_t kOtherPart = 4;
constexpr size_t kBracketSignatureAt = 4;

// Keeps only the status bits under the mask, so that the result can be returned as an RTStatus and
// compared with plain error codes.
RTStatus Low(plat::Status status) { return static_cast<RTStatus>(status & plat::kStatusMask); }

using plat::FindNoCaseIn;

// Only the name decides: one holding ".gif" in either case is taken as GIF, every other name as
// JPEG.
uint16_t PictureType(const char* name) { return plat::HoldsNoCase(name, ".gif") ? kImageTypeGIF : kImageTypeJPEG; }

// Null stands for an attribute not given, "" for one given empty. The pointer borrows from text,
// so the string must outlive the call it is passed to.
const char* OrNull(const std::string& text, bool present) { return present ? text.c_str() : nullptr; }

// Embeds the note's first attachment; false when it has none.
bool EmbedFirstAttachment(AlterContext_Info* walk, plat::DbHandle db, plat::NoteHandle note,
                          const ImageRequest_Info& image, RTStatus* status) {
  char name[kAttachmentName] = {};
  // *status is left untouched on this path, so callers set it to kRTOk beforehand. A true result
  // only says that an embed was tried; whether it worked is in *status.
  if (AttachmentExists(note, name, sizeof name, 1) == 0 || name[0] == '\0') return false;
  ImageTrace("Resolved to generate inline");
  ImageTrace("About to GenerateCDRecordsFromGraphicFile");
  *status = EmbedAttachedImage(db, note, name, PictureType(name), walk, image.Width, image.Height,
                               OrNull(image.AltText, image.HasAlt), OrNull(image.Alignment, image.HasAlignment),
                               OrNull(image.HSpace, image.HasHSpace), OrNull(image.VSpace, image.HasVSpace),
                               OrNull(image.Border, image.HasBorder));
  return true;
}

// The records a failed embed wrote are taken back, so that no half picture stays behind.

// ---- The field graphic's copy -----------------------------------------------------------------------

bool IsBracket(const CDRecordNode* node, CDRecordSignature kind) {
  // The word at offset 4 of a begin or end record names the kind of record it encloses, so at
  // least 6 bytes are needed to read it. Null is accepted because a graphic at the head of its
  // list has no previous node.
  return node != nullptr && node->Signature == kind && node->Data != nullptr &&
         node->Length >= kBracketSignatureAt + 2 && plat::GetU16(node->Data + kBracketSignatureAt) == kSigGraphic;
}

bool EndsBareGraphic(CDRecordSignature signature) {
  return std::find(std::begin(kBareGraphicEnds), std::end(kBareGraphicEnds), signature) != std::end(kBareGraphicEnds);
}

// The text of an "hspace=" / "vspace=" entry in an attribute text: where it starts and ends.
bool FindAttributeEntry(const std::string& text, std::string_view key, size_t* start, size_t* end) {
  // The key includes its '='. A quoted value ends behind its matching quote, or at the end of the
  // text when that quote is absent; an unquoted one ends at the next blank. In "hspace='5'
  // vspace=3" the key "hspace=" gives start 0 and end 10.
  const size_t at = FindNoCaseIn(text, key);
  if (at == std::string::npos) return false;
  size_t p = at + key.size();
  if (p < text.size() && (text[p] == '\'' || text[p] == '"')) {
    const size_t close = text.find(text[p], p + 1);
    p = close == std::string::npos ? text.size() : close + 1;
  } else {
    while (p < text.size() && text[p] != ' ') ++p;
  }
  *start = at;
  *end = p;
  return true;
}

// The entry replaced by the image's value ("key=\"value\""), removed when the image has none, added
// when missing.
void ReplaceAttributeEntry(std::string* text, std::string_view key, const std::string& value, bool present) {
  size_t start = 0, end = 0;
  // With value 8, "hspace='5' vspace=3" becomes "hspace="8" vspace=3". With no value the entry is
  // empty, so the replace below cuts the old one out. Escaping keeps a quote inside the value from
  // ending the attribute early.
  const std::string entry = present ? std::string(key) + "\"" + EscapeAttributeValue(value) + "\"" : std::string();
  if (FindAttributeEntry(*text, key, &start, &end)) {
    text->replace(start, end - start, entry);
  } else if (present) {
    // A blank must part the new entry from an unquoted value before it, or the two would read as
    // one.
    if (!text->empty() && text->back() != ' ') *text += ' ';
    *text += entry;
  }
}

// Carries one graphic's records into the import. Take is called for each source record in order,
// then AddMissing once; both stop at the first refused append, whose code status() then gives. The
// flags remember which of the image's settings already found a record to go into. Nothing is
// undone here: the caller sets a mark first and rolls back on failure.
class GraphicCopy {
 public:
  GraphicCopy(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image, bool bracketed)
      : walk_(walk), import_(import), image_(image), bracketed_(bracketed) {}

  // Copies one record with the image's changes; false when the copy was refused (status() says why).
  bool Take(const CDRecordNode* node) {
    // The changes are made on a copy, because the node belongs to the source list, which may be
    // the import's own SourceList and must stay as it was.
    std::vector<uint8_t> bytes(node->Data, node->Data + node->Length);
    switch (node->Signature) {
      case kSigGraphic:
        ResizeGraphic(&bytes);
        copiedGraphic_ = true;
        break;
      case kSigAltText:
        // The first alternate text gives way to the image's own, if that is not empty. Without one
        // the source's text is kept.
        if (image_.HasAlt && !image_.AltText.empty() && !altWritten_) {
          altWritten_ = true;
          return Put(AppendAltTextRecord(walk_, image_.AltText));
        }
        altWritten_ = true;
        break;
      case kSigBorderInfo:
        // A record too short for all four widths is copied unchanged and leaves borderWritten_
        // false, so AddMissing still writes the image's border.
        if (image_.HasBorder && bytes.size() >= kBorderWidthAt[3] + 2) {
          const auto width = static_cast<uint16_t>(std::clamp<int32_t>(image_.BorderWidth, 0, UINT16_MAX));
          // Style and width have to agree: width 0 clears the style, and a width above 0 turns
          // style 0 into 1. Any other style stays, so style 3 with a new width of 2 remains style
          // 3.
          if (width == 0) plat::PutU16(bytes.data() + kBorderStyleAt, 0);
          else if (plat::GetU16(bytes.data() + kBorderStyleAt) == 0) plat::PutU16(bytes.data() + kBorderStyleAt, 1);
          for (size_t at : kBorderWidthAt) plat::PutU16(bytes.data() + at, width);
          borderWritten_ = true;
        }
        break;
      case kSigVerticalAlign: {
        uint16_t value = 0;
        alignSeen_ = true;
        // Returning true without a Put drops the record and lets the copy go on: the source's
        // vertical alignment is not inherited when the image asks for none.
        if (!VerticalAlignmentOf(image_.Alignment, &value) || bytes.size() < 4) return true;
        plat::PutU16(bytes.data() + 2, value);
        break;
      }
      case kSigFloat: {
        floatSeen_ = true;
        const uint16_t side = FloatSideOf(image_.Alignment);
        // As with the vertical alignment, a source float is dropped when the image names no side.
        if (side == 0 || bytes.size() < 4) return true;
        plat::PutU16(bytes.data() + 2, side);
        break;
      }
      case kSigHTMLAttributes:
        attributesSeen_ = true;
        return Put(RewriteAttributes(bytes));
      default:
        break;
    }
    return Put(AppendCDRecord(bytes.data(), node->Signature, static_cast<uint32_t>(bytes.size()), &walk_->writer));
  }

  // The records the copy did not bring, each once.
  bool AddMissing() {
    // Stops at the first failure, leaving its code in status_. One alignment text can feed both
    // kinds of record: "middle" gives only a vertical alignment, "left" only a float.
    if (image_.HasAlt && !image_.AltText.empty() && !altWritten_ && !Put(AppendAltTextRecord(walk_, image_.AltText)))
      return false;
    if (image_.HasBorder && !borderWritten_ && !Put(AppendBorderWidthRecord(walk_, image_.BorderWidth))) return false;
    uint16_t vertical = 0;
    if (!alignSeen_ && VerticalAlignmentOf(image_.Alignment, &vertical) &&
        !Put(AppendWordRecord(walk_, static_cast<uint8_t>(kSigVerticalAlign), vertical)))
      return false;
    // Needed only when the source had no attributes record; otherwise RewriteAttributes has
    // already merged the spacings into it.
    if (!attributesSeen_ && (image_.HasHSpace || image_.HasVSpace) &&
        !Put(AppendHTMLAttributesRecord(walk_, SpacingAttributes(image_))))
      return false;
    const uint16_t side = FloatSideOf(image_.Alignment);
    if (!floatSeen_ && side != 0 && !Put(AppendWordRecord(walk_, static_cast<uint8_t>(kSigFloat), side))) return false;
    return true;
  }

  bool CopiedGraphic() const { return copiedGraphic_; }
  RTStatus status() const { return status_; }

 private:
  // Keeps the last append's status. As copying ends with the first refusal, a failure is never
  // overwritten by a later success.
  bool Put(RTStatus status) {
    status_ = status;
    return status == kRTOk;
  }

  void ResizeGraphic(std::vector<uint8_t>* bytes) {
    if (bytes->size() < kGraphicMinLength) return;
    // The source's size is kept unless the image gave both width and height. With AllowZeroSize
    // set, the request's values are written as they stand, so a dimension that is still 0 goes
    // into the record as 0.
    if (!((image_.WidthSet && image_.HeightSet) || import_->AllowZeroSize != 0)) return;
    if (EngineTraceLevel > 2) {
      ServerLog(bracketed_ ? "Looking for graphic record #2 width=%ld height=%ld"
                           : "Looking for graphic record #4 width=%ld height=%ld",
                kRTOk, static_cast<long>(image_.Width), static_cast<long>(image_.Height));
      ServerLog("Updating graphic record #2a width=%ld height=%ld", kRTOk, static_cast<long>(image_.Width),
                static_cast<long>(image_.Height));
    }
    (*bytes)[kGraphicFlagsAt] |= 0x01;
    (*bytes)[kGraphicVersionAt] = 2;
    plat::PutU16(bytes->data() + kGraphicWidthAt, image_.Width);
    plat::PutU16(bytes->data() + kGraphicHeightAt, image_.Height);
    plat::PutU16(bytes->data() + kGraphicResizeAt, 1);
  }

  // The attribute text (the record's "other attributes" part) with the image's spacings; the other
  // parts are kept as they are.
  RTStatus RewriteAttributes(const std::vector<uint8_t>& bytes) {
    // Too short to hold the six lengths, so it is passed on unread. This check also keeps the
    // subtraction below from wrapping around.
    if (bytes.size() < kHTMLAttributesFixedSize)
      return AppendCDRecord(bytes.data(), kSigHTMLAttributes, static_cast<uint32_t>(bytes.size()), &walk_->writer);
    std::string parts[kAttributeParts];
    size_t at = kHTMLAttributesFixedSize;
    for (size_t i = 0; i < kAttributeParts; ++i) {
      // A stated length is cut to the bytes that remain: a part claiming 50 with 10 left takes 10,
      // and the parts after it come out empty. So at never runs past the record's end.
      const size_t n = std::min<size_t>(plat::GetU16(bytes.data() + 4 + 2 * i), bytes.size() - at);
      parts[i].assign(reinterpret_cast<const char*>(bytes.data() + at), n);
      at += n;
    }
    ReplaceAttributeEntry(&parts[kOtherPart], "hspace=", image_.HSpace, image_.HasHSpace);
    ReplaceAttributeEntry(&parts[kOtherPart], "vspace=", image_.VSpace, image_.HasVSpace);
    size_t length = kHTMLAttributesFixedSize;
    for (const std::string& part : parts) length += part.size();
    // Checked before the new record is built. The refusal travels through Put and Take to
    // CopyGraphicRecords, which takes back the records already written.
    if (length > kMaxAppendRecord) return kRTBadArgument;
    // The spare zero byte pads an odd length to an even one: 101 bytes of content are stored and
    // appended as 102.
    std::vector<uint8_t> record(length + 1, 0);
    // The old fixed part goes in first; the total length and the six part lengths are then
    // overwritten, and any other fixed bytes survive.
    std::memcpy(record.data(), bytes.data(), kHTMLAttributesFixedSize);
    plat::PutU16(record.data() + 2, static_cast<uint16_t>(length + (length & 1u)));
    size_t to = kHTMLAttributesFixedSize;
    for (size_t i = 0; i < kAttributeParts; ++i) {
      plat::PutU16(record.data() + 4 + 2 * i, static_cast<uint16_t>(parts[i].size()));
      std::memcpy(record.data() + to, parts[i].data(), parts[i].size());
      to += parts[i].size();
    }
    return AppendCDRecord(record.data(), kSigHTMLAttributes, static_cast<uint32_t>(length + (length & 1u)),
                          &walk_->writer);
  }

  AlterContext_Info* walk_;
  HTMLImport_Info* import_;
  // Held by reference, so the request must live as long as this object.
  const ImageRequest_Info& image_;
  // Only picks the wording of the trace line; the copied bytes do not depend on it.
  bool bracketed_;
  RTStatus status_ = kRTOk;
  bool copiedGraphic_ = false;
  // The Written and Seen flags keep AddMissing from writing a second record of a kind.
  // borderWritten_ is stricter than the Seen flags: it is set only when the widths were really
  // changed.
  bool altWritten_ = false;
  bool borderWritten_ = false;
  bool alignSeen_ = false;
  bool floatSeen_ = false;
  bool attributesSeen_ = false;
};

// The graphic (or bitmap header) whose "item/instance.offset?" the address names, walked back to its
// graphic record; null when none does.
const CDRecordNode* FindNamedGraphic(const CDRecordList_Info* list, const std::string& address) {
  // The first graphic or bitmap header whose text occurs in the address wins.
  if (list == nullptr || list->ItemName == nullptr) return nullptr;
  for (const CDRecordNode* node = list->FirstNode; node != nullptr; node = node->Next) {
    if (node->Signature != kSigGraphic && node->Signature != kSigBitmapHeader) continue;
    const GraphicExtra* extra = GraphicExtraOf(node);
    if (extra == nullptr) continue;
    char numbers[32] = {};
    // The instance is written in decimal and the offset in lower-case hex: item "Body", instance
    // 0, offset 0x1A2 gives "Body/0.1a2?". The closing '?' matters, since without it offset 0x1A
    // would also match an address that names 0x1A2.
    std::snprintf(numbers, sizeof numbers, "/%d.%x?", static_cast<int>(extra->Instance),
                  static_cast<unsigned>(extra->Offset));
    const std::string text = std::string(list->ItemName) + numbers;
    if (address.find(text) == std::string::npos) continue;
    // A bitmap header stands behind the graphic record it belongs to, and the copy has to start at
    // that graphic.
    const CDRecordNode* graphic = node;
    while (graphic != nullptr && graphic->Signature != kSigGraphic) graphic = graphic->Prev;
    return graphic;
  }
  return nullptr;
}

// Copies the graphic at node (bracketed or bare) into the import.
RTStatus CopyGraphicRecords(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image,
                            const CDRecordNode* graphic, bool* copied) {
  const bool bracketed = IsBracket(graphic->Prev, kSigBegin);
  GraphicCopy copy(walk, import, image, bracketed);
  // Taken before the first append, so that a rollback removes all of this copy and nothing written
  // earlier.
  const PendingMark mark = MarkPending(import);
  const CDRecordNode* end = nullptr;
  bool ok = true;
  if (bracketed) {
    ImageTrace("Looking for graphic record #1");
    // Starts at the begin record, so that it is copied too, and stops short of the end record,
    // which is only remembered in end for now.
    for (const CDRecordNode* node = graphic->Prev; ok && node != nullptr; node = node->Next) {
      if (IsBracket(node, kSigEnd)) {
        end = node;
        break;
      }
      ok = copy.Take(node);
    }
  } else {
    ImageTrace("Looking for graphic record #3");
    for (const CDRecordNode* node = graphic; ok && node != nullptr; node = node->Next) {
      // A bare graphic has no end record of its own; its run lasts until one of the listed
      // signatures or the end of the list.
      if (node != graphic && EndsBareGraphic(node->Signature)) break;
      ok = copy.Take(node);
    }
  }
  // Must come before the end record is written, so that the added records fall inside the bracket.
  if (ok) ok = copy.AddMissing();
  RTStatus status = copy.status();
  // The source's own end record closes the bracket. If the list ran out before one was found, an
  // end is appended instead, built with the word at offset 2 of the begin record, so that the
  // copied begin does not stay open.
  if (ok && end != nullptr)
    status = AppendCDRecord(end->Data, end->Signature, end->Length, &walk->writer);
  else if (ok && bracketed)
    status = AppendPendingEnd(kSigGraphic, plat::GetU16(graphic->Prev->Data + 2), import);
  // *copied is not touched here and keeps the false its caller set.
  if (status != kRTOk) {
    RollBackPending(import, mark);
    return status;
  }
  *copied = copy.CopiedGraphic();
  return kRTOk;
}

}  // namespace

RTStatus ImportProfileImage(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image) {
  ImageTrace("Resolved as local profile image");
  const std::string& address = image.Address;
  const size_t file = FindNoCaseIn(address, "$File");
  // The id is found by counting back from "$File": 32 digits and a '/' stand before it, with "/0/"
  // before those. With "$File" at 40, "/0/" is at 4, the digits run from 7 to 38 and the '/' is at
  // 39. Below 36 there is no room for this, and the subtraction could wrap.
  if (file == std::string::npos || file < 36) return kRTOk;
  const std::string digits = address.substr(file - 33, kUnidDigits);
  const plat::UniversalNoteId unid = ReadUnid(digits.c_str());
  const plat::DbHandle db = ImportDatabase(walk);
  plat::NoteHandle note = 0;
  const plat::Status opened = plat::NoteOpenByUnid(db, unid, 0, &note);
  if (opened != plat::kOK) {
    ImageTrace("Resolved as unid but unable to open");
    return Low(opened);
  }
  ImageTrace("Resolved as unid");
  RTStatus status = kRTOk;
  const PendingMark mark = MarkPending(import);
  // A note without an attachment leaves embedded false and status kRTOk: nothing is written,
  // nothing removed, and no error is reported.
  const bool embedded = EmbedFirstAttachment(walk, db, note, image, &status) && status == kRTOk;
  if (status != kRTOk) RollBackPending(import, mark);
  char key[kAttachKeySize] = {};
  size_t keyLength = 0;
  // The key has to be read while the note is still open; the removal below needs it after the note
  // has been closed.
  const bool profile = plat::ItemGetText(note, "AttachKey", key, sizeof key, &keyLength) == plat::kOK && keyLength > 0;
  plat::NoteClose(note);
  // The profile goes only once its picture is in the rich text.
  if (profile && embedded) {
    ImageTrace("Recognized as profile note");
    const plat::Status removed = plat::ProfileDelete(db, std::string_view(key, keyLength), "");
    // A profile that is gone already leaves nothing to remove.
    if (removed != plat::kOK && Low(removed) != plat::kErrNoSuchNote && status == kRTOk) status = Low(removed);
  }
  return status;
}

RTStatus ImportImageViewNote(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image) {
  ImageTrace("Resolved as local image");
  const std::string& address = image.Address;
  const std::string view = import->ImageView;
  const size_t at = address.find(view);
  const size_t file = FindNoCaseIn(address, "$File");
  // An empty view name would be found at position 0 of any address, so it is ruled out along with
  // the failed searches.
  if (view.empty() || at == std::string::npos || file == std::string::npos) return kRTOk;
  // Skips the view name and the separator behind it. In "/db/img/k7/$File" with view "img", at is
  // 4, start is 8 and file is 11, so the key is the two characters "k7".
  const size_t start = at + view.size() + 1;
  // There must be at least one key character and a separator before "$File". This also catches a
  // "$File" standing ahead of the view name, which would make the length below wrap.
  if (file < start + 2) {
    ImageTrace("Resolved as note id but error");
    return kRTOk;
  }
  // An empty key would select every note of the view, and the first of them would be deleted.
  const std::string key = address.substr(start, std::min(file - 1 - start, kMaxKey));
  LSXLsiSession* session = walk->session;
  const plat::DbHandle db = ImportDatabase(walk);
  uint32_t table = 0;
  const RTStatus found = CollectMatchingNotes(session, db, view.c_str(), key.c_str(), &table, 0);
  // Closed before the result is looked at, so that it happens on the failure path as well.
  CloseCachedCollection(session);
  if (found != kRTOk) {
    if (EngineTraceLevel > 2) ServerLog("%s", found, "Resolved as note id but error");
    import->LastStatus = found;
    // The table can have been created even though the search failed, and it is released here on
    // that path too.
    if (table != 0) plat::IdTableFree(table);
    return found;
  }
  ImageTrace("Resolved as note id");
  // The ids are copied out, so the table can be freed before the early returns that follow.
  const std::vector<plat::NoteId> ids = plat::IdTableEntries(table);
  plat::IdTableFree(table);
  if (ids.empty()) {
    ImageTrace("Resolved as note id but no note id");
    return kRTOk;
  }
  plat::NoteHandle note = 0;
  // Only the first match is used, and it is the same note that is deleted further down.
  const plat::Status opened = plat::NoteOpen(db, ids.front(), 0, &note);
  if (opened != plat::kOK) return Low(opened);
  RTStatus status = kRTOk;
  const PendingMark mark = MarkPending(import);
  const bool embedded = EmbedFirstAttachment(walk, db, note, image, &status) && status == kRTOk;
  if (status != kRTOk) RollBackPending(import, mark);
  plat::NoteClose(note);
  // The image note goes only once its picture is in the rich text.
  if (embedded && import->PreserveImageNotes == 0) {
    // A failed deletion is reported to the caller, but the picture already embedded stays in the
    // rich text.
    const plat::Status deleted = plat::NoteDelete(db, ids.front(), kDeleteNoStub);
    if (deleted != plat::kOK) status = Low(deleted);
  }
  return status;
}

RTStatus CopyFieldGraphic(AlterContext_Info* walk, HTMLImport_Info* import, const ImageRequest_Info& image,
                          bool* copied) {
  *copied = false;
  const std::string& address = image.Address;
  // Both markers must be present, in either case; any other address is left alone with *copied
  // false.
  const bool element = plat::HoldsNoCase(address, "?OpenElement") && plat::HoldsNoCase(address, "FieldElemFormat");
  if (!element) return kRTOk;
  // The default source is the list being imported. It may be null, which FindNamedGraphic answers
  // with null.
  const CDRecordList_Info* list = import->SourceList;

  // A field of another note (or another field of this one), named by universal id and field name.
  std::unique_ptr<TavloRTItem> temporary;
  CDRecordList_Info* loaded = nullptr;
  plat::NoteHandle opened = 0;
  std::string fieldName;
  const std::string base = import->BasePathname;
  const size_t zero = address.find("/0/");
  // The expected layout is "/0/", 32 digits, '/', field name. With "/0/" at 10, the digits run
  // from 13 to 44, the '/' must be at 45 and the name starts at 46. The length test comes first,
  // so the index stays inside the address.
  if (!base.empty() && address.find(base) != std::string::npos && zero != std::string::npos &&
      zero + 3 + kUnidDigits < address.size() && address[zero + 3 + kUnidDigits] == '/') {
    const plat::UniversalNoteId unid = ReadUnid(address.substr(zero + 3, kUnidDigits).c_str());
    const size_t nameStart = zero + 4 + kUnidDigits;
    // The name ends at the next '/'; when there is none, the minimum turns the failed search into
    // the end of the address.
    const size_t nameEnd = std::min(address.find('/', nameStart), address.size());
    fieldName = address.substr(nameStart, std::min(nameEnd - nameStart, kMaxFieldName));
    TavloRTItem* item = walk->writer.Item;
    plat::UniversalNoteId current{};
    const bool sameNote = item != nullptr && item->NoteHandle != 0 &&
                          plat::NoteGetUnid(item->NoteHandle, &current) == plat::kOK && plat::SameUnid(current, unid);
    const bool sameField = item != nullptr && item->ItemName != nullptr && plat::TextEqualNoCase(item->ItemName, fieldName.c_str());
    // The same note and field are already in memory as the source list. Only another note or field
    // is opened and loaded, and only then do opened and loaded have to be released.
    if (!(sameNote && sameField)) {
      const plat::Status st = plat::NoteOpenByUnid(ImportDatabase(walk), unid, 0, &opened);
      if (st != plat::kOK) {
        import->LastStatus = Low(st);
        return Low(st);
      }
      temporary = std::make_unique<TavloRTItem>(walk->session);
      RTStatus loadStatus = kRTOk;
      loaded = LoadCDRecordList(temporary.get(), 0, nullptr, 0, 0, opened, fieldName.c_str(), &loadStatus);
      list = loaded;
    }
  }

  RTStatus status = kRTOk;
  // No matching graphic is not an error: the result is kRTOk with *copied false, which lets the
  // caller tell it from a copy.
  if (const CDRecordNode* graphic = FindNamedGraphic(list, address); graphic != nullptr)
    status = CopyGraphicRecords(walk, import, image, graphic, copied);
  // Released only after the copy, which reads straight from the nodes, and in reverse order of
  // creation: the list, the item it was loaded through, then the note.
  if (loaded != nullptr) FreeListAndHead(walk->session, loaded);
  temporary.reset();
  if (opened != 0) plat::NoteClose(opened);
  return status;
}
