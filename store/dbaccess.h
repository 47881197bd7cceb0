// Opening databases and notes for the engine, the data type of an item, closing what was opened, and
// creating directories for output files. Messages are formatted in the session's text buffers and
// shown through the host's message routine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/notesdb.h"
#include "store/hostapi.h"

class LSXLsiSession;

// Flags every note open adds to the caller's.
constexpr uint32_t kNoteOpenAlwaysFlags = 256;
// Candidates tried for the unique name of a clone: the name itself, then the name with 1 .. 9998.
constexpr int kCloneNameCandidates = 9999;
// Longest path CreateDirectoryPath walks, and longest combined server and database path.
constexpr size_t kMaxDirectoryPath = 256;

// Opens a database by server and path. A server that is present, non-empty and does not begin with a
// blank makes a network path; otherwise the path is opened as it stands.
RTStatus OpenDatabaseByName(LSXLsiSession* session, const char* server, const char* path, plat::DbHandle* db);

// Opens a note by id, or the design note of a name (class 1024 for the pattern "*", else class 4 with
// the pattern). Sealed notes are decrypted when asked; a note whose decryption fails is closed and the
// status returned. With a clone name the caller gets a new in-memory copy under a unique design name
// instead (the opened note is closed); when every candidate name is taken the result is
// kRTTargetExists and nothing is handed out.
RTStatus OpenNoteByNameOrID(LSXLsiSession* session, plat::DbHandle db, plat::NoteId noteId, const char* designName,
                            const char* classPattern, const char* cloneName, plat::NoteHandle* note,
                            uint32_t openFlags, uint16_t decrypt, plat::AttachmentKey* attachmentKey);

// OpenDatabaseByName and OpenNoteByNameOrID; when the note cannot be opened the database is closed
// and both handles are 0.
RTStatus OpenDatabaseAndNote(LSXLsiSession* session, const char* server, const char* path, plat::NoteId noteId,
                             const char* designName, const char* classPattern, const char* cloneName,
                             plat::DbHandle* db, plat::NoteHandle* note, uint32_t openFlags, uint16_t decrypt,
                             plat::AttachmentKey* attachmentKey);

RTStatus OpenNoteByUNID(LSXLsiSession* session, plat::DbHandle db, const plat::UniversalNoteId* unid,
                        plat::NoteHandle* note, uint16_t openFlags, uint16_t decrypt,
                        plat::AttachmentKey* attachmentKey);

RTStatus OpenDatabaseAndNoteByUNID(LSXLsiSession* session, const char* server, const char* path,
                                   const plat::UniversalNoteId* unid, plat::DbHandle* db, plat::NoteHandle* note,
                                   uint16_t openFlags, uint16_t decrypt, plat::AttachmentKey* attachmentKey);

// Data type of the first item of the name, 0 when there is none; the value is not read.
uint16_t GetItemDataType(plat::NoteHandle note, const char* itemName);

// Closes the note, then the database; always 0.
RTStatus CloseNoteAndDatabase(plat::DbHandle db, plat::NoteHandle note);

// 1 when the directory exists on return (creating missing parents), else 0. '/' and '\' both separate;
// paths over kMaxDirectoryPath characters are only tried whole.
int CreateDirectoryPath(const char* path);
