// File names that come from outside, above all the names a sender gives a message's attachments:
// made plain names that show what they are (no character that reorders, hides or fakes a part of the
// name), that a file system takes whole (at most 255 UTF-8 bytes, cut at a character with the
// extension kept), told apart from the names a note already holds without a search per name, and
// written on a terminal only escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/notesdb.h"
#include "store/hostapi.h"

// The most bytes of a file name the file systems we write to take.
inline constexpr size_t kDiskFileNameMax = 255;

// What stands in for every character a received file name may not keep.
inline constexpr char kFileNameStandIn = '_';

// A name from outside (UTF-8) as a plain file name in UTF-8: the last segment of a path; each
// control character (C0, DEL, C1), each character that reorders or hides text (the bidirectional
// embeddings, overrides, isolates and marks, the zero-width and other invisible format characters),
// each character drawn like a slash ("／", "∕", "⁄", ...), each of : * ? " < > | and each byte that is
// not UTF-8 replaced by kFileNameStandIn; a '-' or '.' at the start (an option, a hidden file)
// replaced too; blanks trimmed at both ends and dots at the end. Empty when nothing is left or the
// name was only dots.
std::string CleanReceivedFileName(std::string_view name);

// The name (UTF-8) cut to at most `limit` bytes at a character boundary, the extension (from the last
// '.', when it is at most a quarter of the limit) kept whole behind the cut stem. When the extension
// is longer, the cut name keeps no '.' (each becomes kFileNameStandIn): no dot inside the name shows
// as its extension.
std::string FitFileName(std::string_view name, size_t limit);

// The name (UTF-8) as a note stores it (LMBCS) in at most `lmbcsLimit` bytes whose UTF-8 form takes at
// most kDiskFileNameMax bytes as well (the file written of it is the same characters as the name in
// the note): the stem cut at a character, the extension (from the last '.') kept whole. Empty when a
// cut cannot keep the extension: it takes more than a quarter of either room, or not one character of
// the stem fits beside it; the caller then names the file otherwise.
std::string StoredFileName(std::string_view name, size_t lmbcsLimit);

// A name as a note stores it (LMBCS), made the name of a file on this machine: NUL and what follows
// it dropped, converted to UTF-8, cleaned as CleanReceivedFileName cleans it and fitted to
// kDiskFileNameMax.
std::string DiskFileNameOf(std::string_view lmbcsName);

// The UTF-8 name as it may go on a terminal: every control character (C0, DEL, C1), every
// bidirectional or invisible format character and every byte that is not UTF-8 as "\xHH" (a byte)
// or "\u{HHHH}" (a character); a backslash as "\\".
std::string EscapedForTerminal(std::string_view name);

// The names a note's attachments take (stored names, compared as attachments are found: ASCII
// letters without case), read once; each name given out joins them. A name given out is the one
// asked for when free, else the first free "Att<n><extension>" counting on from where the last such
// name for that extension stopped, so that any number of attachments of one name costs a look-up
// each.
class AttachmentNameSet {
 public:
  // Reads the names the note's attachments hold; the walk's failing status.
  RTStatus Load(plat::NoteHandle note);

  // A stored name no attachment of the note has, taken at once: `name` when free, else the next free
  // "Att<n>" with `extension`.
  std::string Take(std::string_view name, std::string_view extension);

  // True when an attachment of the note already has the name.
  bool Holds(std::string_view name) const;

  // Keeps a name from being given out, as if an attachment had it (one that will be attached later).
  void Reserve(std::string_view name);

  // Gives out a name that only Reserve kept, for one file alone (no attachment of the note has it, and
  // no other file asked for it), to that file, which is attached now by another way: true, and the
  // name is held from now on as any other. False otherwise.
  bool TakeReserved(std::string_view name);

 private:
  std::unordered_set<std::string> taken_;                  // lowered
  // Lowered names taken_ holds by Reserve alone: how many times each was reserved.
  std::unordered_map<std::string, unsigned long> reservedOnly_;
  std::unordered_map<std::string, unsigned long> next_;    // lowered extension: the next number to try
};
