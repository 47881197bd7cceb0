// Settings of the host (the notes.ini file): KEY=value lines, keys compared without regard to case.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/status.h"

namespace plat {

// Replaces the settings with those of a notes.ini-style file; false when the file cannot be read
// (the settings are then left empty).
bool SettingsLoadFile(const char* path);
// Test and host helpers: set, remove and clear values in memory.
void SettingsSet(std::string_view key, std::string_view value);
void SettingsRemove(std::string_view key);
void SettingsClear();

// Reads a setting as text into buf (cut at cap-1 bytes, NUL-terminated). Returns true when the key is
// present, even with an empty value; false when absent (buf is then set to the empty text when cap > 0).
bool SettingText(const char* key, char* buf, size_t cap);
// Reads a setting as a number: its leading decimal integer, 0 when the key is absent or not a number.
long SettingNumber(const char* key);

// The host's data directory, where relative database and file names are found: the "Directory"
// setting when present and not empty, else the process's current directory; written without a
// trailing '/' (the root stays "/"). kErrBufferTooSmall when it and its NUL do not fit in cap (an empty
// text is written), kErrFileIo when the current directory cannot be read. *len (may be null) gets its
// length.
Status GetDataDirectory(char* buf, size_t cap, size_t* len);

}  // namespace plat
