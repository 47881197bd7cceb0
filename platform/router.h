// The mail router of the stand-in host: it loads add-in modules as the server does (the module's
// constructors and destructors are its process attach and detach), calls their start-up entry once
// before any event, deposits messages into the mail box around the extension manager's events, and
// unloads the modules at the end.
#pragma once

#include <cstdint>

#include "platform/extmgr.h"
#include "platform/notesdb.h"
#include "platform/status.h"

namespace plat {

using AddinHandle = uint32_t;

// The start-up entry every add-in exports with C linkage.
constexpr const char* kAddinEntryName = "MainEntryPoint";
using AddinEntry = uint16_t (*)();

// The router's mail box.
constexpr const char* kMailBoxPath = "mail.box";
// Update flags of a deposit.
constexpr uint16_t kDepositFlags = 0;

// Loads the module at path and calls its start-up entry; *entryStatus (may be null) gets what the
// entry answered. kErrFileIo when the module cannot be loaded, kErrNotFound when it has no entry
// (the module is unloaded again).
Status RouterLoadAddin(const char* path, AddinHandle* addin, Status* entryStatus);
// The loader's text for the last failed load (empty when none).
const char* RouterLoadError();
// Unloads the module; kErrBadHandle for a handle that names nothing.
Status RouterUnloadAddin(AddinHandle addin);

// Deposits the note into the mail box: event 164 before [note, update flags]; when every handler
// lets it go on, the note is saved and event 164 after is raised. The handlers' status when one
// stopped the deposit, else the status of the save.
Status RouterDeposit(NoteHandle note, uint16_t updateFlags);
// Sends the note: event 83 before [note, 0, send flags, address of the modified flag]; when every
// handler lets it go on, the deposit. *modified (may be null) says whether a handler changed the note.
Status RouterMailSend(NoteHandle note, uint16_t sendFlags, bool* modified);
// Whether the router keeps the message in the box: its "RoutingState" is "HOLD".
bool RouterHolds(NoteHandle note);

}  // namespace plat
