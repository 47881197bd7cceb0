// The host process as the add-in sees it: the program's path, process and thread ids, signal
// handlers, the address split of the mail router, and the smallest collection service (the note ids
// of a view's collection, read in batches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/notesdb.h"
#include "platform/status.h"

namespace plat {

// The path of the host program into buf (NUL-terminated): the declared one when a host declared a
// name (SetHostProgramPath), else /proc/self/exe. kErrBufferTooSmall when it does not fit (an empty
// text is written), kErrFileIo when the path cannot be had.
Status GetHostProgramPath(char* buf, size_t cap, size_t* len);
// Declares the host program's path (a host that plays "nrouter" or "nlnotes"); empty undoes it.
void SetHostProgramPath(std::string_view path);

uint32_t ProcessId();
uint32_t ThreadId();

// Installs a handler for a signal (SIGINT, SIGTERM, SIGABRT, SIGFPE, SIGILL, SIGSEGV; the host has no
// SIGBREAK). The handler stays installed after it ran. kErrBadArgument for a signal the platform
// does not offer.
using SignalRoutine = void (*)(int signal);
Status InstallSignalHandler(int signal, SignalRoutine routine);
// Restores the default action for the signal.
Status ResetSignalHandler(int signal);

// Splits a mail address into the part before the domain and the domain: the domain is the text after
// the last '@' (empty when there is none; the leading part is then the whole entry). Each part is cut
// at its capacity (cap - 1 characters) and terminated.
void SplitAddress(std::string_view address, char* local, size_t localCap, char* domain, size_t domainCap);

// A view's collection: the entries of the view (platform/views.h tells what a view shows), behind a
// 16-bit handle.
using CollectionHandle = uint16_t;
// Opens the collection of the view note viewId (a design note of class kNoteClassView) of db.
// kErrNoSuchNote when db holds no such view.
Status CollectionOpen(DbHandle db, NoteId viewId, CollectionHandle* collection);
// Reads up to maxIds note ids from where the last read stopped; *more says whether entries follow.
Status CollectionReadIds(CollectionHandle collection, size_t maxIds, std::vector<NoteId>* ids, bool* more);
Status CollectionClose(CollectionHandle collection);

}  // namespace plat
