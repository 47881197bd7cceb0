// Fixture kit for the stand-in's databases: a fresh database per test, documents and design notes,
// items of each type and "$FILE" attachments.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesdb.h"

namespace testsupport {

using NoteFiller = std::function<void(plat::NoteHandle)>;

// A database created and opened for one test; the destructor closes the handle (when still open)
// and removes the database.
class NotesDb {
 public:
  explicit NotesDb(std::string path = "fixture/test.nsf", std::string title = "Fixture");
  ~NotesDb();
  NotesDb(const NotesDb&) = delete;
  NotesDb& operator=(const NotesDb&) = delete;

  plat::DbHandle Handle() const { return handle_; }
  const std::string& Path() const { return path_; }

  // Creates a document, lets fill add items, saves it and returns its note id (0 on failure).
  plat::NoteId AddDocument(const NoteFiller& fill = {});
  // A design note of the class with "$TITLE" and, when flags is not empty, "$Flags".
  plat::NoteId AddDesignNote(std::string_view title, uint16_t noteClass, std::string_view flags = {},
                             const NoteFiller& fill = {});
  // Opens a note by id (0 when that fails).
  plat::NoteHandle Open(plat::NoteId id) const;

 private:
  std::string path_;
  plat::DbHandle handle_ = 0;
};

// Items on an open note; each returns the platform status.
plat::Status AddText(plat::NoteHandle note, std::string_view name, std::string_view text);
plat::Status AddTextList(plat::NoteHandle note, std::string_view name, std::initializer_list<std::string_view> entries);
plat::Status AddNumber(plat::NoteHandle note, std::string_view name, double number);
plat::Status AddTime(plat::NoteHandle note, std::string_view name, const plat::TimeDate& time);
// One instance of a rich-text item (records given without the data-type word); appended, so
// several calls make several instances.
plat::Status AddRichText(plat::NoteHandle note, std::string_view name, const std::vector<uint8_t>& records);
// An item of any type from its data (without the data-type word).
plat::Status AddRaw(plat::NoteHandle note, std::string_view name, uint16_t dataType, const std::vector<uint8_t>& data,
                    uint16_t flags = 0);
// A "$FILE" attachment from bytes.
plat::Status AddAttachment(plat::NoteHandle note, std::string_view storedName, std::string_view bytes,
                           const plat::TimeDate& created = plat::kNoTime, const plat::TimeDate& modified = plat::kNoTime);
// A "$FILE" item from a file object as given and name bytes as given (for malformed cases).
plat::Status AddFileItem(plat::NoteHandle note, const plat::FileObject& file, std::string_view nameBytes);

// A text record (0xFF85, 8-byte fixed part, font id 0) and a paragraph record (0x0081), odd lengths
// padded with one zero byte.
std::vector<uint8_t> TextRecord(std::string_view text);
std::vector<uint8_t> ParagraphRecord();

// The value (data-type word first) of the instance-th item of the name; empty when there is none.
std::vector<uint8_t> ItemValue(plat::NoteHandle note, std::string_view name, int instance = 0);
// The whole content of a file on disk.
std::string ReadFileBytes(const std::string& path);

}  // namespace testsupport
