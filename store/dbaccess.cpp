/*
 * Opens databases and notes through the plat layer and hands their handles to the caller,
 * reporting a failure as a status and a message to the host. The combined calls open the database
 * first, then the note by one of two routes, and close the database again when the note cannot be
 * opened. Sealed notes pass through a shared decryption step before they are handed out, and a
 * clone name swaps the opened note for a renamed copy. Message and status texts are built in the
 * session's buffers, which later calls overwrite. Creating a directory path stands apart from all
 * this.
 */
#include "store/dbaccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "store/rtitem.h"  // SuppressMessagesFlag
#include "store/session.h"
#include "platform/memory.h"

namespace {

// The session's text buffers, or scratch buffers when a caller has no session.
struct TextBuffers {
  char* Message;
  size_t MessageCap;
  char* Work;
  size_t WorkCap;
  char* Option;
  size_t OptionCap;
};

// Takes the sizes from the arrays here, because the pointers in TextBuffers no longer carry them.
// Calls without a session share the static arrays, so a text lasts until the next such call writes
// to the same buffer.
TextBuffers BuffersOf(LSXLsiSession* session) {
  if (session != nullptr)
    return {session->MessageBuffer, sizeof session->MessageBuffer, session->WorkText, sizeof session->WorkText,
            session->OptionValue, sizeof session->OptionValue};
  static char message[kMessageBufferSize], work[kSessionTextSize], option[kSessionTextSize];
  return {message, sizeof message, work, sizeof work, option, sizeof option};
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Status text of a note-open failure: at most 1,024 characters.
void LoadOpenFailureText(RTStatus status, char* buf, size_t cap) {
  // The extra one is room for the terminator; a smaller buffer sets the limit itself.
  LoadStatusText(status, buf, cap < kStatusTextMax + 1 ? cap : kStatusTextMax + 1);
}

// Decrypts a sealed note when asked. A note that cannot be decrypted is closed.
RTStatus DecryptIfSealed(plat::NoteHandle note, uint16_t decrypt, plat::AttachmentKey* key) {
  if (decrypt == 0) return kRTOk;
  bool sealed = false;
  // A note whose seal cannot be queried is treated like an unsealed one and stays open.
  if (plat::NoteSignedOrSealed(note, nullptr, &sealed) != plat::kOK || !sealed) return kRTOk;
  const RTStatus st = plat::NoteDecrypt(note, 0, key);
  // The handle is dead after this, so callers return the status at once and must not close the
  // note again.
  if (st != kRTOk) plat::NoteClose(note);
  return st;
}

uint16_t DesignClassFor(const char* pattern) {
  return (pattern != nullptr && std::strcmp(pattern, "*") == 0) ? plat::kNoteClassField : plat::kNoteClassForm;
}

// Makes the copy a new note under the first free candidate name. Only a not-found look-up frees a
// name; any other look-up failure is returned.
RTStatus MakeUniqueClone(LSXLsiSession* session, plat::DbHandle db, plat::NoteHandle copy, const char* cloneName,
                         const char* pattern) {
  plat::OriginatorId oid{};
  // The copy still carries the identity of its source. A fresh originator id and a note id of 0
  // make it a separate note.
  if (RTStatus st = plat::DbNewOriginatorId(db, &oid)) return st;
  if (RTStatus st = plat::NoteSetOriginatorId(copy, oid)) return st;
  if (RTStatus st = plat::NoteSetId(copy, 0)) return st;

  const TextBuffers text = BuffersOf(session);
  const uint16_t noteClass = DesignClassFor(pattern);
  for (int i = 0; i < kCloneNameCandidates; ++i) {
    // For "Main" the candidates run "Main", "Main1", "Main2" up to "Main9998". A name that does
    // not fit the buffer is refused below, since a cut name would be looked up as a different one.
    const int n = i == 0 ? std::snprintf(text.Work, text.WorkCap, "%s", cloneName)
                         : std::snprintf(text.Work, text.WorkCap, "%s%d", cloneName, i);
    if (n < 0 || static_cast<size_t>(n) >= text.WorkCap) return kRTBadArgument;
    plat::NoteId found = 0;
    const RTStatus st = plat::DesignFindByName(db, text.Work, noteClass, pattern ? pattern : "", &found);
    if (st == kRTOk) continue;
    if (st != kHostNotFound) return st;
    // Both items get the same free name. The caller still owns the copy and closes it when either
    // write fails.
    if (RTStatus set = plat::ItemSetText(copy, "$TITLE", text.Work)) return set;
    return plat::ItemSetText(copy, "$$ScriptName", text.Work);
  }
  return kRTTargetExists;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a directory counts as a directory.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// EEXIST is accepted when a directory stands there, for instance one another process made after
// the caller's check; a plain file of that name still fails.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path)); }

}  // namespace

RTStatus OpenDatabaseByName(LSXLsiSession* session, const char* server, const char* path, plat::DbHandle* db) {
  if (db == nullptr) return kRTBadArgument;
  *db = 0;
  const TextBuffers text = BuffersOf(session);
  if (IsEmpty(path)) {
    ShowHostMessage("ORVEL: Invalid database name");
    return kRTBadArgument;
  }
  RTStatus st;
  if (!IsEmpty(server) && server[0] != ' ') {
    // The combined path gets a heap buffer of its own, freed on the failing and the successful way
    // out.
    auto* work = static_cast<char*>(plat::HeapAllocate(kMaxDirectoryPath + 1));
    if (work == nullptr) return kRTNoMemory;
    st = plat::NetPathConstruct(server, path, work, kMaxDirectoryPath + 1);
    if (st != kRTOk) {
      plat::HeapFree(work);
      ShowHostMessage("ORVEL: Invalid server-database name");
      // The host shows the short fixed text, while the detailed status text is left in the message
      // buffer for the caller.
      LoadStatusText(st, text.Message, text.MessageCap);
      return st;
    }
    st = plat::DbOpen(work, db);
    plat::HeapFree(work);
  } else {
    st = plat::DbOpen(path, db);
  }
  if (st != kRTOk) {
    ShowHostMessage("ORVEL: Unable to open database.");
    LoadStatusText(st, text.Message, text.MessageCap);
  }
  return st;
}

RTStatus OpenNoteByNameOrID(LSXLsiSession* session, plat::DbHandle db, plat::NoteId noteId, const char* designName,
                            const char* classPattern, const char* cloneName, plat::NoteHandle* note,
                            uint32_t openFlags, uint16_t decrypt, plat::AttachmentKey* attachmentKey) {
  if (note == nullptr) return kRTBadArgument;
  *note = 0;
  const TextBuffers text = BuffersOf(session);

  // A design name takes precedence: the look-up writes over noteId, so the id passed in counts
  // when no name is given.
  if (!IsEmpty(designName)) {
    const RTStatus st = plat::DesignFindByName(db, designName, DesignClassFor(classPattern),
                                               classPattern != nullptr ? classPattern : "", &noteId);
    if (st != kRTOk) {
      std::snprintf(text.Work, text.WorkCap, "ORVEL: Unable to find form '%s'.", designName);
      // This message obeys the suppress flag; the note-open messages below are shown regardless of
      // it.
      if (SuppressMessagesFlag == 0) ShowHostMessage(text.Work);
      return st;
    }
  }

  plat::NoteHandle opened = 0;
  // Flags of 0 select the plain open, others the extended one, both with the fixed flag mixed in:
  // flags of 8 arrive as 8 | 256 = 264.
  RTStatus st = openFlags == 0 ? plat::NoteOpen(db, noteId, kNoteOpenAlwaysFlags, &opened)
                               : plat::NoteOpenExtended(db, noteId, openFlags | kNoteOpenAlwaysFlags, &opened);
  if (st != kRTOk) {
    ShowHostMessage("ORVEL: Unable to find note using NoteID.");
    LoadOpenFailureText(st, text.Option, text.OptionCap);
    ShowHostMessage(text.Option);
    return st;
  }

  if (RTStatus dst = DecryptIfSealed(opened, decrypt, attachmentKey)) return dst;

  if (IsEmpty(cloneName)) {
    *note = opened;
    return kRTOk;
  }

  plat::NoteHandle copy = 0;
  st = plat::NoteCopy(opened, &copy);
  // Closed before the copy's status is tested, so the source is released whether or not the copy
  // succeeded.
  plat::NoteClose(opened);
  if (st != kRTOk) return st;
  st = MakeUniqueClone(session, db, copy, cloneName, classPattern);
  if (st != kRTOk) {
    plat::NoteClose(copy);
    return st;
  }
  *note = copy;
  return kRTOk;
}

RTStatus OpenDatabaseAndNote(LSXLsiSession* session, const char* server, const char* path, plat::NoteId noteId,
                             const char* designName, const char* classPattern, const char* cloneName,
                             plat::DbHandle* db, plat::NoteHandle* note, uint32_t openFlags, uint16_t decrypt,
                             plat::AttachmentKey* attachmentKey) {
  if (db == nullptr || note == nullptr) return kRTBadArgument;
  *note = 0;
  RTStatus st = OpenDatabaseByName(session, server, path, db);
  if (st != kRTOk) return st;
  st = OpenNoteByNameOrID(session, *db, noteId, designName, classPattern, cloneName, note, openFlags, decrypt,
                          attachmentKey);
  if (st != kRTOk) {
    // The note call hands out nothing when it fails, so the database is what remains to be closed.
    plat::DbClose(*db);
    *db = 0;
    *note = 0;
  }
  return st;
}

// Passes openFlags on unchanged, without the kNoteOpenAlwaysFlags that OpenNoteByNameOrID adds. A
// failure shows one fixed message and leaves the session's text buffers as they were.
RTStatus OpenNoteByUNID(LSXLsiSession* /*session*/, plat::DbHandle db, const plat::UniversalNoteId* unid,
                        plat::NoteHandle* note, uint16_t openFlags, uint16_t decrypt,
                        plat::AttachmentKey* attachmentKey) {
  if (note == nullptr || unid == nullptr) return kRTBadArgument;
  *note = 0;
  plat::NoteHandle opened = 0;
  const RTStatus st = plat::NoteOpenByUnid(db, *unid, openFlags, &opened);
  if (st != kRTOk) {
    ShowHostMessage("ORVEL: Unable to find note using Universal ID.");
    return st;
  }
  if (RTStatus dst = DecryptIfSealed(opened, decrypt, attachmentKey)) return dst;
  *note = opened;
  return kRTOk;
}

RTStatus OpenDatabaseAndNoteByUNID(LSXLsiSession* session, const char* server, const char* path,
                                   const plat::UniversalNoteId* unid, plat::DbHandle* db, plat::NoteHandle* note,
                                   uint16_t openFlags, uint16_t decrypt, plat::AttachmentKey* attachmentKey) {
  if (db == nullptr || note == nullptr) return kRTBadArgument;
  *note = 0;
  RTStatus st = OpenDatabaseByName(session, server, path, db);
  if (st != kRTOk) return st;
  // A null unid is refused inside this call, with the database already open, and takes the same
  // clean-up path as a failed open.
  st = OpenNoteByUNID(session, *db, unid, note, openFlags, decrypt, attachmentKey);
  if (st != kRTOk) {
    plat::DbClose(*db);
    *db = 0;
    *note = 0;
  }
  return st;
}

uint16_t GetItemDataType(plat::NoteHandle note, const char* itemName) {
  if (itemName == nullptr) return 0;
  plat::ItemInfo info{};
  // A look-up that fails for another reason also gives 0, so 0 does not prove that the item is
  // absent.
  if (plat::ItemInfoFirst(note, itemName, &info) != plat::kOK) return 0;
  return info.DataType;
}

RTStatus CloseNoteAndDatabase(plat::DbHandle db, plat::NoteHandle note) {
  // The note goes first because it belongs to the open database.
  plat::NoteClose(note);
  plat::DbClose(db);
  return kRTOk;
}

int CreateDirectoryPath(const char* path) {
  if (IsEmpty(path)) return 0;
  // Both separators are honoured; the walk works on the path written with '/'.
  std::string whole(path);
  for (char& c : whole)
    if (c == '\\') c = '/';
  if (IsDirectory(whole) || MakeDirectory(whole)) return 1;
  if (whole.size() > kMaxDirectoryPath) return 0;

  // A leading separator is the root, which always exists.
  for (size_t i = 1; i < whole.size(); ++i) {
    if (whole[i] != '/') continue;
    // "/out/a/b" gives the prefixes "/out" and "/out/a"; the last part has no separator after it
    // and is made below the loop.
    const std::string prefix = whole.substr(0, i);
    if (!IsDirectory(prefix) && !MakeDirectory(prefix)) return 0;
  }
  if (!IsDirectory(whole)) MakeDirectory(whole);
  // The answer comes from a fresh look at the path, not from the result of the creation.
  return IsDirectory(whole) ? 1 : 0;
}
