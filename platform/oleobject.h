// OLE objects as the stand-in keeps them: an opaque named blob and its information record. The
// stand-in knows nothing of OLE itself (no storages, no servers, no verbs); it keeps what the rich
// text refers to by name, so that a copy can carry an object to another note and a clean-up can
// delete it.
//
// An object of name N is two things in a note: the object's bytes, an attachment ("$FILE") stored
// under N, and one "$OLEOBJINFO" item (data type 1) whose value is the object information record in
// on-disk form: signature 0xFFC1, length, the object-name length WORD at 4, the description length
// WORD at 6, the 16-byte object class at 12, the clipboard format WORD at 30, the flags DWORD at 32,
// then after the 48-byte fixed part the object name and the description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/notesdb.h"
#include "platform/status.h"

namespace plat {

constexpr std::string_view kOleInfoItemName = "$OLEOBJINFO";
constexpr uint16_t kSigOleObjectInfo = 0xFFC1;
constexpr size_t kOleInfoFixedSize = 48;
constexpr size_t kOleClassSize = 16;

// Flag bits of the information record that travel with a copy.
constexpr uint32_t kOleFlagScripted = 0x0001;
constexpr uint32_t kOleFlagRunReadOnly = 0x0004;

struct OleObjectInfo {
  std::string Name;
  std::string Description;
  uint8_t ObjectClass[kOleClassSize] = {};
  uint16_t ClipboardFormat = 0;
  uint32_t Flags = 0;
};

// The information of the object whose name equals name exactly (case counts, as in the records that
// name it), from the note's "$OLEOBJINFO" items in order; malformed values are passed over.
// kErrNoSuchItem when no item describes the object.
Status OleObjectFindInfo(NoteHandle note, std::string_view name, OleObjectInfo* info);

// Writes the bytes of the object to a file at path (created or replaced). kErrNoSuchItem when the
// note holds no object of the name; kErrFileIo when the file cannot be written.
Status OleObjectWriteToFile(NoteHandle note, std::string_view name, const char* path);

// Attaches the file at path as the object info.Name, with its information record, in the note: both
// or neither. itemName: the rich-text item that shows it (kept by the host, not used by the stand-in).
// kErrBadArgument for an empty name or texts too long for the record; kErrFileIo for an unreadable file.
Status OleObjectAttachFromFile(NoteHandle note, const char* path, const OleObjectInfo& info,
                               std::string_view itemName);

// Deletes the object of the name (its bytes and its information record). kErrNoSuchItem when the note
// holds neither.
Status OleObjectDelete(NoteHandle note, std::string_view name);

}  // namespace plat
