/*
 * Searches the listed databases one by one, opening each that lies in the data directory and
 * comparing its replica id with the wanted one. The first match ends the search. The buffer is
 * emptied before anything can fail, so errors after that leave an empty text.
 */
#include "platform/dbsearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/notesdb.h"
#include "platform/settings.h"

namespace plat {

namespace {

// A path that names a database of this machine in the data directory: no server part, and either
// relative or under the directory.
bool InDataDirectory(const std::string& path, const std::string& directory) {
  if (path.find("!!") != std::string::npos) return false;
  if (path.empty() || path[0] != '/') return true;
  if (directory == "/") return true;
  // The slash test keeps "/data" from matching "/database/a.nsf".
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

}  // namespace

Status DbFindByReplicaId(const TimeDate& replicaId, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return kErrBadArgument;
  buf[0] = '\0';
  char directory[kMaxPath + 1];
  if (Status st = GetDataDirectory(directory, sizeof directory, nullptr)) return st;
  std::vector<std::string> paths;
  if (Status st = DbListPaths(&paths)) return st;
  for (const std::string& path : paths) {
    if (!InDataDirectory(path, directory)) continue;
    DbHandle db = 0;
    // A database that cannot be opened is passed over, not reported.
    if (DbOpen(path, &db) != kOK) continue;
    TimeDate id{};
    const Status st = DbGetReplicaId(db, &id);
    // Closed before the id is judged, so no way out of the loop leaves it open.
    DbClose(db);
    if (st != kOK || id.Innards[0] != replicaId.Innards[0] || id.Innards[1] != replicaId.Innards[1]) continue;
    if (path.size() + 1 > cap) return kErrBufferTooSmall;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return kOK;
  }
  return kErrNoSuchDatabase;
}

}  // namespace plat
