// The parts a MIME message carries beside its body: the image parts inside the related container
// (the built-in icons the HTML used, the pictures embedded in the rich text, the shared image
// resources it names) and the attachment parts inside the mixed container (one per file-attachment
// hotspot). The MIME builder calls the two passes after the body parts, each over the item's records.
//
// An image whose base64 text passes kMimeImageSpillLimit is kept out of the part item in the note
// form: the text goes into a file attached to the note, and the part names that attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/bodyparts.h"
#include "store/recordlist.h"

// Longest base64 text that goes into a part item itself (note form).
constexpr uint32_t kMimeImageSpillLimit = 32703;
// Room kept in the buffer form's buffer beside an icon's or a resource's base64 text.
constexpr uint32_t kMimeBufferPartRoom = 132;
// Longest file name the spill files and their attachments get.
constexpr size_t kMimeImageSpillNameSize = 64;
// The fixed databases that a reference's replica id names by its first word.
constexpr uint32_t kReplicaUserMailFile = 3584;
constexpr uint32_t kReplicaAddressBook = 3585;
constexpr uint32_t kReplicaHeadlines = 3586;
constexpr uint32_t kReplicaBookmarks = 3587;
// Resource flag: the name is a formula.
constexpr uint32_t kResourceNameIsFormula = 0x1;
// Offsets in a resource record: its flags (DWORD), where its hints begin, where its name begins
// (behind the hints).
constexpr size_t kResourceFlagsAt = 4;
constexpr size_t kResourceHintsAt = 26;
constexpr size_t kResourceNameAt = 34;

// A parameter of a header line ("name", "filename") for a name from the rich text (LMBCS): name="..."
// with '"' and '\' escaped and CR, LF and NUL left out when the name is ASCII; otherwise the RFC 2231
// form name*=utf-8''... with every byte outside the token characters percent-encoded.
std::string MimeNameParameter(std::string_view parameter, std::string_view lmbcsName);

// The image pass (related container): one part for each built-in icon the records and the generation
// ask for, each picture embedded by a graphic record outside a file-attachment hotspot, and each image
// resource named (once per name). shortKey names the spill files. Failures are recorded
// (RecordMimeFailure) and the pass goes on with the next record.
void WriteMimeImageParts(MimeBodyParts_Info* parts, const CDRecordList_Info* list, const char* shortKey);

// The attachment pass (mixed container; note and file forms): one part for each file-attachment
// hotspot. The note form's part names the note's "$FILE" object; the file form writes its base64
// text. A hotspot whose attachment the note does not hold fails its part (kRTNotFound).
void WriteMimeAttachmentParts(MimeBodyParts_Info* parts, const CDRecordList_Info* list);

// Creates "<directory>mime<number>_<key>[.<extension>]" exclusively, trying the next number while a
// name is taken, and gives back the open file, its path and its file name. Null when the directory
// cannot take a new file.
FILE* CreateMimeSpillFile(long number, const char* shortKey, const char* extension, std::string* path,
                          std::string* name);

// The database an image resource reference names: with a file hint, the database at that path;
// otherwise by the replica id that follows the hints (a special code, the database of that replica in
// the data directory, or "__<second><first>.nsf"). 0 when none of them can be opened (the caller then
// reads the item's own database); *opened tells the caller to close it.
plat::DbHandle OpenResourceDatabase(const CDRecordNode* node, bool* opened);
