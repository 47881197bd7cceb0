// Loadable modules: the editor's import and export filters (and any other plug-in the engine is told
// about) are shared objects that the host loads by name, calls through one entry point and releases.
//
// A module name is never taken from a document or a caller's argument: the engine reads it from the
// settings (notes.ini). A name that holds '/' is a path and is loaded as it stands; any other name N
// is the library "libN.so", found by the system loader's own search (the program's run path,
// LD_LIBRARY_PATH, the system folders), never in the current folder.
//
// Handles are 32-bit ids that are never reused, like the other handles of the stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace plat {

using ModuleHandle = uint32_t;

// The context record an editor filter receives: the name of the .CD file (in: the file the engine
// wrote or the name it proposes; out: the file the filter wrote), NUL-terminated inside the field,
// then a word of flags.
constexpr size_t kFilterFileNameSize = 100;
constexpr uint32_t kFilterContextFlags = 0x0A000001;
struct FilterContext {
  char FileName[kFilterFileNameSize];
  uint32_t Flags;
};
static_assert(sizeof(FilterContext) == 104, "the filter context is 104 bytes");

// The function code of a conversion call.
constexpr uint16_t kFilterConvert = 3;

// The entry point every filter module exports under kFilterEntryName, with C linkage:
// entry(context, function, module, filterText, path) gives 0 or the module's own status.
using FilterEntryFn = uint16_t (*)(FilterContext* context, uint16_t function, ModuleHandle module,
                                   const char* filterText, const char* path);
// Optional, under kFilterStatusTextName: the module's own text for a status it returned, written
// NUL-terminated into buffer (at most capacity - 1 characters); returns its length, 0 for a status
// the module has no text for.
using FilterStatusTextFn = size_t (*)(uint16_t status, char* buffer, size_t capacity);

constexpr const char* kFilterEntryName = "TavloFilterEntry";
constexpr const char* kFilterStatusTextName = "TavloFilterStatusText";

// Loads the module and finds its entry point. kErrNotFound (1028) for an empty name, a module that
// cannot be loaded or one without the entry (nothing stays loaded); kErrBadArgument without a place
// for the results; kErrNoMemory when no handle can be given.
Status ModuleLoad(const char* name, ModuleHandle* module, FilterEntryFn* entry);

// A procedure of a loaded module by its name; null when the module or the name is unknown.
void* ModuleProcedure(ModuleHandle module, const char* name);

// The text for a status a module returned: the module's own text when it has one, else the
// platform's (StatusText). Written NUL-terminated into buf; returns its length.
size_t ModuleStatusText(ModuleHandle module, Status status, char* buf, size_t cap);

// Releases a loaded module; kErrBadHandle for a handle that names no loaded module.
Status ModuleFree(ModuleHandle module);

// Modules loaded now (tests check that every load is released).
size_t LoadedModuleCount();

}  // namespace plat
