// The message filters: an Internet recipient, a qualifying note and database, and the probe that asks
// whether the document is being edited.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "addin/addin.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/log.h"
#include "platform/nocase.h"
#include "platform/process.h"

namespace {

// Answers three yes-or-no questions about a note and keeps no state between calls.
// HasInternetRecipient copies the entries of these three items out of the note and, unless its
// mode settles the matter sooner, tests how each entry's domain ends. PassesDatabaseFilter
// combines the note's class, the database path and the form. ProbeDocBeingEdited evaluates a
// formula against the note and frees the handles it gets on the way.
constexpr const char* kRecipientItems[] = {"EnterSendTo", "EnterCopyTo", "EnterBlindCopyTo"};
// The whole domain is kept: a domain cut short would lose the label the test reads.
constexpr size_t kDomainMax = 255;

// A two-character ending passes whatever it is, as in "a.de"; longer ones must stand in the lists
// below. The least length of four also keeps the index n - 3 inside the text.
bool IsTopLevelDomain(const char* domain) {
  const size_t n = std::strlen(domain);
  if (n < 4 || std::strchr(domain, '.') == nullptr) return false;
  if (domain[n - 3] == '.') return true;
  // For "a.com" n is 5, so the dot is looked for at index 1 and the last three characters are
  // compared.
  if (n > 4 && domain[n - 4] == '.') {
    for (const char* tld : {"com", "net", "org", "gov", "mil", "biz"})
      if (plat::EqualNoCase(std::string_view(domain + n - 3, 3), tld)) return true;
  }
  if (n > 5 && domain[n - 5] == '.') {
    for (const char* tld : {"info", "mobi"})
      if (plat::EqualNoCase(std::string_view(domain + n - 4, 4), tld)) return true;
  }
  return false;
}

// The entries of a text or text-list item, each cut at 255 characters; none when it is missing.
std::vector<std::string> ItemEntries(plat::NoteHandle note, const char* name) {
  std::vector<std::string> out;
  plat::ItemInfo info{};
  if (plat::ItemInfoFirst(note, name, &info) != plat::kOK) return out;
  const plat::LockedValue value(info.Value);
  if (value.Data() == nullptr) return out;
  std::vector<std::string_view> entries;
  // The parsed entries are views, so they are copied into strings while value is still in scope. A
  // value that cannot be parsed gives an empty list, just like a missing item.
  if (plat::TextValueEntries(value.Data(), info.ValueLength, &entries) == plat::kOK)
    for (std::string_view e : entries) out.emplace_back(e.substr(0, 255));
  return out;
}

}  // namespace

int HasInternetRecipient(plat::NoteHandle note, uint16_t mode, uint32_t /*processFlag*/) {
  if (mode == 0) return 1;
  for (const char* item : kRecipientItems) {
    for (const std::string& entry : ItemEntries(note, item)) {
      if (entry.empty()) continue;
      // Mode 2 takes an '@' and a '.' anywhere in the entry, so "a.b@corp" is enough; an entry
      // without both still gets the domain test.
      if (mode == 2 && entry.find('@') != std::string::npos && entry.find('.') != std::string::npos) return 1;
      char local[257];
      char domain[kDomainMax + 1];
      plat::SplitAddress(entry, local, sizeof local, domain, sizeof domain);
      size_t n = std::strlen(domain);
      // A closing quote or bracket would move the dot away from where IsTopLevelDomain looks:
      // "example.com>" shrinks from 12 characters to 11, which puts the dot at n - 4.
      while (n > 3 && (domain[n - 1] == '>' || domain[n - 1] == ' ' || domain[n - 1] == '"' || domain[n - 1] == '\''))
        domain[--n] = '\0';
      if (IsTopLevelDomain(domain)) return 1;
    }
  }
  return 0;
}

int PassesDatabaseFilter(plat::DbHandle db, plat::NoteHandle note, const char* processText, int requireBox,
                         uint32_t serverSide) {
  if (db == 0 || note == 0) return 0;
  uint16_t noteClass = 0;
  if (plat::NoteGetClass(note, &noteClass) != plat::kOK || noteClass != plat::kNoteClassDocument) return 0;
  char path[plat::kMaxPath + 1];
  size_t len = 0;
  if (plat::DbGetPath(db, path, sizeof path, &len) != plat::kOK || path[0] == '~') return 0;
  const bool endsInBox = len >= 4 && plat::EqualNoCase(std::string_view(path + len - 4, 4), ".box");
  if (requireBox != 0 && serverSide == 0 && !endsInBox) return 0;
  // Comparing six characters lets the process text carry a suffix, as in "Server:Create", and
  // still count as a server process.
  if (requireBox == 0 && serverSide != 0 && processText != nullptr && std::strncmp(processText, "Server", 6) == 0 &&
      len >= 4 && endsInBox)
    return 0;
  char form[64];
  size_t formLength = 0;
  if (plat::ItemToText(note, "Form", ',', form, sizeof form, &formLength) != plat::kOK || formLength == 0) return 0;
  for (const char* accepted : {"Memo", "Reply", "SimplifiedReply"})
    if (plat::EqualNoCase(form, accepted)) return 1;
  return 0;
}

int ProbeDocBeingEdited(plat::NoteHandle note) {
  static constexpr char kFormula[] = "@IsDocBeingModified";
  plat::MemHandle compiled = 0;
  uint16_t length = 0;
  const plat::Status st = plat::FormulaCompile(kFormula, sizeof kFormula - 1, &compiled, &length);
  if (st != plat::kOK) {
    plat::LogWrite(st, "%s: Unable to compile @IsDocBeingModified formula", kProductText);
    return 0;
  }
  // The vector starts as zeros, so a failed lock leaves formula[0] at 0 and the test below returns
  // 1 without evaluating anything.
  std::vector<uint8_t> formula(length);
  if (void* p = plat::MemLock(plat::MemFamily::Block, compiled)) {
    std::memcpy(formula.data(), p, length);
    plat::MemUnlock(plat::MemFamily::Block, compiled);
  }
  plat::MemFree(plat::MemFamily::Block, compiled);
  if (formula.empty() || formula[0] == 0) return 1;

  // This answer stands when the evaluation fails or its result is neither of the two number types.
  int answer = 1;
  plat::ComputeHandle compute = 0;
  if (plat::ComputeStart(formula.data(), formula.size(), &compute) != plat::kOK) return 1;
  plat::MemHandle result = 0;
  uint32_t resultLength = 0;
  if (plat::ComputeEvaluate(compute, note, &result, &resultLength) == plat::kOK) {
    if (const auto* value = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, result))) {
      const uint16_t type = static_cast<uint16_t>(value[0] | (value[1] << 8));
      double number = 0;
      // Two type bytes and an eight-byte double make 10; memcpy is used since value + 2 need not
      // be aligned for a double. The range form reads at offset 6, hence 14.
      if (type == plat::kTypeNumber && resultLength >= 10) {
        std::memcpy(&number, value + 2, sizeof number);
        answer = number != 0 ? 1 : 0;
      } else if (type == plat::kTypeNumberRange && resultLength >= 14) {
        std::memcpy(&number, value + 6, sizeof number);
        answer = number != 0 ? 1 : 0;
      }
      plat::MemUnlock(plat::MemFamily::Block, result);
    }
    plat::MemFree(plat::MemFamily::Block, result);
  }
  plat::ComputeStop(compute);
  return answer;
}
