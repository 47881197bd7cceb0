/*
 * Keeps the current user's name, converts hierarchical names between their written forms, and
 * finds or adds person documents in an address book database. The name functions and the look-up
 * share one way of splitting at slashes and dropping keys, so a change there alters both
 * formatting and matching. Results leave through two copy helpers: one refuses a text that does
 * not fit, the other cuts it at a character boundary. The user name is the state held here,
 * guarded by its own mutex; address books are opened and closed within each call.
 */
#include "platform/directory.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lmbcs.h"
#include "platform/notesdb.h"

namespace plat {
namespace {

struct UserNameState {
  std::mutex lock;
  std::string name;
  bool set = false;
};

// A function-local static is built on first use, so the name can be set even while other globals
// are still being initialised.
UserNameState& UserName() {
  static UserNameState state;
  return state;
}

// Writes text into buf whole; kErrBufferTooSmall (an empty text) when it does not fit with its NUL.
Status CopyWhole(std::string_view text, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return kErrBufferTooSmall;
  if (text.size() + 1 > cap) {
    buf[0] = '\0';
    return kErrBufferTooSmall;
  }
  if (!text.empty()) std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  if (len != nullptr) *len = text.size();
  return kOK;
}

// Writes as many whole characters of text as fit before the NUL.
void CopyCut(std::string_view text, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || cap == 0) return;
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = LmbcsCharLength(reinterpret_cast<const uint8_t*>(text.data()) + n, text.size() - n);
    // Stops at a character that would need the NUL's byte, or at a length of 0, which would
    // otherwise loop for ever. With cap 5, "abcdef" gives "abcd".
    if (step == 0 || n + step > cap - 1) break;
    n += step;
  }
  if (n != 0) std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  if (len != nullptr) *len = n;
}

// Gives at least one component, and keeps empty ones: "a//b" yields "a", "" and "b". The views
// point into the name passed in, which must outlive them.
std::vector<std::string_view> SplitComponents(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The component without a leading "key=" (a key is letters only).
std::string_view WithoutKey(std::string_view component) {
  // "CN=Ann" gives "Ann", while "=x" and "A1=x" come back whole. Callers compare sizes before and
  // after to learn whether a key was there.
  const size_t eq = component.find('=');
  if (eq == std::string_view::npos || eq == 0) return component;
  for (size_t i = 0; i < eq; ++i) {
    const char c = component[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return component;
  }
  return component.substr(eq + 1);
}

std::string Abbreviated(std::string_view name) {
  std::string out;
  bool first = true;
  for (std::string_view part : SplitComponents(name)) {
    if (!first) out += '/';
    first = false;
    out.append(WithoutKey(part));
  }
  return out;
}

// The second comparison drops the keys from both sides, so "CN=Ann Lee/O=Acme" equals "ann
// lee/acme". It also means that names differing only in their keys match.
bool SameName(std::string_view a, std::string_view b) {
  if (LmbcsTextEqual(a, b, kCompareCaseInsensitive)) return true;
  return LmbcsTextEqual(Abbreviated(a), Abbreviated(b), kCompareCaseInsensitive);
}

// The entries of a text or text-list item (none for a missing item or another type).
std::vector<std::string> TextEntries(NoteHandle note, std::string_view name) {
  std::vector<std::string> entries;
  ItemInfo info{};
  if (ItemInfoFirst(note, name, &info) != kOK) return entries;
  const uint8_t* value = LockValue(info.Value);
  if (value == nullptr) return entries;
  std::vector<std::string_view> views;
  // The entries are copied into strings here because the views refer to the locked value and must
  // not be used once it is unlocked.
  if (TextValueEntries(value, info.ValueLength, &views) == kOK) entries.assign(views.begin(), views.end());
  UnlockValue(info.Value);
  return entries;
}

bool IsPerson(NoteHandle note) {
  for (const std::string& form : TextEntries(note, "Form"))
    if (LmbcsTextEqual(form, "Person", kCompareCaseInsensitive)) return true;
  return false;
}

bool HasName(NoteHandle note, std::string_view name) {
  // Empty entries are skipped, so a blank field never matches.
  for (const char* field : {"FullName", "ShortName"})
    for (const std::string& entry : TextEntries(note, field))
      if (!entry.empty() && SameName(entry, name)) return true;
  return false;
}

Status OpenDirectory(std::string_view server, DbHandle* db) {
  char path[kMaxPath + 1];
  if (const Status st = NetPathConstruct(server, kDirectoryPath, path, sizeof path)) return st;
  return DbOpen(path, db);
}

}  // namespace

Status SetCurrentUserName(std::string_view name) {
  if (name.size() > kMaxUserName) return kErrBadArgument;
  UserNameState& state = UserName();
  std::lock_guard<std::mutex> guard(state.lock);
  state.name.assign(name);
  // The flag, not the text, decides whether a name exists: an empty one turns it off and reading
  // then gives kErrNotFound.
  state.set = !name.empty();
  return kOK;
}

Status GetCurrentUserName(char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  UserNameState& state = UserName();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.set) {
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrNotFound;
  }
  // The lock is still held here, so the name cannot change while it is being copied.
  return CopyWhole(state.name, buf, cap, len);
}

Status NameCanonicalize(std::string_view name, char* buf, size_t cap, size_t* len) {
  if (name.empty()) {
    if (len != nullptr) *len = 0;
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrBadArgument;
  }
  const std::vector<std::string_view> parts = SplitComponents(name);
  bool hasKeys = false;
  // One keyed component is enough to leave the whole name untouched; a partly keyed name is not
  // completed.
  for (std::string_view part : parts)
    if (WithoutKey(part).size() != part.size()) hasKeys = true;
  if (hasKeys || parts.size() == 1) return CopyWhole(name, buf, cap, len);

  const size_t n = parts.size();
  // Three components are needed so that an organisation stands before the country. "Ann/US"
  // becomes "CN=Ann/O=US", but "Ann/Acme/US" becomes "CN=Ann/O=Acme/C=US".
  const bool country = n >= 3 && parts[n - 1].size() == 2;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) out += '/';
    if (i == 0)
      out += "CN=";
    else if (i == n - 1)
      out += country ? "C=" : "O=";
    else if (country && i == n - 2)
      out += "O=";
    else
      out += "OU=";
    out.append(parts[i]);
  }
  return CopyWhole(out, buf, cap, len);
}

Status NameAbbreviate(std::string_view name, char* buf, size_t cap, size_t* len) {
  if (name.empty()) {
    if (len != nullptr) *len = 0;
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrBadArgument;
  }
  return CopyWhole(Abbreviated(name), buf, cap, len);
}

Status NameCommonPart(std::string_view name, char* buf, size_t cap, size_t* len) {
  const auto refuse = [&] {
    if (len != nullptr) *len = 0;
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return kErrBadArgument;
  };
  if (name.empty()) return refuse();
  const std::vector<std::string_view> parts = SplitComponents(name);
  // Checked before the two forms part ways, so "Ann//Acme" is refused whether or not it has keys.
  for (std::string_view part : parts)
    if (part.empty()) return refuse();
  if (name.find('=') == std::string_view::npos) {
    CopyCut(parts.front(), buf, cap, len);
    return kOK;
  }
  std::string_view common;
  bool found = false;
  // The loop goes on after the common name is found, because a malformed later component must
  // still refuse the name: "CN=Ann/Acme" fails on its second part.
  for (std::string_view part : parts) {
    const std::string_view value = WithoutKey(part);
    if (value.size() == part.size() || value.empty()) return refuse();
    // The extra 1 is the equals sign: "CN=Ann" is 6 bytes, less 3 for the value and 1, leaving a
    // key of 2.
    const std::string_view key = part.substr(0, part.size() - value.size() - 1);
    // The key matches in either case, and the first such component wins over later ones.
    if (!found && key.size() == 2 && (key[0] == 'C' || key[0] == 'c') && (key[1] == 'N' || key[1] == 'n')) {
      common = value;
      found = true;
    }
  }
  if (!found) return refuse();
  CopyCut(common, buf, cap, len);
  return kOK;
}

Status DirectoryLookup(std::string_view server, std::string_view view, std::string_view name,
                       std::string_view item, char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf != nullptr && cap > 0) buf[0] = '\0';
  if (view.empty() || name.empty() || item.empty() || buf == nullptr || cap == 0) return kErrBadArgument;
  DbHandle db = 0;
  if (const Status st = OpenDirectory(server, &db)) return st;
  std::vector<NoteId> ids;
  Status result = DbNoteIds(db, kNoteClassDocument, &ids);
  // Not-found becomes the starting result only if the listing worked, so a listing error is not
  // hidden by it.
  if (result == kOK) result = kErrNotFound;
  for (NoteId id : ids) {
    NoteHandle note = 0;
    if (NoteOpen(db, id, 0, &note) != kOK) continue;
    // The form is tested first, which spares other documents the name comparison.
    const bool match = IsPerson(note) && HasName(note, name);
    if (match) {
      const std::vector<std::string> entries = TextEntries(note, item);
      if (!entries.empty()) {
        CopyCut(entries.front(), buf, cap, len);
        result = kOK;
      } else {
        // No text entries came back, so the item is missing or of another type; this call's status
        // then becomes the result.
        result = ItemToText(note, item, ',', buf, cap, len);
      }
    }
    NoteClose(note);
    // The first person with the name ends the search even when the item could not be read; later
    // namesakes are not tried.
    if (match) break;
  }
  DbClose(db);
  return result;
}

Status DirectoryAddPerson(std::string_view server, std::initializer_list<std::string_view> fullNames,
                          std::string_view shortName, std::string_view internetAddress) {
  char path[kMaxPath + 1];
  if (const Status st = NetPathConstruct(server, kDirectoryPath, path, sizeof path)) return st;
  // An existing book is kept and added to; it is created only when absent.
  if (!DbExists(path)) {
    if (const Status st = DbCreate(path, "Directory")) return st;
  }
  DbHandle db = 0;
  if (const Status st = DbOpen(path, &db)) return st;
  NoteHandle note = 0;
  Status st = NoteCreate(db, &note);
  // Each step runs only if the one before succeeded, so a half-filled person is closed without
  // being saved, and the first error is returned after both handles are closed.
  if (st == kOK) {
    st = ItemSetText(note, "Form", "Person");
    if (st == kOK) {
      std::vector<std::string_view> names(fullNames);
      st = ItemSetTextList(note, "FullName", names);
    }
    if (st == kOK && !shortName.empty()) st = ItemSetText(note, "ShortName", shortName);
    if (st == kOK && !internetAddress.empty()) st = ItemSetText(note, "InternetAddress", internetAddress);
    if (st == kOK) st = NoteUpdate(note, kUpdateForce);
    NoteClose(note);
  }
  DbClose(db);
  return st;
}

// A default view is empty, which is how the setter is told to clear the name.
void ResetDirectory() { SetCurrentUserName({}); }

}  // namespace plat
