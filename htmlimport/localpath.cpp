// The one rule by which a page's image address may name a file on disk: a plain relative address,
// read from beside the page the file import is reading, and nothing else. A page is outside input:
// an absolute path, a drive, a scheme or a ".." segment would let it pick any file the process can
// read and carry it into the document, so such addresses never reach the disk.
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "htmlimport/imageimport.h"

namespace {

// The canonical form of an existing path (symbolic links resolved), or empty.
std::string Canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

bool IsPlainRelativeAddress(std::string_view address) {
  if (address.empty() || address.front() == '/' || address.front() == '\\') return false;
  // A colon is a scheme ("http:", "file:") or a drive ("c:"); a NUL would cut the name short.
  if (address.find(':') != std::string_view::npos || address.find('\0') != std::string_view::npos) return false;
  for (size_t start = 0; start <= address.size();) {
    size_t end = address.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = address.size();
    if (address.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool ResolveLocalImagePath(std::string_view baseDirectory, std::string_view address, std::string* path) {
  if (path == nullptr) return false;
  path->clear();
  if (!IsPlainRelativeAddress(address)) return false;
  std::string base(baseDirectory.empty() ? std::string_view(".") : baseDirectory);
  if (base.find('\0') != std::string::npos) return false;
  const std::string root = Canonical(base);
  if (root.empty()) return false;
  std::string joined = root;
  if (joined.back() != '/') joined += '/';
  for (char c : address) joined += c == '\\' ? '/' : c;
  // A link inside the folder may still point out of it: the resolved file must stay below it.
  const std::string target = Canonical(joined);
  const std::string inside = root.back() == '/' ? root : root + '/';
  if (target.size() <= inside.size() || target.compare(0, inside.size(), inside) != 0) return false;
  *path = target;
  return true;
}
