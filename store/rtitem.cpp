/*
 * Ties a rich-text item object to a Notes note: gets the note, finds or creates the named item in
 * it, loads the item's font table, and later writes cached records back and saves. A connect first
 * lets go of a different note held before, then opens its own (OpenOwnNote, ConnectFormBody) or
 * takes the caller's (BorrowNote), and ends in ConnectFontTable, which sets IsConnected.
 * State->BorrowedHandles decides whether the handles are closed or only forgotten. Outcomes are
 * kept in LastStatus, refused arguments in ErrorNumber. DefineChunk needs a connected item; Save
 * runs Commit before it updates the note.
 */
#include "store/rtitem.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "store/fonttable.h"
#include "store/hooks.h"
#include "store/pabdef.h"
#include "store/rtchunk.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/color.h"
#include "store/dbaccess.h"
#include "store/itemutil.h"
#include "store/pool.h"
#include "store/recordlist.h"
#include "store/librarylock.h"

// Shared by the items of the process: the constructor overwrites it with the new item's
// SuppressMessages, so a later item replaces the setting of an earlier one.
uint16_t SuppressMessagesFlag = 0;

namespace {

// A name argument of 1 to 256 characters is copied; any other leaves the field empty (false).
bool TakeNameArgument(char*& field, const char* text) {
  // The old value goes before the new text is looked at, so a refused argument leaves the field
  // empty rather than stale. For the same reason text must not point into the field itself.
  FreeText(field);
  if (text == nullptr) return false;
  // Reads at most one character past the limit: a name of 256 gives 256 and passes, while anything
  // longer gives 257 and is refused without being measured to its end.
  const size_t length = strnlen(text, kMaxNameArgument + 1);
  if (length == 0 || length > kMaxNameArgument) return false;
  field = CopyText(std::string_view(text, length));
  // A copy that comes back null counts as a refusal too, so callers report it as kErrorBadName.
  return field != nullptr;
}

// Takes a text of any length; an absent or empty one leaves the field empty.
void TakeAnyText(char*& field, const char* text) {
  FreeText(field);
  // An empty text is kept as null, not as "", which is why ConnectBackendInternal reads the name
  // back through TextOrEmpty.
  if (text != nullptr && text[0] != '\0') field = CopyText(text);
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Builds the message in the session's WorkText, so any text still needed from there must be used
// before this is called. Without a session nothing is shown.
void ShowStatusText(LSXLsiSession* session, RTStatus status) {
  if (session == nullptr) return;
  LoadStatusText(status, session->WorkText, sizeof session->WorkText);
  ShowHostMessage(session->WorkText);
}

// Both pointers are cleared even when there is no session to give the block back to, so a second
// release, as when the destructor follows CleanupTraces, finds nothing to do.
void ReleaseBuffer(LSXLsiSession* session, PoolBuffer& buffer) {
  if (session != nullptr && buffer.Block != nullptr) ReleasePoolBlock(session, buffer.Block);
  buffer.Block = nullptr;
  buffer.Data = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TavloRTItem::TavloRTItem(LSXLsiSession* session) : Session(session) {
  // The guard is taken again by nested calls: Connect, OpenOwnNote, ReleaseNote and
  // DropRecordLists hold it four deep, so it has to allow re-entry on one thread.
  const LibraryGuard guard;
  // A constructor cannot return a status, so a failed allocation just leaves State null. The
  // connect methods and Save test for that and answer kRTNoMemory, and code that can run without a
  // connect must test it as well.
  State = new (std::nothrow) RTItemState{};
  ActionHotspotFont = CopyText(kDefaultButtonFont);
  URLFont = CopyText(kDefaultLinkFont);
  HyperlinkFont = CopyText(kDefaultLinkFont);
  HighlightFont = CopyText(kDefaultHighlightFont);
  PermanentPenFont = CopyText(kDefaultPermanentPenFont);
  PopUpFont = CopyText("Highlight");
  ImportExportFile = CopyText("default.cd");
  if (State != nullptr) {
    // Eight bytes are written: two 16-bit words at offsets 0 and 2, then one byte each for face,
    // attributes, colour and size at offsets 4 to 7. The second word, 8, equals that total.
    uint8_t* t = State->TextTemplate;
    plat::PutU16(t, 0xFF85);
    plat::PutU16(t + 2, 8);
    t[4] = DefaultFontFace;
    t[5] = DefaultFontAttributes;
    t[6] = DefaultFontColor;
    t[7] = DefaultFontSize;
    WriteBuiltInFaces(State);
  }
  SuppressMessagesFlag = SuppressMessages;
  ClientPreferenceFlag = State != nullptr ? State->ClientPreference : 0;
  // Joining the session's list lets the destructor of another item find this one when it has
  // borrowed that item's note.
  if (Session != nullptr) Session->AddToRTITEMList(this);
}

TavloRTItem::~TavloRTItem() {
  const LibraryGuard guard;
  FreeText(Server);
  FreeText(DatabasePath);
  FreeText(ItemName);
  if (State != nullptr) {
    ClearStyleMappings(0);
    ClearStyleMappings(1);
    ReleaseBuffer(Session, State->ConversionBuffer);
    ReleaseBuffer(Session, State->ConversionInput);
    DropRecordLists();
    State->FaceCount = 8;
  }
  FreeText(ActionHotspotFont);
  FreeText(URLFont);
  FreeText(HyperlinkFont);
  FreeText(HighlightFont);
  FreeText(PermanentPenFont);
  FreeText(PopUpFont);
  FreeText(ImportExportFile);

  // Only the item that opened the note closes it. A borrower skips this block and just forgets the
  // handles below.
  if (NoteHandle != 0 && State != nullptr && State->BorrowedHandles == 0) {
    // Items that borrowed this note lose it with it.
    if (Session != nullptr) {
      // Runs before the note is closed, so borrowers drop their records and chunks while the
      // handle is still good. A borrower is known by both handles being equal. CleanupTraces does
      // not close borrowed handles, so the note is closed once, and it leaves the item in the
      // list, so other->Next stays usable.
      for (TavloRTItem* other = Session->ItemList; other != nullptr; other = other->Next) {
        if (other != this && other->State != nullptr && other->State->BorrowedHandles != 0 &&
            other->NoteHandle == NoteHandle && other->Database == Database)
          other->CleanupTraces();
      }
    }
    plat::NoteClose(NoteHandle);
    if (Database != 0) plat::DbClose(Database);
  }
  NoteHandle = 0;
  Database = 0;

  if (DefaultChunk != nullptr) {
    TavloRTChunk* chunk = DefaultChunk;
    // Cleared before the delete, so that nothing run by the chunk's destructor can reach the dying
    // chunk through the item.
    DefaultChunk = nullptr;
    delete chunk;
  }
  if (Session != nullptr) {
    for (TavloRTChunk* c = Session->ChunkList; c != nullptr;) {
      // Read before the delete, because c is gone afterwards. The list belongs to the session and
      // also holds chunks of other items, which are stepped over.
      TavloRTChunk* next = c->Next;
      if (c->Item == this) delete c;
      c = next;
    }
    Session->RemoveFromRTITEMList(this);
  }
  delete State;
  State = nullptr;
}

// Takes the item back to its unconnected state but keeps the object with its fonts and settings
// for a later connect. Uncommitted records are lost, and pointers to chunks defined on the item
// become invalid, except the default chunk's.
void TavloRTItem::CleanupTraces() {
  const LibraryGuard guard;
  IsConnected = 0;
  FreeText(Server);
  FreeText(DatabasePath);
  FreeText(ItemName);
  if (State != nullptr) {
    ClearStyleMappings(0);
    ClearStyleMappings(1);
    ReleaseBuffer(Session, State->ConversionBuffer);
    ReleaseBuffer(Session, State->ConversionInput);
    DropRecordLists();
  }
  // Without a State there is no note to close, since the connect methods refuse to run without
  // one.
  if (State != nullptr && State->BorrowedHandles == 0) {
    if (NoteHandle != 0) plat::NoteClose(NoteHandle);
    if (Database != 0) plat::DbClose(Database);
  }
  NoteHandle = 0;
  Database = 0;
  // The default chunk stays the item's, detached, until a connect attaches it again.
  if (DefaultChunk != nullptr && DefaultChunk->Item == this) DefaultChunk->Detach();
  // Must come after Detach: the loop deletes the listed chunks whose Item is still this item, and
  // the default chunk is not to be among them.
  if (Session != nullptr) {
    for (TavloRTChunk* c = Session->ChunkList; c != nullptr;) {
      TavloRTChunk* next = c->Next;
      if (c->Item == this) delete c;
      c = next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Connection helpers

void TavloRTItem::DropRecordLists() {
  const LibraryGuard guard;
  if (State == nullptr) return;
  // Records that Commit has not written are discarded here. ReleaseNote, CleanupTraces and the
  // destructor come this way without committing, so a caller who wants the changes has to commit
  // or save before connecting elsewhere.
  FreeListAndHead(Session, State->CachedRecords);
  FreeListAndHead(Session, State->OutputList);
}

// Lets go of the note held now: closed when the item opened it, forgotten when borrowed. Records
// loaded from it go with it.
void TavloRTItem::ReleaseNote() {
  const LibraryGuard guard;
  DropRecordLists();
  if (State != nullptr && State->BorrowedHandles == 0) {
    // The note is closed before the database it was opened from. A handle of 0 means that none is
    // held.
    if (NoteHandle != 0) plat::NoteClose(NoteHandle);
    if (Database != 0) plat::DbClose(Database);
  }
  NoteHandle = 0;
  Database = 0;
  IsConnected = 0;
}

// Overwrites the handles without closing them, so ReleaseNote must have run before, and State must
// exist. The handles and the ownership flag are set together, because a wrong flag would close a
// caller's note or leave an own one open.
void TavloRTItem::AttachNote(uint32_t database, uint32_t note, int borrowed) {
  const LibraryGuard guard;
  Database = database;
  NoteHandle = note;
  State->BorrowedHandles = borrowed ? 1 : 0;
}

void TavloRTItem::ConnectFontTable() {
  const LibraryGuard guard;
  IsConnected = 1;
  // IsConnected is already 1 here and stays so when the font table cannot be set up; only
  // LastStatus tells of that failure.
  LastStatus = InitialFontTable(this);
}

// A status outranks an error number: a non-zero LastStatus is returned as it is. With LastStatus
// 0, a set ErrorNumber gives kRTErrorNumberSet, which sends the caller to that field for the
// reason.
RTStatus TavloRTItem::ConnectResult() const {
  const LibraryGuard guard;
  if (LastStatus != 0) return LastStatus;
  return ErrorNumber != 0 ? kRTErrorNumberSet : kRTOk;
}

// Takes the caller's note: its database, id and database path; the item never closes them.
RTStatus TavloRTItem::BorrowNote(uint32_t note) {
  const LibraryGuard guard;
  // When the item already holds this note, its cached records and its ownership are kept: a note
  // it opened itself remains its own to close. Only a different note is released first and then
  // marked as borrowed.
  if (note != NoteHandle) {
    ReleaseNote();
    State->BorrowedHandles = 1;
  }
  NoteHandle = note;
  IsConnected = 0;
  State->ReplacedByMime = 0;
  // These described the database held before. The path is read back from the note's database
  // below, while Server stays empty.
  FreeText(Server);
  FreeText(DatabasePath);
  plat::DbHandle db = 0;
  const plat::Status st = plat::NoteGetDatabase(note, &db);
  Database = db;
  plat::NoteId id = 0;
  // Only a failure to get the database is returned. A failed id just leaves NoteID 0, and a failed
  // path leaves DatabasePath empty.
  if (st == plat::kOK) plat::NoteGetId(note, &id);
  NoteID = id;
  char path[plat::kMaxPath + 1] = {};
  size_t length = 0;
  if (st == plat::kOK && plat::DbGetPath(db, path, sizeof path, &length) == plat::kOK && length > 0)
    DatabasePath = CopyText(std::string_view(path, length));
  return st;
}

// Connects to the item when it is rich text, converting a MIME item first. Reports another type when
// asked. Returns 1 when connected.
int TavloRTItem::ConnectExisting(uint32_t note, int reportOtherTypes) {
  const LibraryGuard guard;
  uint16_t type = GetItemDataType(note, ItemName);
  if (type == plat::kTypeMimePart) {
    // A MIME item that cannot be converted is not connected, and the caller hears why.
    const RTStatus st = ConvertFromMIMEBackend(note, ItemName, "", 0, "", 0);
    if (st != kRTOk) {
      LastStatus = st;
      return 0;
    }
    // Read again because the conversion has changed the item, so the type found before no longer
    // holds.
    type = GetItemDataType(note, ItemName);
  }
  if (type == plat::kTypeRichText) return 1;
  if (type != 0 && reportOtherTypes && Session != nullptr) {
    std::snprintf(Session->WorkText, sizeof Session->WorkText, "Cannot connect to item of type %ld.  Not rich text!",
                  static_cast<long>(type));
    ShowHostMessage(Session->WorkText);
    ServerLog("%s", kRTOk, Session->WorkText);
  }
  // LastStatus is not touched on this way out. A missing item or one of another type is told by
  // the 0 alone, which lets ConnectBackend go on and create a missing one.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Connects

// The first steps of Connect and Create: take the names, open database and note (status in
// LastStatus) and hold them as the item's own. Returns non-zero only for refused name arguments.
RTStatus TavloRTItem::OpenOwnNote(const char* server, const char* databasePath, uint32_t noteID,
                                  const char* itemName, uint32_t* note) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  TakeNameArgument(Server, server);  // any other server is an empty one
  // Both names are taken before either result is tested, so even a refused call has replaced the
  // name fields. The note held so far is not released until the names have passed.
  const bool pathOk = TakeNameArgument(DatabasePath, databasePath);
  const bool nameOk = TakeNameArgument(ItemName, itemName);
  if (!pathOk || !nameOk) {
    ErrorNumber = kErrorBadName;
    return kRTErrorNumberSet;
  }
  NoteID = noteID;
  State->ReplacedByMime = 0;
  // The old note goes before the open is tried, so an open that fails leaves the item with no
  // note, not with the previous one.
  ReleaseNote();
  plat::DbHandle db = 0;
  LastStatus = OpenDatabaseAndNote(Session, Server, DatabasePath, NoteID, nullptr, nullptr, nullptr, &db, note, 0,
                                   AutoDecrypt, &AttachmentKey);
  IsConnected = 0;
  if (LastStatus == kRTOk) AttachNote(db, *note, 0);
  return kRTOk;
}

RTStatus TavloRTItem::Connect(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                              uint16_t create) {
  const LibraryGuard guard;
  plat::NoteHandle note = 0;
  if (const RTStatus st = OpenOwnNote(server, databasePath, noteID, itemName, &note); st != kRTOk) return st;
  if (LastStatus == kRTOk) {
    // Presence of the name is enough here. The type is not looked at and MIME is not converted,
    // unlike ConnectBackend, which goes through ConnectExisting.
    if (plat::ItemIsPresent(note, ItemName)) {
      ConnectFontTable();
    } else if (create) {
      const RTStatus st = CreateBlankRichTextItem();
      if (st == kRTOk)
        ConnectFontTable();
      else
        LastStatus = st;
    }
  }
  // A missing item with create 0 is no error: LastStatus stays 0, so without an ErrorNumber the
  // answer is kRTOk while IsConnected is 0. Callers have to look at IsConnected, and DefineChunk
  // returns null until it is 1.
  return ConnectResult();
}

RTStatus TavloRTItem::Create(const char* server, const char* databasePath, uint32_t noteID, const char* itemName,
                             uint16_t replace) {
  const LibraryGuard guard;
  plat::NoteHandle note = 0;
  if (const RTStatus st = OpenOwnNote(server, databasePath, noteID, itemName, &note); st != kRTOk) return st;
  if (LastStatus != kRTOk) return LastStatus;
  // With replace 0 an item that is already there is connected as it stands; otherwise a blank one
  // is made.
  if (replace || !plat::ItemIsPresent(note, ItemName)) {
    const RTStatus st = CreateBlankRichTextItem();
    if (st != kRTOk) {
      LastStatus = st;
      return LastStatus;
    }
  }
  if (plat::ItemIsPresent(note, ItemName)) ConnectFontTable();
  return ConnectResult();
}

RTStatus TavloRTItem::ConnectBackend(uint32_t note, const char* itemName, uint16_t create) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  if (!TakeNameArgument(ItemName, itemName)) {
    ErrorNumber = kErrorBadName;
    return kRTErrorNumberSet;
  }
  LastStatus = BorrowNote(note);
  if (LastStatus != kRTOk) return LastStatus;
  // A blank item is made only where GetItemDataType answers 0. An item of another type is left
  // alone, and so is a MIME item that could not be converted, whose status is then returned below.
  if (ConnectExisting(note, 0)) {
    ConnectFontTable();
  } else if (create && GetItemDataType(note, ItemName) == 0) {
    const RTStatus st = CreateBlankRichTextItem();
    if (st == kRTOk)
      ConnectFontTable();
    else
      LastStatus = st;
  }
  if (LastStatus != kRTOk) return LastStatus;
  if (ErrorNumber != 0) return kRTErrorNumberSet;
  // Also reached when the item was missing and create was 0; AttachDefaultChunk defines a chunk
  // only for a connected item.
  AttachDefaultChunk(this);
  return kRTOk;
}

RTStatus TavloRTItem::CreateBackend(uint32_t note, const char* itemName, uint16_t replace) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  if (!TakeNameArgument(ItemName, itemName)) {
    ErrorNumber = kErrorBadName;
    return kRTErrorNumberSet;
  }
  LastStatus = BorrowNote(note);
  if (LastStatus != kRTOk) return LastStatus;
  // With replace 0 an existing item is connected by name alone, without the type test and MIME
  // conversion that ConnectBackend makes.
  if (replace || !plat::ItemIsPresent(note, ItemName)) {
    const RTStatus st = CreateBlankRichTextItem();
    if (st != kRTOk) LastStatus = st;
  }
  if (LastStatus == kRTOk && plat::ItemIsPresent(note, ItemName)) ConnectFontTable();
  if (LastStatus != kRTOk) return LastStatus;
  if (ErrorNumber != 0) return kRTErrorNumberSet;
  // A default chunk that a cleanup detached is attached again with the new connection.
  AttachDefaultChunk(this);
  return kRTOk;
}

RTStatus TavloRTItem::ConnectBackendInternal(TavloRTItem* other, const char* itemName) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  if (other == nullptr || other->NoteHandle == 0) {
    IsConnected = 0;
    LastStatus = kRTFileOpenFailed;
    return LastStatus;
  }
  // The note stays the other item's. When that item opened it and is destroyed, its destructor
  // calls CleanupTraces on this one, provided both are in the same session's list.
  const uint32_t note = other->NoteHandle;
  TakeAnyText(ItemName, itemName);
  LastStatus = BorrowNote(note);
  if (LastStatus != kRTOk) return LastStatus;
  const char* name = TextOrEmpty(ItemName);
  if (strcasecmp(name, "$ImageData") == 0) {
    State->DesignBody = 1;
    State->ImageResourceItem = 1;
  } else {
    // Only the first five characters count, without regard to case: "$Body" and "$BODY_2" both set
    // the flag, "Body" does not. Save reads the flag to decide whether the note is registered as a
    // design note.
    State->DesignBody = strncasecmp(name, "$Body", 5) == 0 ? 1 : 0;
    State->ImageResourceItem = 0;
  }
  // Passing 1 makes ConnectExisting show a message for an item that is not rich text. LastStatus
  // can still be 0 then, so IsConnected is the sure sign of success.
  if (ConnectExisting(note, 1)) {
    ConnectFontTable();
    AttachDefaultChunk(this);
  }
  return LastStatus;
}

RTStatus TavloRTItem::ConnectFormBody(const char* server, const char* databasePath, const char* designName,
                                      const char* cloneName, const char* classPattern, const char* itemName) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  TakeAnyText(Server, server);
  TakeAnyText(DatabasePath, databasePath);
  State->DesignBody = 1;
  if (itemName == nullptr || itemName[0] == '\0') {
    ErrorNumber = kErrorBadName;
    // The error number itself is returned here, where OpenOwnNote returns kRTErrorNumberSet for a
    // refused name.
    return kErrorBadName;
  }
  TakeAnyText(ItemName, itemName);
  State->ImageResourceItem = strcasecmp(itemName, "$ImageData") == 0 ? 1 : 0;
  State->ReplacedByMime = 0;
  const char* clone = (cloneName != nullptr && cloneName[0] != '\0') ? cloneName : nullptr;
  ReleaseNote();
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  LastStatus = OpenDatabaseAndNote(Session, Server, DatabasePath, NoteID, designName, classPattern, clone, &db, &note, 0,
                                   AutoDecrypt, &AttachmentKey);
  if (LastStatus != kRTOk) return LastStatus;
  AttachNote(db, note, 0);
  // The caller names a design element, not an id, so the id is taken from the note that was
  // opened. It is 0 when it cannot be read.
  plat::NoteId id = 0;
  plat::NoteGetId(note, &id);
  NoteID = id;
  IsConnected = 0;
  // There is no create argument: a design note without the item gets a blank one in memory, and it
  // reaches the database only with Save.
  if (!plat::ItemIsPresent(note, ItemName)) {
    const RTStatus st = CreateBlankRichTextItem();
    if (st != kRTOk) {
      LastStatus = st;
      return st;
    }
  }
  ConnectFontTable();
  return LastStatus;
}

// This and the six wrappers after it differ only in the class pattern and the item name. Four of
// them ask for "$Body", so there the pattern alone tells the kinds of design note apart.
RTStatus TavloRTItem::ConnectForm(const char* server, const char* path, const char* design, const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "-U-W", "$Body");
}
RTStatus TavloRTItem::ConnectFileResource(const char* server, const char* path, const char* design,
                                          const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "(+g=-/*", "$FileData");
}
RTStatus TavloRTItem::ConnectFrameSet(const char* server, const char* path, const char* design, const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "(+-*#", "$FrameSet");
}
RTStatus TavloRTItem::ConnectImageResource(const char* server, const char* path, const char* design,
                                           const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "+i", "$ImageData");
}
RTStatus TavloRTItem::ConnectPage(const char* server, const char* path, const char* design, const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "(+-*W", "$Body");
}
RTStatus TavloRTItem::ConnectSharedField(const char* server, const char* path, const char* design,
                                         const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "*", "$Body");
}
RTStatus TavloRTItem::ConnectSubform(const char* server, const char* path, const char* design, const char* clone) {
  const LibraryGuard guard;
  return ConnectFormBody(server, path, design, clone, "+U", "$Body");
}

// ---------------------------------------------------------------------------------------------
// Copies

RTStatus TavloRTItem::CopyItem(const char* /*server*/, const char* databasePath, uint32_t noteID,
                               const char* itemName, uint16_t /*option*/) {
  const LibraryGuard guard;
  if (State == nullptr || Session == nullptr) return kRTNoMemory;
  if (databasePath == nullptr || databasePath[0] == '\0' || itemName == nullptr || itemName[0] == '\0') {
    ErrorNumber = kErrorBadName;
    return kErrorBadName;
  }
  NoteID = noteID;
  State->ReplacedByMime = 0;
  // The note held so far is let go before the item's own database and note are opened again.
  ReleaseNote();
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  LastStatus = OpenDatabaseAndNote(Session, Server, DatabasePath, NoteID, nullptr, nullptr, nullptr, &db, &note, 0,
                                   AutoDecrypt, &AttachmentKey);
  IsConnected = 0;
  if (LastStatus == kRTOk) AttachNote(db, note, 0);
  return ConnectResult();
}

// ---------------------------------------------------------------------------------------------
// Chunks

TavloRTChunk* TavloRTItem::DefineChunk(const char* definition) {
  const LibraryGuard guard;
  if (IsConnected != 1) return nullptr;
  auto* chunk = new (std::nothrow) TavloRTChunk(Session, this);
  if (chunk == nullptr) return nullptr;
  // A failed Redefine leaves the new chunk without a definition, so it is deleted instead of
  // handed out. The caller sees null for a bad definition, for lack of memory and for an
  // unconnected item alike.
  if (chunk->Redefine(definition) != kRTOk) {
    delete chunk;
    return nullptr;
  }
  return chunk;
}

// ---------------------------------------------------------------------------------------------
// Writing back

// The new instances are appended behind the old ones, and the old ones deleted only once every new
// one is in: a write that fails takes back what it appended (WriteCDRecordList) and leaves the item as
// it was. The cached records are dropped only once the write succeeded, so a failed commit loses
// nothing and can be retried.
RTStatus TavloRTItem::Commit() {
  const LibraryGuard guard;
  if (State == nullptr || State->CachedRecords == nullptr) return kRTOk;
  CDRecordList_Info* list = State->CachedRecords;
  // The list's own note and item name come before the item's. Both are then stored in the list,
  // because WriteCDRecordList is given nothing else to tell it where to write.
  const uint32_t note = list->Note != 0 ? list->Note : NoteHandle;
  const char* name = (list->ItemName != nullptr && list->ItemName[0] != '\0') ? list->ItemName : ItemName;
  if (note == 0 || name == nullptr || name[0] == '\0') return kRTBadArgument;
  list->Note = note;
  list->ItemName = name;

  // One rich-text item can be stored as several instances of the same name, and the new ones will
  // carry that name too. Only the ids noted before the write can tell old from new.
  std::vector<plat::BlockId> old;
  try {
    plat::ItemInfo info{};
    for (plat::Status found = plat::ItemInfoFirst(note, name, &info); found == plat::kOK;
         found = plat::ItemInfoNext(note, info.Item, name, &info))
      old.push_back(info.Item);
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
  const RTStatus st = WriteCDRecordList(list);
  if (st != kRTOk) return st;
  for (size_t k = 0; k < old.size(); ++k) {
    const plat::Status deleted = plat::ItemDeleteAt(note, old[k]);
    if (deleted == plat::kOK) continue;
    // Say A and B are old and C and D new. If A cannot be deleted, C and D are removed and A and B
    // remain. If A is gone and B fails, C and D must stay, since A's content now exists only in
    // them. Either way the cached records are kept.
    if (k == 0) {
      // Nothing old is gone yet: the new instances go again and the item is as it was.
      plat::ItemInfo info{};
      plat::Status found = plat::ItemInfoFirst(note, name, &info);
      // Ids are collected first and deleted after the walk, because ItemInfoNext continues from
      // the instance found last.
      std::vector<plat::BlockId> fresh;
      try {
        for (; found == plat::kOK; found = plat::ItemInfoNext(note, info.Item, name, &info))
          if (std::none_of(old.begin(), old.end(), [&](const plat::BlockId& o) { return plat::SameBlockId(o, info.Item); }))
            fresh.push_back(info.Item);
      } catch (const std::bad_alloc&) {
      }
      for (const plat::BlockId& id : fresh) plat::ItemDeleteAt(note, id);
    }
    return deleted;
  }
  FreeListAndHead(Session, State->CachedRecords);
  return kRTOk;
}

RTStatus TavloRTItem::Save() {
  const LibraryGuard guard;
  if (State == nullptr) return kRTNoMemory;
  // Committed before NoteUpdate, so that the saved note contains the cached records. A failed
  // commit ends the save with the note not updated. With CacheRecords 0 the cache is not written
  // here.
  if (State->CachedRecords != nullptr && CacheRecords != 0) {
    const RTStatus st = Commit();
    if (st != kRTOk) {
      LastStatus = st;
      return st;
    }
  }
  if (NoteHandle == 0) {
    LastStatus = kRTFileOpenFailed;
    return LastStatus;
  }
  if (State->DesignBody != 0) {
    plat::NoteDesignPrepare(NoteHandle);
    const plat::Status st = plat::DesignNoteRegister(Database, NoteHandle, 0);
    // A failed registration is shown but does not stop the save, and LastStatus does not keep it.
    if (st != plat::kOK) ShowStatusText(Session, st);
  }
  const plat::Status st = plat::NoteUpdate(NoteHandle, plat::kUpdateForce);
  if (st != plat::kOK) {
    ShowStatusText(Session, st);
    LastStatus = st;
    return st;
  }
  plat::NoteId id = 0;
  // A new note gets its id with its first save, so NoteID is read again after the update.
  if (plat::NoteGetId(NoteHandle, &id) == plat::kOK) NoteID = id;
  // The note is saved; a design collection that could not be refreshed is still reported.
  LastStatus = State->DesignBody != 0 ? CallRefreshDesignCollection(Database) : kRTOk;
  return LastStatus;
}

RTStatus TavloRTItem::ParseParagraphString(const char* text1, const char* text2, ParagraphChanges_Info* changes) {
  const LibraryGuard guard;
  // The leading :: is needed: inside the class the bare name finds this method, which hides the
  // free function that also takes the session.
  return ::ParseParagraphString(Session, text1, text2, changes);
}
