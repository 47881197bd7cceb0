// The document side of the stand-in host: databases held in memory, notes with their items, database
// objects and "$FILE" attachments, design-note look-ups, sealed notes. One mutex guards everything.
//
// Handles (databases and notes share one counter) are 32-bit ids that are never reused: a handle that
// was closed, or never given, is refused with kErrBadHandle and counted (StaleHandleUses), so tests see
// a handle closed twice or used after close even where the engine ignores the status.
//
// A note handle holds its own working copy of the note: items change only in that copy, and
// NoteUpdate writes the copy back into the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace plat {

using DbHandle = uint32_t;
using NoteHandle = uint32_t;
using NoteId = uint32_t;

// ---------------------------------------------------------------------------------------------
// Constants

constexpr size_t kMaxPath = 256;          // characters of a database path, network paths included
constexpr size_t kMaxItemName = 255;      // bytes of an item name
constexpr uint32_t kMaxItemValue = 65535; // bytes of one item value, its data-type word included
constexpr size_t kMaxTitle = 127;         // characters of a database title

// Note classes.
constexpr uint16_t kNoteClassDocument = 0x0001;
constexpr uint16_t kNoteClassInfo = 0x0002;
constexpr uint16_t kNoteClassForm = 0x0004;
constexpr uint16_t kNoteClassView = 0x0008;
constexpr uint16_t kNoteClassIcon = 0x0010;
constexpr uint16_t kNoteClassDesign = 0x0020;
constexpr uint16_t kNoteClassAcl = 0x0040;
constexpr uint16_t kNoteClassHelp = 0x0100;
constexpr uint16_t kNoteClassFilter = 0x0200;
constexpr uint16_t kNoteClassField = 0x0400;    // shared field
constexpr uint16_t kNoteClassDefault = 0x8000;  // flag: the default note of its class (ignored by look-ups)

// The note id that opens the database's default view (the view note whose class carries
// kNoteClassDefault) rather than a stored note of that id; new notes never receive it.
constexpr uint32_t kDefaultViewNoteId = kNoteClassDefault | kNoteClassView;  // 0x8008

// Item data types (the first word of every item value).
constexpr uint16_t kTypeRichText = 1;
constexpr uint16_t kTypeObject = 3;
constexpr uint16_t kTypeMimePart = 25;
constexpr uint16_t kTypeNumber = 0x0300;
constexpr uint16_t kTypeNumberRange = 0x0301;
constexpr uint16_t kTypeTime = 0x0400;
constexpr uint16_t kTypeTimeRange = 0x0401;
constexpr uint16_t kTypeText = 0x0500;
constexpr uint16_t kTypeTextList = 0x0501;

// Item flags.
constexpr uint16_t kItemSign = 0x0001;
constexpr uint16_t kItemSeal = 0x0002;
constexpr uint16_t kItemSummary = 0x0004;
constexpr uint16_t kItemFlagsAttachment = kItemSign | kItemSeal | kItemSummary;  // 7, for "$FILE"

// Note update flags: without kUpdateForce an update of a note that was saved through another handle
// since this one was opened fails with kErrConflict.
constexpr uint16_t kUpdateForce = 0x0001;

// Note open flags are recorded (NoteGetOpenFlags) but change nothing that is read.
constexpr uint32_t kOpenMarkRead = 0x0100;

// Database object types.
constexpr uint16_t kObjectFile = 0;

constexpr std::string_view kFileItemName = "$FILE";
constexpr std::string_view kTitleItemName = "$TITLE";
constexpr std::string_view kFlagsItemName = "$Flags";

// ---------------------------------------------------------------------------------------------
// Identifiers

// Universal note id: the same note in every replica (16 bytes).
struct UniversalNoteId {
  uint32_t File[2];
  TimeDate Note;
};
static_assert(sizeof(UniversalNoteId) == 16, "universal note id is 16 bytes");

// Originator id: the universal id with the note's sequence number and time (28 bytes).
struct OriginatorId {
  uint32_t File[2];
  TimeDate Note;
  uint32_t Sequence;
  TimeDate SequenceTime;
};
static_assert(sizeof(OriginatorId) == 28, "originator id is 28 bytes");

inline UniversalNoteId UnidOf(const OriginatorId& oid) { return {{oid.File[0], oid.File[1]}, oid.Note}; }
bool SameUnid(const UniversalNoteId& a, const UniversalNoteId& b);

// Position of an item or of an item's value in an open note: a 32-bit pool and a 16-bit block,
// passed by value. Pool is the note handle, Block the item's number in that note; an item's value
// has the same position as the item. {0, 0} is no position.
struct BlockId {
  uint32_t Pool;
  uint16_t Block;
};
constexpr BlockId kNullBlockId = {0, 0};
inline bool IsNullBlockId(BlockId b) { return b.Pool == 0 && b.Block == 0; }
inline bool SameBlockId(BlockId a, BlockId b) { return a.Pool == b.Pool && a.Block == b.Block; }

// The key that decrypting a sealed note gives for its attachments.
constexpr size_t kAttachmentKeySize = 19;
using AttachmentKey = uint8_t[kAttachmentKeySize];

// ---------------------------------------------------------------------------------------------
// Databases. Paths compare without regard to case, with '\' and '/' the same. "server!!path" names a
// database on a server: server and path together name it (see NetPathConstruct).

// Creates an empty database (not opened); kErrDatabaseExists when the path is taken, kErrPathTooLong
// over kMaxPath, kErrBadArgument for an empty path.
Status DbCreate(std::string_view path, std::string_view title = {});
// Opens a database: kErrNoSuchDatabase when none has the path. Fault point DbOpen.
Status DbOpen(std::string_view path, DbHandle* db);
// Closes a handle; kErrBadHandle (and a stale use counted) for a handle already closed.
Status DbClose(DbHandle db);
// Removes a database from memory; its open handles become stale. kErrNoSuchDatabase when none.
Status DbDelete(std::string_view path);
bool DbExists(std::string_view path);
// The paths of every database, as DbGetPath gives them, in path order.
Status DbListPaths(std::vector<std::string>* paths);

// The path as it was given at creation ('\' written as '/'), NUL-terminated; *len (may be null) gets
// its length. kErrBufferTooSmall when cap cannot hold path and NUL (an empty text is written).
Status DbGetPath(DbHandle db, char* buf, size_t cap, size_t* len);
Status DbGetTitle(DbHandle db, char* buf, size_t cap, size_t* len);
Status DbSetTitle(DbHandle db, std::string_view title);
Status DbGetReplicaId(DbHandle db, TimeDate* replicaId);
// A new originator id, unique in the process: sequence 0, no sequence time.
Status DbNewOriginatorId(DbHandle db, OriginatorId* oid);
// Ids of the stored notes whose class (without kNoteClassDefault) has a bit of classMask, in id order.
Status DbNoteIds(DbHandle db, uint16_t classMask, std::vector<NoteId>* ids);

// "server!!path" into buf (NUL-terminated); an empty server gives the path alone. kErrPathTooLong
// when the result has more than kMaxPath characters or does not fit in cap with its NUL (buf then
// holds an empty text). Fault point NetPath.
Status NetPathConstruct(std::string_view server, std::string_view path, char* buf, size_t cap);

// ---------------------------------------------------------------------------------------------
// Notes

// A new document (class 1, note id 0, no originator id) in the database; stored on NoteUpdate.
Status NoteCreate(DbHandle db, NoteHandle* note);
// Open by note id (16-bit flags) and the extended open (32-bit flags). kErrNoSuchNote when the
// database holds no such note. kDefaultViewNoteId opens the default view (kErrNoSuchNote when the
// database has none). Fault point NoteOpen for all three opens.
Status NoteOpen(DbHandle db, NoteId id, uint16_t flags, NoteHandle* note);
Status NoteOpenExtended(DbHandle db, NoteId id, uint32_t flags, NoteHandle* note);
Status NoteOpenByUnid(DbHandle db, const UniversalNoteId& unid, uint16_t flags, NoteHandle* note);
// The flags a note was opened with, and whether by the extended open (false for NoteCreate/NoteCopy).
Status NoteGetOpenFlags(NoteHandle note, uint32_t* flags, bool* extended);
Status NoteClose(NoteHandle note);
// Writes the note back: a note id 0 gets a new id, an empty originator id a new one; the sequence
// goes up by one. kErrConflict without kUpdateForce when another handle saved the note meanwhile.
// Fault point NoteUpdate.
Status NoteUpdate(NoteHandle note, uint16_t flags);
// An in-memory copy: same database, id, originator id, class, items and seal. Fault point NoteCopy.
Status NoteCopy(NoteHandle note, NoteHandle* copy);
// Removes a stored note; kErrNoSuchNote when none.
Status NoteDelete(DbHandle db, NoteId id, uint16_t flags);

// Profile notes: documents that hold one profile's values for the database (userName empty) or for
// one user. A profile note carries the text item "$Name" = "$profile_" + the profile name's length
// in three digits + the profile name in lower case + "_" + the user name. ProfileCreate makes and
// stores one (an existing note of the same profile and user is given back instead); *id may be null.
// ProfileDelete removes the profile's notes: with an empty user name every user's, else only that
// user's; names compare without regard to case. kErrNoSuchNote when none was removed; kErrBadArgument
// for an empty name or one of more than 999 characters.
constexpr std::string_view kProfileNameItem = "$Name";
Status ProfileCreate(DbHandle db, std::string_view profileName, std::string_view userName, NoteId* id);
Status ProfileDelete(DbHandle db, std::string_view profileName, std::string_view userName);

// Header members.
enum NoteMember : uint16_t {
  kNoteMemberDatabase = 0,     // DbHandle (uint32_t)
  kNoteMemberId = 1,           // NoteId (uint32_t)
  kNoteMemberOriginatorId = 2, // OriginatorId (28 bytes)
  kNoteMemberClass = 3,        // uint16_t
  kNoteMemberModified = 4,     // TimeDate of the last update (read only)
};
// Copies a member into out (outSize must be at least its size); kErrBadArgument for an unknown member
// or too small a place.
Status NoteGetInfo(NoteHandle note, uint16_t member, void* out, size_t outSize);
// Sets a member from in (inSize must be its size); the database and modified members are read only.
Status NoteSetInfo(NoteHandle note, uint16_t member, const void* in, size_t inSize);
// Typed forms of the same.
Status NoteGetDatabase(NoteHandle note, DbHandle* db);
Status NoteGetId(NoteHandle note, NoteId* id);
Status NoteSetId(NoteHandle note, NoteId id);
Status NoteGetOriginatorId(NoteHandle note, OriginatorId* oid);
Status NoteSetOriginatorId(NoteHandle note, const OriginatorId& oid);
Status NoteGetUnid(NoteHandle note, UniversalNoteId* unid);
Status NoteGetClass(NoteHandle note, uint16_t* noteClass);
Status NoteSetClass(NoteHandle note, uint16_t noteClass);

// Sealed notes. NoteSeal marks a note sealed with a key (for tests); a note sealed with
// decryptable = false cannot be decrypted (kErrCannotDecrypt), as with a key the user does not hold.
Status NoteSeal(NoteHandle note, const AttachmentKey& key, bool decryptable = true);
// isSigned and isSealed may be null. The stand-in never signs: isSigned is always false.
Status NoteSignedOrSealed(NoteHandle note, bool* isSigned, bool* isSealed);
// Decrypts the note in memory and gives its attachment key (key may be null). kErrNotSealed for a
// note that is not sealed. Fault point NoteDecrypt.
Status NoteDecrypt(NoteHandle note, uint16_t flags, AttachmentKey* key);

// The two design steps the item runs before saving a design note. Both only check their handles and
// are counted (DesignStepCounts); the second has fault point DesignRegister.
Status NoteDesignPrepare(NoteHandle note);
Status DesignNoteRegister(DbHandle db, NoteHandle note, uint32_t flags);
void DesignStepCounts(unsigned* prepared, unsigned* registered);

// ---------------------------------------------------------------------------------------------
// Design-note look-up by name: the first stored note (in note id order) of the class whose "$TITLE"
// (or one of its '|'-separated aliases, or of its text-list entries) equals name without regard to
// case and whose "$Flags" match the pattern (see DesignPatternMatches; an empty pattern matches every
// note). kErrNotFound (1028) when none does. Fault point DesignLookup.
Status DesignFindByName(DbHandle db, std::string_view name, uint16_t noteClass, std::string_view pattern,
                        NoteId* id);
// Whether design flags match a pattern (syntax in platform/README.md, "Design-note patterns").
bool DesignPatternMatches(std::string_view pattern, std::string_view flags);

// ---------------------------------------------------------------------------------------------
// Items. Items keep their order; one name may have several items (instances). Names compare
// without regard to case. A value is the data-type word followed by the data.

struct ItemInfo {
  BlockId Item;          // position of the item
  BlockId Value;         // position of its value (LockValue)
  uint16_t DataType;
  uint32_t ValueLength;  // bytes of the value, its data-type word included
  uint16_t Flags;
};

// The first item of a name; kErrNoSuchItem (546) when there is none. info may be null.
Status ItemInfoFirst(NoteHandle note, std::string_view name, ItemInfo* info);
// The next item of the same name after the item at previous; 546 when there is no further instance,
// kErrBadHandle when previous names no item of the note.
Status ItemInfoNext(NoteHandle note, BlockId previous, std::string_view name, ItemInfo* info);
// Item by its place in the note (0 = first); 546 past the end. The name goes into nameBuf
// (NUL-terminated, may be null with nameCap 0); kErrBufferTooSmall when it does not fit.
Status ItemInfoAt(NoteHandle note, size_t index, ItemInfo* info, char* nameBuf, size_t nameCap);
size_t ItemCount(NoteHandle note);
bool ItemIsPresent(NoteHandle note, std::string_view name);

// Locks a value and gives its bytes (data-type word first); null when the position names no item of
// an open note (or, for a shared value, when the note's copy of it cannot be made). Locks nest; a
// locked item cannot be deleted (kErrLocked). The bytes may be changed in place, not resized: a
// shared value (ItemAppendShared) is copied into the note first.
uint8_t* LockValue(BlockId value);
// Locks a value for reading and gives its data behind the data-type word where they lie, a shared
// value's in its owner's bytes, without a copy; *dataLength (may be null) gets their length. Null when
// the position names no item of an open note. Never write through it. UnlockValue ends the lock.
const uint8_t* LockValueData(BlockId value, uint32_t* dataLength);
bool UnlockValue(BlockId value);

// A value locked while the object lives: unlocked on every way out of the scope, an exception's
// included (a value left locked cannot be deleted, so a note could not be put back as it was).
// Data() is null when LockValue gave null.
class LockedValue {
 public:
  explicit LockedValue(BlockId value) : value_(value), data_(LockValue(value)) {}
  ~LockedValue() {
    if (data_ != nullptr) UnlockValue(value_);
  }
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;
  uint8_t* Data() const { return data_; }

 private:
  BlockId value_;
  uint8_t* data_;
};

// Appends an item at the end: the data type and the data (without the data-type word). kErrBadArgument
// for an empty or over-long name, kErrItemTooLarge when the value would exceed kMaxItemValue.
// item (may be null) receives its position. Fault point ItemAppend.
Status ItemAppend(NoteHandle note, uint16_t flags, std::string_view name, uint16_t dataType, const void* data,
                  uint32_t dataLength, BlockId* item = nullptr);
// Appends an item whose data (without the data-type word) the note refers to rather than copies:
// bytes the caller never changes and keeps readable for as long as owner lives. The item and every
// copy of it (a stored note, a note opened from it, NoteCopy, ItemCopy) hold owner. A read through
// LockValueData gives the bytes where they lie; the first LockValue (a caller that may write) and the
// getters that need the value whole copy them into the note, and the item is then an ordinary one.
// Checks and fault point as ItemAppend; kErrBadArgument for no data or no owner.
Status ItemAppendShared(NoteHandle note, uint16_t flags, std::string_view name, uint16_t dataType,
                        std::span<const uint8_t> data, std::shared_ptr<const void> owner, BlockId* item = nullptr);
// Copies every shared value whose owner is `owner`, in every open and stored note, into its note, so
// that the owner's bytes may change (a file mapped for them is about to be written over). kErrNoMemory,
// with some of them copied, when memory runs out.
Status ItemsOwnShared(const void* owner);
// Appends a value held in a general memory block (MemFamily::Block): length bytes, data-type word
// first. On success the note owns the block and the handle is no longer valid; on failure the
// caller keeps it. Fault point ItemAppend.
Status ItemAppendBlock(NoteHandle note, uint16_t flags, std::string_view name, MemHandle block, uint32_t length,
                       BlockId* item = nullptr);
// Appends to the target note a copy of the source note's item at the position: its name, flags, data
// type and value. kErrBadHandle when the position names no item of the source. Fault point ItemAppend.
Status ItemCopy(NoteHandle source, BlockId item, NoteHandle target, BlockId* copied = nullptr);
// Deletes every item of the name; 546 when there is none.
Status ItemDelete(NoteHandle note, std::string_view name);
// Deletes one item by its position; kErrBadHandle when the position names no item. Fault point ItemDelete
// for both deletes.
Status ItemDeleteAt(NoteHandle note, BlockId item);
// Deletes the items at the positions in one walk over the note's items, however many they are: all
// or nothing (kErrBadHandle when a position names no item of the note, kErrLocked when one is locked;
// a position given twice counts once). Fault point ItemDelete, once for the call.
Status ItemDeleteEach(NoteHandle note, std::span<const BlockId> items);
Status ItemSetFlags(NoteHandle note, BlockId item, uint16_t flags);

// Setters replace every item of the name by one summary item at the end of the note.
Status ItemSetText(NoteHandle note, std::string_view name, std::string_view text);
Status ItemSetTextList(NoteHandle note, std::string_view name, std::span<const std::string_view> entries);
Status ItemSetNumber(NoteHandle note, std::string_view name, double number);
Status ItemSetTime(NoteHandle note, std::string_view name, const TimeDate& time);
// Adds an entry to the first text or text-list item of the name (made a text list), or creates one.
Status ItemAppendTextListEntry(NoteHandle note, std::string_view name, std::string_view entry);

// Getters read the first item of the name: 546 when missing, kErrBadArgument when of another type.
// ItemGetText takes text and text lists (the first entry); the text is cut at cap-1 and terminated.
Status ItemGetText(NoteHandle note, std::string_view name, char* buf, size_t cap, size_t* len);
Status ItemGetNumber(NoteHandle note, std::string_view name, double* number);
Status ItemGetTime(NoteHandle note, std::string_view name, TimeDate* time);

// The first item of the name as text: text as it is; list entries joined by separator; numbers with
// up to 15 significant digits; times as TimeDateToText; number and time ranges their list entries;
// rich text the texts of its text records (0xFF85) with paragraphs (0x0081) as separator. The text
// is cut at cap-1 bytes and terminated; *len (may be null) gets its length. 546 when missing,
// kErrNotSupported for other types.
Status ItemToText(NoteHandle note, std::string_view name, char separator, char* buf, size_t cap, size_t* len);
// A number in the text form ItemToText gives it (15 significant digits), which formulas share.
std::string NumberText(double number);

// Text-list values (without the data-type word): a 16-bit entry count, the 16-bit entry lengths,
// then the texts. kErrBadArgument for a malformed list or an index past the end.
Status TextListCount(const void* list, size_t listLength, uint16_t* count);
Status TextListEntry(const void* list, size_t listLength, uint16_t index, const char** text, uint16_t* textLength);
// The entries of a text or text-list value (data-type word first), as views into it: a text is one
// entry. kErrBadArgument (no entries) for a malformed value or one of another type.
Status TextValueEntries(const void* value, size_t valueLength, std::vector<std::string_view>* entries);

// Walks the CD records of a rich-text value (data-type word first): the routine gets each record with
// its signature and length (header included); records are read at even offsets. A non-zero status
// of the routine stops the walk and is returned; a malformed record gives kErrBadArgument.
using RecordRoutine = Status (*)(const uint8_t* record, uint16_t signature, uint32_t length, void* context);
Status WalkRecords(const void* value, size_t valueLength, RecordRoutine routine, void* context);

// ---------------------------------------------------------------------------------------------
// Database objects: byte arrays in a database, by a 32-bit id that is never reused.

constexpr uint32_t kMaxObjectSize = 64u * 1024u * 1024u;

// A zero-filled object of size bytes. kErrNoMemory above kMaxObjectSize. Fault point ObjectAllocate.
Status DbObjectAllocate(DbHandle db, uint32_t size, uint16_t objectType, uint32_t* objectId);
// kErrObjectRange when offset + length passes the end. Fault point ObjectWrite.
Status DbObjectWrite(DbHandle db, uint32_t objectId, uint32_t offset, const void* data, uint32_t length);
// Reads length bytes at offset into buf (cap bytes of room: kErrBufferTooSmall when fewer than length).
// Fault point ObjectRead for both reads.
Status DbObjectRead(DbHandle db, uint32_t objectId, uint32_t offset, uint32_t length, void* buf, size_t cap);
// The same into a new general memory block (MemFamily::Block) that the caller frees.
Status DbObjectReadBlock(DbHandle db, uint32_t objectId, uint32_t offset, uint32_t length, MemHandle* block);
// kErrNoSuchObject when there is no object of the id and type.
Status DbObjectSize(DbHandle db, uint32_t objectId, uint16_t objectType, uint32_t* size);
Status DbObjectFree(DbHandle db, uint32_t objectId);

// ---------------------------------------------------------------------------------------------
// Attachments: one "$FILE" item (data type 3, item flags 7) per file, whose value after the data-type
// word is the 36-byte file object followed by the stored name (not terminated).

constexpr size_t kFileObjectSize = 36;

struct FileObject {
  uint16_t ObjectType;       // offset 0
  uint32_t ObjectId;         // 2
  uint16_t NameLength;       // 6: length of the stored name behind the file object
  uint16_t HostType;         // 8
  uint16_t CompressionType;  // 10
  uint16_t FileAttributes;   // 12
  uint16_t Flags;            // 14
  uint32_t FileSize;         // 16
  TimeDate Created;          // 20
  TimeDate Modified;         // 28
};

// Reads / writes the 36 on-disk bytes; false when fewer than 36 bytes are available.
bool ReadFileObject(const void* src, size_t available, FileObject* out);
bool WriteFileObject(const FileObject& in, void* dst, size_t cap);

// Attaches bytes under a stored name: allocates and writes a database object in the note's database
// and appends the "$FILE" item. item (may be null) receives its position.
Status AttachBytes(NoteHandle note, std::string_view storedName, const void* data, uint32_t size,
                   const TimeDate& created, const TimeDate& modified, BlockId* item = nullptr);
// The stored name of the note's n-th attachment ("$FILE" items in item order, from 0), NUL-terminated
// and cut at cap-1 bytes (kErrBufferTooSmall then); *len (may be null) gets its length. 546 after the last.
Status AttachmentNameAt(NoteHandle note, size_t n, char* buf, size_t cap, size_t* len);
// Attaches a file from disk (times from the file's modification time); kErrFileIo when unreadable.
Status AttachFromFile(NoteHandle note, const char* path, std::string_view storedName, BlockId* item = nullptr);

// Extraction of the attachment at an item position: the bytes of its database object. The key of a
// sealed note is accepted and not needed (attachments are stored in clear). kErrBadArgument when the
// item is not an object item with a file object. Fault point Extract for both.
Status ExtractToFile(NoteHandle note, BlockId item, const AttachmentKey* key, const char* path);
// Hands the bytes to the routine in pieces of the piece size (the last may be shorter; none for an
// empty file); a non-zero status of the routine stops the extraction and is returned.
using ExtractRoutine = Status (*)(const uint8_t* data, uint32_t length, void* context);
Status ExtractWithRoutine(NoteHandle note, BlockId item, const AttachmentKey* key, uint32_t flags,
                          ExtractRoutine routine, void* context);
constexpr uint32_t kDefaultExtractPieceSize = 32768;
// Process-wide piece size for tests; 0 restores the default.
void SetExtractPieceSize(uint32_t bytes);

// ---------------------------------------------------------------------------------------------
// Test helpers

// Drops every database and closes every handle (later uses of them are stale); resets the piece size,
// the design-step counts, the stale-use count and the count of items examined. Handle numbers go on
// rising.
void ResetNotesDb();
size_t OpenDatabaseCount();
size_t OpenNoteCount();
bool DbIsOpen(DbHandle db);
bool NoteIsOpen(NoteHandle note);
// Calls made with a database or note handle that was closed or never given.
unsigned StaleHandleUses();
// The items that the look-ups by name (ItemInfoFirst, ItemInfoNext, ItemIsPresent, the getters) and
// AttachmentNameAt examined, and those whose positions were put right after a removal, so that a test
// can tell one walk from a walk per item.
uint64_t ItemsExamined();
// The bytes that shared values copied into their notes since the process began, so that a test can
// tell a value read where it lies from one copied.
uint64_t SharedBytesCopied();

}  // namespace plat
