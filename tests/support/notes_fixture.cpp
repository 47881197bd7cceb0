/*
 * Gives a test its own database and builds notes and items in it through the platform calls.
 * NotesDb owns the database from constructor to destructor; AddDocument creates a note, hands it
 * to the filler, saves it and closes it, and AddDesignNote wraps that same path. The item helpers
 * work on an open note, several of them through AddRaw, and ItemValue reads stored bytes back.
 */
#include "support/notes_fixture.h"

#include <fstream>
#include <iterator>

#include "platform/bytes.h"
#include "support/records_fixture.h"

namespace testsupport {

NotesDb::NotesDb(std::string path, std::string title) : path_(std::move(path)) {
  // Removes a database left at this path, so creation starts fresh. If creating fails, handle_
  // keeps its initial 0.
  plat::DbDelete(path_);
  if (plat::DbCreate(path_, title) == plat::kOK) plat::DbOpen(path_, &handle_);
}

NotesDb::~NotesDb() {
  // A test may have closed the handle itself, hence the check; closing comes before the delete.
  if (plat::DbIsOpen(handle_)) plat::DbClose(handle_);
  plat::DbDelete(path_);
}

plat::NoteId NotesDb::AddDocument(const NoteFiller& fill) {
  plat::NoteHandle note = 0;
  if (plat::NoteCreate(handle_, &note) != plat::kOK) return 0;
  // The filler runs before the update, so the items it adds are part of the saved note.
  if (fill) fill(note);
  plat::NoteId id = 0;
  if (plat::NoteUpdate(note, plat::kUpdateForce) != plat::kOK || plat::NoteGetId(note, &id) != plat::kOK) id = 0;
  plat::NoteClose(note);
  return id;
}

plat::NoteId NotesDb::AddDesignNote(std::string_view title, uint16_t noteClass, std::string_view flags,
                                    const NoteFiller& fill) {
  // The lambda captures by reference, which holds because AddDocument calls it before returning.
  // Class, title and flags are set first, so the caller's filler sees them and can change them.
  return AddDocument([&](plat::NoteHandle note) {
    plat::NoteSetClass(note, noteClass);
    plat::ItemSetText(note, plat::kTitleItemName, title);
    if (!flags.empty()) plat::ItemSetText(note, plat::kFlagsItemName, flags);
    if (fill) fill(note);
  });
}

plat::NoteHandle NotesDb::Open(plat::NoteId id) const {
  plat::NoteHandle note = 0;
  return plat::NoteOpen(handle_, id, 0, &note) == plat::kOK ? note : 0;
}

plat::Status AddText(plat::NoteHandle note, std::string_view name, std::string_view text) {
  return plat::ItemAppend(note, plat::kItemSummary, name, plat::kTypeText, text.data(),
                          static_cast<uint32_t>(text.size()));
}

plat::Status AddTextList(plat::NoteHandle note, std::string_view name, std::initializer_list<std::string_view> entries) {
  // Layout: a 16-bit count, one 16-bit length per entry, then the texts without separators. "ab"
  // and "c" give count 2, lengths 2 and 1, then "abc": 9 bytes. The text is appended behind the
  // space reserved here.
  std::vector<uint8_t> data(2 + 2 * entries.size());
  plat::PutU16(data.data(), static_cast<uint16_t>(entries.size()));
  size_t i = 0;
  for (auto e : entries) {
    plat::PutU16(data.data() + 2 + 2 * i++, static_cast<uint16_t>(e.size()));
    data.insert(data.end(), e.begin(), e.end());
  }
  return AddRaw(note, name, plat::kTypeTextList, data, plat::kItemSummary);
}

plat::Status AddNumber(plat::NoteHandle note, std::string_view name, double number) {
  return plat::ItemSetNumber(note, name, number);
}

plat::Status AddTime(plat::NoteHandle note, std::string_view name, const plat::TimeDate& time) {
  return plat::ItemSetTime(note, name, time);
}

plat::Status AddRichText(plat::NoteHandle note, std::string_view name, const std::vector<uint8_t>& records) {
  return AddRaw(note, name, plat::kTypeRichText, records);
}

plat::Status AddRaw(plat::NoteHandle note, std::string_view name, uint16_t dataType, const std::vector<uint8_t>& data,
                    uint16_t flags) {
  return plat::ItemAppend(note, flags, name, dataType, data.data(), static_cast<uint32_t>(data.size()));
}

plat::Status AddAttachment(plat::NoteHandle note, std::string_view storedName, std::string_view bytes,
                           const plat::TimeDate& created, const plat::TimeDate& modified) {
  return plat::AttachBytes(note, storedName, bytes.data(), static_cast<uint32_t>(bytes.size()), created, modified);
}

plat::Status AddFileItem(plat::NoteHandle note, const plat::FileObject& file, std::string_view nameBytes) {
  std::vector<uint8_t> data(plat::kFileObjectSize);
  plat::WriteFileObject(file, data.data(), data.size());
  // The name bytes follow the fixed-size object unchanged and are not checked against the lengths
  // in it, which lets a test make the two disagree.
  data.insert(data.end(), nameBytes.begin(), nameBytes.end());
  return AddRaw(note, plat::kFileItemName, plat::kTypeObject, data, plat::kItemFlagsAttachment);
}

std::vector<uint8_t> TextRecord(std::string_view text) { return Records().Text(text, FontId{0, 0, 0, 0}).Bytes(); }

std::vector<uint8_t> ParagraphRecord() { return Records().Par().Bytes(); }

std::vector<uint8_t> ItemValue(plat::NoteHandle note, std::string_view name, int instance) {
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, name, &info);
  // Instances count from 0: instance 2 steps forward twice from the first item. A failed step ends
  // the loop, and the result is empty.
  for (int i = 0; i < instance && st == plat::kOK; ++i) st = plat::ItemInfoNext(note, info.Item, name, &info);
  if (st != plat::kOK) return {};
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) return {};
  // Copied while the value is locked, so the returned bytes do not depend on the pointer after the
  // unlock.
  std::vector<uint8_t> out(value, value + info.ValueLength);
  plat::UnlockValue(info.Value);
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
