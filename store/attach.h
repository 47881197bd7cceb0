// Look-ups of the files attached to a note: one "$FILE" item per file, holding a file object and the
// stored file name. A name matches when it has the stored name's length and equals it without regard
// to case; the first match in item order wins. A status of 546 means no attachment was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/hostapi.h"

// The name as the look-ups compare names: its ASCII letters folded (the key of a set that finds it
// without case). The name is LMBCS and is read a whole character at a time: only a letter that is a
// character of its own folds, never a byte of a character of two or three bytes (a Shift-JIS trail
// byte of 'A' in ア is no letter, and ア and ヂ stay two names).
std::string FoldedName(std::string_view name);
// The two names are one to the look-ups: equal once folded.
bool SameAttachmentName(std::string_view a, std::string_view b);

// 1 when an attachment of the name exists. With an empty name and takeFirst set, the first
// attachment's stored name is copied into name (nameCap bytes of room) and 1 is returned; 0 when it
// does not fit.
int AttachmentExists(plat::NoteHandle note, char* name, size_t nameCap, int takeFirst);

// The stored spelling of the attachment's name, NUL-terminated; kErrBufferTooSmall (empty text) when
// it does not fit in cap.
RTStatus GetAttachmentStoredName(plat::NoteHandle note, const char* name, char* buffer, size_t cap);

// The file size from the file object, or with objectSize set the size of the database object.
// 0 and nothing else without a size place.
RTStatus GetAttachmentSize(plat::DbHandle db, plat::NoteHandle note, const char* name, uint32_t* size,
                           int objectSize);

// The creation date with created set, else the modification date. 0 and nothing else without a place.
RTStatus GetAttachmentTime(plat::NoteHandle note, const char* name, plat::TimeDate* time, int created);

// Reads the attachment's database object whole into a new general-heap buffer of its size + 1 (the
// caller frees it with plat::HeapFree); *size receives the object's size. When the read fails the
// buffer and size are set all the same and the read's status is returned.
RTStatus ReadAttachment(plat::NoteHandle note, const char* name, uint8_t** buffer, uint32_t* size);

// The attachment that is the "$FILE" item at `item` (not the first of a name: the one a caller wrote):
// ReadAttachmentAt reads its object as ReadAttachment does; DeleteAttachmentAt removes the item and
// frees its object. 546 when no "$FILE" item stands there.
RTStatus ReadAttachmentAt(plat::NoteHandle note, plat::BlockId item, uint8_t** buffer, uint32_t* size);
RTStatus DeleteAttachmentAt(plat::NoteHandle note, plat::BlockId item);

// The item position and file object of the attachment of that name (either place may be null).
RTStatus FindAttachmentItem(plat::NoteHandle note, const char* name, plat::BlockId* item, plat::FileObject* file);

// One attachment of a note as a walk over its "$FILE" items finds it.
struct NoteAttachment {
  plat::BlockId Item{};       // the "$FILE" item
  plat::FileObject File{};    // its file object
  std::string StoredName;     // never longer than the value holds
};

// Every attachment of the note, in item order, in one walk (a caller that wants each of them reads
// them from this list, not by name: a look-up by name walks from the first item again). The walk's
// failing status other than 546.
RTStatus ListAttachments(plat::NoteHandle note, std::vector<NoteAttachment>* attachments);

// Reads the object of a listed attachment as ReadAttachment reads one, without finding it again: the
// note must not have lost that item since it was listed.
RTStatus ReadListedAttachment(plat::NoteHandle note, const NoteAttachment& attachment, uint8_t** buffer,
                              uint32_t* size);

// The attachments of one note by name, read in one walk over its "$FILE" items at the first look-up:
// a conversion that looks up an attachment for each hotspot or picture it meets asks this, not a walk
// from the first item for each name (a sender who sends thousands of attachments would make that
// walk thousands of times). It knows the attachments the note held when it was read; a look-up for
// another note reads that one afresh.
class AttachmentIndex {
 public:
  // The first attachment of the note in item order whose stored name matches `name` (the look-ups'
  // rule: the same length, equal without case) into *found: kRTOk; 546 when none matches (*found
  // null); the failing status of the walk.
  RTStatus Find(plat::NoteHandle note, std::string_view name, const NoteAttachment** found);
  // The attachment Find gave is gone from the note (its caller removed it): the next of its name, if
  // any, is found from now on.
  void Forget(const NoteAttachment& attachment);
  // Attachments were added to the note: it is read again at the next look-up.
  void Reset() { read_ = false; }

 private:
  plat::NoteHandle note_ = 0;
  bool read_ = false;
  RTStatus status_ = kRTOk;
  std::vector<NoteAttachment> attachments_;
  // Folded name: the attachments of that name still held, first in item order first.
  std::unordered_map<std::string, std::vector<size_t>> byName_;
};

// Extracts a listed attachment as ExtractAttachmentExclusive does, without finding it again.
RTStatus ExtractListedAttachmentExclusive(plat::NoteHandle note, const NoteAttachment& attachment,
                                          std::string_view folder, std::string_view fileName, std::string* chosen);

// The names the file-attachment hotspots (0xFFA9 of type 4 with data) of the note's rich-text item
// give the attachments they show: each hotspot's internal name (its data's first text, up to a NUL),
// in the order of the records, each once (a later one equal without case is the same attachment to
// every look-up). One walk over the item's instances; a record that cannot be read ends its
// instance. The walk's failing status other than 546.
RTStatus ListHotspotAttachmentNames(plat::NoteHandle note, std::string_view itemName, std::vector<std::string>* names);

// The stored names of every attachment of the note, in item order, lowered to ASCII lower case (one
// walk: for choosing a name no attachment has yet). The walk's failing status other than 546.
RTStatus ListAttachmentNamesLower(plat::NoteHandle note, std::vector<std::string>* names);

// Tries for a name no attachment of the note has yet.
constexpr int kAttachmentNameTries = 1000;
// A stored name that no attachment of the note has (compared without case): `name` itself when it
// is free, else "Att%d" with `extension` for the first free number of 0 .. 999. Empty when every
// one is taken or the note's attachments cannot be read.
std::string FreeAttachmentName(plat::NoteHandle note, std::string_view name, std::string_view extension);

// Extracts the attachment to a file.
RTStatus ExtractAttachment(plat::NoteHandle note, const char* name, const char* path);

// Extracts the attachment into a file of `folder` that this call creates (plat::CreateFileExclusive:
// exclusively, never through a link, mode 0600, "stem-1.ext", ... when `fileName` is taken). *chosen
// receives the name created. A file the extraction could not fill is removed again.
RTStatus ExtractAttachmentExclusive(plat::NoteHandle note, const char* name, std::string_view folder,
                                    std::string_view fileName, std::string* chosen);

// Extracts the first attachment into the directory prefix under its stored name; the path goes into
// pathBuffer. Only the last component of the stored name is used; ".", "..", an empty name, a drive
// prefix or a NUL in it are refused with kRTBadArgument, a path that does not fit with
// plat::kErrPathTooLong.
RTStatus ExtractFirstAttachment(plat::NoteHandle note, const char* prefix, char* pathBuffer, size_t pathCap);

// The stored name of the first attachment; kErrBufferTooSmall (empty text) when it does not fit.
RTStatus GetFirstAttachmentName(plat::NoteHandle note, char* buffer, size_t cap);
