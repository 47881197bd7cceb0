#include "htmlgen/attachments.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "htmlgen/cellrecord.h"
#include "htmlgen/markupout.h"
#include "htmlgen/tagstack.h"
#include "platform/textlist.h"
#include "store/attach.h"
#include "store/partimages.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

using namespace markupout;

namespace {

// The hotspot's data holds the internal name and the display name, each ending with a NUL.
// Names longer than this are cut.
constexpr size_t kNameMax = 4095;

struct Names {
  std::string Internal;
  std::string Display;
};

Names ReadNames(const CDRecordNode* begin) {
  Names names;
  if (begin->Data == nullptr || begin->Length <= kHotspotDataAt) return names;
  size_t length = NodeU16(begin, kHotspotDataLengthAt);
  if (length > begin->Length - kHotspotDataAt) length = begin->Length - kHotspotDataAt;
  std::string_view data(reinterpret_cast<const char*>(begin->Data + kHotspotDataAt), length);
  const size_t first = data.find('\0');
  names.Internal = std::string(data.substr(0, std::min(first, kNameMax)));
  if (first != std::string_view::npos) {
    data.remove_prefix(first + 1);
    names.Display = std::string(data.substr(0, std::min(data.find('\0'), kNameMax)));
  }
  if (names.Display.empty()) names.Display = names.Internal;
  return names;
}

plat::NoteHandle Note(const XMLGen_Info* ctx) { return ctx->Item != nullptr ? ctx->Item->NoteHandle : 0; }

// The mail preset's note in place of a link.
void WriteNote(XMLGen_Info* ctx, const Names& names) {
  Put(ctx, "<i>(");
  std::string_view message = ctx->SeeAttachedMsg != nullptr ? ctx->SeeAttachedMsg : "See attached file: ";
  // Blanks at the end part the message from the name; the escaper would make them hard.
  size_t blanks = 0;
  while (blanks < message.size() && message[message.size() - 1 - blanks] == ' ') ++blanks;
  PutEscaped(ctx, message.substr(0, message.size() - blanks));
  Put(ctx, std::string(blanks, ' '));
  Put(ctx, "'");
  PutEscaped(ctx, names.Display);
  Put(ctx, "')</i>");
}

void WriteGraphicAndText(XMLGen_Info* ctx, const Names& names, bool mimeForm) {
  if (ctx->AttachmentGraphic != nullptr) {
    Put(ctx, "<img src=\"");
    PutOptionURL(ctx, ctx->AttachmentGraphic);
    Put(ctx, "\" alt=\" ");
    PutEscaped(ctx, names.Display);
    Put(ctx, " \" border=\"0\"");
    Put(ctx, EmptyEnd(ctx));
  }
  if (ctx->AttachmentTextInLink != 0) {
    if (mimeForm) Put(ctx, "&lt;attachment: ");
    PutEscaped(ctx, names.Display);
    if (mimeForm) Put(ctx, "&gt;");
  }
}

RTStatus OpenLink(XMLGen_Info* ctx) {
  const RTStatus st = PushCloseTag(ctx, kMainTagStack, "</a>");
  if (st == kRTOk) ctx->LinkOpen = 1;
  return st;
}

// An anchor name: in XHTML a name token, so every character a token cannot hold becomes "_".
void PutAnchorName(XMLGen_Info* ctx, const std::string& name) {
  if (!XHTML(ctx)) {
    PutEscaped(ctx, name);
    return;
  }
  std::string token = name;
  for (char& c : token) {
    const auto b = static_cast<unsigned char>(c);
    const bool ok = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' ||
                    b == '-' || b == '_' || b == ':';
    if (!ok) c = '_';
  }
  Put(ctx, token);
}

RTStatus WriteDefault(XMLGen_Info* ctx, const Names& names) {
  Put(ctx, "<a href=\"");
  if (ctx->InPlaceAttachmentURLDirectory != nullptr) {
    PutOptionURL(ctx, ctx->InPlaceAttachmentURLDirectory);
  } else {
    Put(ctx, "/");
    PutURLPart(ctx, DatabaseURLPath(ctx, false));
  }
  Put(ctx, "/0/");
  Put(ctx, NoteUnidText(ctx));
  Put(ctx, "/$FILE/");
  PutURLPart(ctx, names.Internal);
  Put(ctx, "\">");
  if (ctx->FileNamesFld != nullptr && ctx->FileNamesFld[0] != '\0' && Note(ctx) != 0 && !names.Internal.empty())
    plat::ItemAppendTextListEntryOnce(Note(ctx), ctx->FileNamesFld, names.Internal);
  return OpenLink(ctx);
}

void WriteName(XMLGen_Info* ctx, const Names& names) {
  Put(ctx, "<a name=\"");
  PutAnchorName(ctx, names.Display);
  Put(ctx, "\"></a>");
  WriteGraphicAndText(ctx, names, ctx->MimeMode != 0);
}

RTStatus WriteDisk(XMLGen_Info* ctx, const Names& names) {
  // In a message the attachment travels as a part of its own: a copy on the converting host would be
  // left behind, and a link to it would lead nowhere for the reader. Its icon and name stay.
  if (ctx->MimeMode != 0) {
    WriteGraphicAndText(ctx, names, false);
    return kRTOk;
  }
  // Without a folder named for the copies they go into the engine's temporary folder, each a file of
  // its own there (never one another rendering wrote, never through a link), which the link names.
  std::string folder = ctx->AttachmentDirectory != nullptr && ctx->AttachmentDirectory[0] != '\0'
                           ? std::string(ctx->AttachmentDirectory)
                           : EngineTempFolder();
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (ctx->AttachmentDirectoryReady == 0 && MakeFolder(folder.c_str())) ctx->AttachmentDirectoryReady = 1;

  // Without its folder the attachment has no copy to link to: its graphic and name stand alone.
  if (ctx->AttachmentDirectoryReady == 0) {
    WriteGraphicAndText(ctx, names, false);
    return kRTOk;
  }
  // The display name comes from the document: only its plain file name goes into the path. The copy
  // is a file of its own (never one another rendering wrote, never through a link planted under the
  // name), so its name may differ from the display name, which stays the link's text.
  std::string file = DiskFileName(names.Display);
  if (file.empty()) file = DiskFileName(names.Internal);
  if (file.empty()) file = "attachment";
  std::string chosen;
  AttachmentIndex* attachments = NoteAttachments(ctx);
  const NoteAttachment* found = nullptr;
  RTStatus st = attachments == nullptr ? kRTNoMemory : attachments->Find(Note(ctx), names.Internal, &found);
  // An attachment that many hotspots show is copied once, at the first, and every later one links
  // that copy (a copy per hotspot would fill the folder, and run out of free names).
  DiskCopies_Info* copies = st == kRTOk ? DiskCopies(ctx) : nullptr;
  const uint64_t key = found != nullptr ? static_cast<uint64_t>(found->Item.Pool) << 16 | found->Item.Block : 0;
  const std::string* copy = nullptr;
  if (copies != nullptr) {
    const auto copied = copies->Attachments.find(key);
    if (copied != copies->Attachments.end()) copy = &copied->second;
  }
  if (copy != nullptr) {
    chosen = *copy;
  } else if (st == kRTOk) {
    st = ExtractListedAttachmentExclusive(Note(ctx), *found, folder, file, &chosen);
    if (st == kRTOk && copies != nullptr) {
      try {
        copies->Attachments.emplace(key, chosen);
      } catch (const std::bad_alloc&) {
        // Not kept: a later hotspot of it makes a copy of its own.
      }
    }
  }
  if (st != kRTOk) {
    // The anchor stands as for a copy, and the walk ends with the status that stopped the copy (an
    // attachment the note does not hold, a copy that could not be written): the rendering did not do
    // what it was asked, and its caller hears so.
    const std::string message = st == kRTNotFound
                                    ? "Attachment " + names.Internal + " is not in the document"
                                    : "Attachment " + names.Internal + " could not be written to " + folder;
    ShowHostMessage(message.c_str());
    chosen = file;
  }
  Put(ctx, "<a href=\"");
  PutWrittenFileURL(ctx, ctx->AttachmentURLDirectory, folder, chosen);
  Put(ctx, "\">");
  WriteGraphicAndText(ctx, names, false);
  const RTStatus opened = OpenLink(ctx);
  return st != kRTOk ? st : opened;
}


}  // namespace

AttachmentIndex* NoteAttachments(XMLGen_Info* ctx) {
  if (ctx->Attachments == nullptr) ctx->Attachments = new (std::nothrow) AttachmentIndex;
  return ctx->Attachments;
}

void ReleaseNoteAttachments(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  delete ctx->Attachments;
  ctx->Attachments = nullptr;
}

size_t DiskCopies_Info::SeededHash::operator()(const std::string& bytes) const {
  return static_cast<size_t>(SeededBytesHash(bytes));
}

DiskCopies_Info* DiskCopies(XMLGen_Info* ctx) {
  if (ctx->DiskCopies == nullptr) ctx->DiskCopies = new (std::nothrow) DiskCopies_Info;
  return ctx->DiskCopies;
}

void ReleaseDiskCopies(XMLGen_Info* ctx) {
  if (ctx == nullptr) return;
  delete ctx->DiskCopies;
  ctx->DiskCopies = nullptr;
}

RTStatus AttachmentHotspotOpen(XMLGen_Info* ctx) {
  if (ctx == nullptr || ctx->CurrentRecord == nullptr || ctx->OutputBuffer == nullptr || ctx->OutputCursor == nullptr)
    return kRTBadArgument;
  CDRecordNode* begin = ctx->CurrentRecord;
  const uint16_t mode = ctx->AttachmentHandling;

  const bool suppressed = (ctx->ContentFlags & ContentFlags::SuppressAttachments) != 0;
  const bool carriedByMime =
      ctx->MimeMode != 0 && ctx->OutputFile != nullptr && mode != kHandlingDisk && mode != kAttachmentHandlingName;
  if (suppressed || carriedByMime) {
    if (suppressed && EngineTraceLevel > 0)
      ServerLog("%s", kRTOk, "Attachment suppressed due to SuppressAttachments setting");
    CDRecordNode* end = begin->Next;
    while (end != nullptr && end->Signature != kSigHotspotEnd) end = end->Next;
    ctx->CurrentRecord = end != nullptr ? end : begin->Next;
    if (end != nullptr && ctx->LinkOpen != 0) {
      CloseTags(ctx, kMainTagStack, "</a>", 1, 1, 0, 0, 0);
      ctx->LinkOpen = 0;
    }
    return OutputStatus(ctx);
  }

  ctx->CurrentRecord = begin->Next;
  if (NodeU16(begin, kHotspotDataLengthAt) == 0) return kRTOk;
  if (mode != kHandlingDefault && mode != kHandlingDisk && mode != kAttachmentHandlingName) return kRTOk;
  const Names names = ReadNames(begin);
  ctx->AttachmentHotspotOpen = 1;
  RTStatus st = kRTOk;
  if ((ctx->FeatureFlags & FeatureFlags::PresetMode) != 0)
    WriteNote(ctx, names);
  else if (mode == kHandlingDefault)
    st = WriteDefault(ctx, names);
  else if (mode == kHandlingDisk)
    st = WriteDisk(ctx, names);
  else
    WriteName(ctx, names);
  return st != kRTOk ? st : OutputStatus(ctx);
}
