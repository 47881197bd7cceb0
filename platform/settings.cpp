/*
 * Holds the host's settings in one map in memory, with keys in upper case so that lookups ignore
 * case. A file load replaces the whole map, while the other calls change or read single keys. Each
 * access takes the table's mutex, and readers copy values out before releasing it. SettingNumber
 * goes through SettingText, whereas GetDataDirectory reads the map directly to avoid a length
 * limit.
 */
#include "platform/settings.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct SettingsTable {
  std::mutex lock;
  std::map<std::string, std::string> values;  // key in upper case
};

SettingsTable& Table() {
  static SettingsTable table;
  return table;
}

}  // namespace

bool SettingsLoadFile(const char* path) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  // Clearing comes before the path is checked, so a failed load leaves no old settings behind.
  t.values.clear();
  if (path == nullptr) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    // Section headings are skipped like comments, so keys of all sections share one space.
    if (l.empty() || l.front() == ';' || l.front() == '[') continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // The key is trimmed on both sides, but the value keeps its leading blanks: "Key = a=b" is
    // stored under "KEY" as " a=b", since only the first '=' divides the line.
    std::string key = Upper(Trim(l.substr(0, eq)));
    // The first occurrence of a key wins, as a reader scanning the file from the top would find it.
    t.values.emplace(std::move(key), std::string(l.substr(eq + 1)));
  }
  return true;
}

void SettingsSet(std::string_view key, std::string_view value) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  // Unlike a repeated key in a file, a later call here replaces the earlier value. The key is not
  // trimmed.
  t.values[Upper(key)] = std::string(value);
}

void SettingsRemove(std::string_view key) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.values.erase(Upper(key));
}

void SettingsClear() {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.values.clear();
}

bool SettingText(const char* key, char* buf, size_t cap) {
  if (buf != nullptr && cap > 0) buf[0] = '\0';
  if (key == nullptr) return false;
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  const auto it = t.values.find(Upper(key));
  if (it == t.values.end()) return false;
  if (buf != nullptr && cap > 0) {
    // With cap 4, the value "abcdef" becomes "abc" and the result is still true, so the caller is
    // not told of the cut.
    const size_t n = it->second.size() < cap - 1 ? it->second.size() : cap - 1;
    std::memcpy(buf, it->second.data(), n);
    buf[n] = '\0';
  }
  return true;
}

long SettingNumber(const char* key) {
  char text[64];
  // SettingText takes the lock itself, so this must not be called with the table locked. Only the
  // first 63 characters count; "12abc" gives 12.
  if (!SettingText(key, text, sizeof text)) return 0;
  return std::strtol(text, nullptr, 10);
}

Status GetDataDirectory(char* buf, size_t cap, size_t* len) {
  if (len != nullptr) *len = 0;
  if (buf != nullptr && cap > 0) buf[0] = '\0';
  std::string dir;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // The map is searched directly, so the key must be spelled in upper case, as stored.
    const auto it = t.values.find("DIRECTORY");
    // A value of blanks alone trims to nothing and falls back to the current directory.
    if (it != t.values.end()) dir = std::string(Trim(it->second));
  }
  if (dir.empty()) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return kErrFileIo;
    dir = cwd;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The size is tested after trailing slashes are gone: "/data/" needs 6 bytes, 5 for "/data" and
  // one for the NUL.
  if (buf == nullptr || dir.size() + 1 > cap) return kErrBufferTooSmall;
  std::memcpy(buf, dir.data(), dir.size());
  buf[dir.size()] = '\0';
  if (len != nullptr) *len = dir.size();
  return kOK;
}

}  // namespace plat
