// The attachment hotspot: what stands in the HTML for a file attached to the document, by the
// attachment handling of the run ("AttachmentHandling="): a link to the attachment's web address in
// the document, a link to a copy detached into a folder, a named anchor, a note naming the file, or
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "htmlgen/xmlgen.h"
#include "store/attach.h"
#include "store/hostapi.h"

// The hotspot walk's step for an attachment hotspot: the classic hotspot begin record (0xFFA9) of
// type 4 at CurrentRecord, after the walk's depth bookkeeping. Writes the anchor or note of the
// attachment's mode and sets AttachmentHotspotOpen for modes 1, 2 and 4 (the image writer then
// writes the icon inside the anchor); an anchor left open is pushed as "</a>" with LinkOpen set, for
// the hotspot end to close. Leaves CurrentRecord on the record after the begin record, so that the
// walk writes the hotspot's icon and caption next.
//
// A suppressed attachment ("SuppressAttachments="), or one the caller's MIME stream carries as a
// part of its own, writes nothing: CurrentRecord is left on the hotspot's end record (0x00AA), its
// content passed over, for the walk to end the hotspot as usual, and an anchor an earlier record of
// the hotspot opened is closed (LinkOpen cleared). Without an end record it goes on after the begin.
//
// 0; 263 when a pool copy fails or the output does not fit; 1028 without a context or record. A
// missing "$FILE" or a failed extraction shows a message and answers 0, with the anchor written, so
// that the rest of the body is still written. A folder that cannot be created gets no anchor.
RTStatus AttachmentHotspotOpen(XMLGen_Info* ctx);

// The rendering's index of the note's attachments (XMLGen_Info::Attachments), made at the first call;
// null without memory. ReleaseNoteAttachments frees it.
AttachmentIndex* NoteAttachments(XMLGen_Info* ctx);
void ReleaseNoteAttachments(XMLGen_Info* ctx);

// The files the DISK forms wrote in this rendering, so that each distinct picture and each attachment
// is one file however many places show it, and every place links that file
// (XMLGen_Info::DiskCopies; owned, released with the context).
struct DiskCopies_Info {
  struct SeededHash {
    size_t operator()(const std::string& bytes) const;
  };
  // What a picture's file is made of (the name asked for, then its records): what links the file
  // below the folder, empty when it could not be written.
  std::unordered_map<std::string, std::string, SeededHash> Pictures;
  // An attachment by its "$FILE" item: the name of its copy in the folder.
  std::unordered_map<uint64_t, std::string> Attachments;
};

// The rendering's record of the files it wrote, made at the first call; null without memory.
DiskCopies_Info* DiskCopies(XMLGen_Info* ctx);
void ReleaseDiskCopies(XMLGen_Info* ctx);
