// Files that a conversion writes for others to read: detached attachments, pictures beside a page,
// temporary exchange files. Each is created exclusively, never through a symbolic link, readable by
// its owner only, and under a name of its own when the wanted one is taken, so that two conversions
// never overwrite each other's files and a link planted under an expected name is never followed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

// How many other names CreateFileExclusive tries ("name-1.ext", "name-2.ext", ...) before it gives up.
inline constexpr int kExclusiveNameTries = 1000;

// What CreateFileExclusive does when the name is taken: create the next free of "stem-1.ext",
// "stem-2.ext", ... instead, or fail with EEXIST (for a caller whose names follow a scheme of their
// own, which then tries its next name).
enum class TakenName { Renumber, Fail };

// Creates the file `name` in `folder` (made, mode 0700, with its missing parents when absent) with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, opened for binary writing; a name that is taken as `taken`
// says. `name` must be a plain file name: one holding '/', a NUL, or being "", "." or ".." is refused.
// Answers the open stream and sets *path (the full path) and *chosen (the name created), or answers
// nullptr with errno set and nothing created.
std::FILE* CreateFileExclusive(std::string_view folder, std::string_view name, std::string* path,
                               std::string* chosen = nullptr, TakenName taken = TakenName::Renumber);

// Makes a new, empty folder `stem`, or "stem-1", "stem-2", ... when that is taken, inside `parent`
// (mode 0700, never reusing an existing one). Answers true and sets *path; false with errno set.
bool CreateFreshFolder(std::string_view parent, std::string_view stem, std::string* path);

// Creates `path` and its missing parents with mode 0700; an existing folder is fine. False with errno.
bool CreateFolderPath(std::string_view path);

}  // namespace plat
