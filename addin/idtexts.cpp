// Small services of the add-in: the texts of time stamps and universal ids that link URLs and NDL
// files carry, the notes.ini text reader, the configuration-database reader and temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "addin/addin.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/nocase.h"
#include "platform/process.h"
#include "platform/settings.h"

// Turns ids into hexadecimal text, reads settings and handles temporary files for the rest of the
// add-in. FormatUNIDText joins two time stamps written by the two formatters before it, so the
// caller's buffer must hold the whole fixed-length result. GetIniText hands out a setting in
// LMBCS, and ReadConfigurationDatabase copies link settings from notes into the event's context. A
// temporary file goes through create, write, close and delete in that order, and each step reports
// failure by its own status.
void FormatTimedateHex(uint32_t low, uint32_t high, char* target) {
  if (target == nullptr) return;
  // The high word is written first: low 1 and high 0x2A give "0000002A00000001". Sixteen digits
  // and the terminator need 17 bytes.
  std::snprintf(target, 17, "%08" PRIX32 "%08" PRIX32, high, low);
}

void FormatTimedateColon(uint32_t low, uint32_t high, char* target) {
  if (target == nullptr) return;
  std::snprintf(target, 18, "%08" PRIX32 ":%08" PRIX32, high, low);
}

// The emptied target is a valid result by itself: with emptyWhenZero set and all four words zero,
// the caller gets an empty text rather than a row of zeros.
void FormatUNIDText(uint32_t fileLow, uint32_t fileHigh, uint32_t noteLow, uint32_t noteHigh, char* target,
                    int originatorForm, int emptyWhenZero) {
  if (target == nullptr) return;
  target[0] = '\0';
  if (emptyWhenZero != 0 && fileLow == 0 && fileHigh == 0 && noteLow == 0 && noteHigh == 0) return;
  char file[18];
  char note[18];
  if (originatorForm != 0) {
    FormatTimedateColon(fileLow, fileHigh, file);
    FormatTimedateColon(noteLow, noteHigh, note);
    std::memcpy(target, "OF", 2);
    // The 17 copied bytes leave out the terminator of file. "OF" takes offsets 0 and 1, the first
    // stamp 2 to 18, "-ON" 19 to 21, and the second stamp starts at 22.
    std::memcpy(target + 2, file, 17);
    std::memcpy(target + 19, "-ON", 3);
    std::memcpy(target + 22, note, 18);  // its terminator included: 39 bytes in all
  } else {
    FormatTimedateHex(fileLow, fileHigh, file);
    FormatTimedateHex(noteLow, noteHigh, note);
    std::memcpy(target, file, 16);
    std::memcpy(target + 16, note, 17);  // its terminator included: 33 bytes in all
  }
  UpperCaseText(target);
}

// A missing key, a failed translation and an empty value all return 0 with an empty target, so the
// caller cannot tell them apart by the result.
size_t GetIniText(const char* key, char* target, size_t size) {
  if (target == nullptr || size == 0) return 0;
  target[0] = '\0';
  char latin[256];
  if (key == nullptr || !plat::SettingText(key, latin, sizeof latin)) return 0;
  size_t written = 0;
  const plat::Status st = plat::TranslateText(plat::kCharsetIso88591, plat::kCharsetLmbcs, latin, std::strlen(latin),
                                              target, size - 1, &written);
  // A buffer that is too small is no failure here: the part that fitted is kept. Passing size - 1
  // above reserves the byte for the terminator.
  if (st != plat::kOK && st != plat::kErrBufferTooSmall) {
    target[0] = '\0';
    return 0;
  }
  if (written > size - 1) written = size - 1;
  target[written] = '\0';
  return written;
}

// Notes whose form is not "Database Setup" supply the settings, and a later note overwrites what
// an earlier one set. Once the database is open, each way out has to close it, and the collection
// too once that is open.
uint16_t ReadConfigurationDatabase(const char* path, LinkContext_Info* context) {
  if (path == nullptr || context == nullptr) return plat::kErrBadArgument;
  plat::DbHandle db = 0;
  plat::Status st = plat::DbOpen(path, &db);
  if (st != plat::kOK) {
    plat::LogWrite(0, "iVornastel: Configuration database '%s' not found or inaccessible", path);
    return st;
  }
  plat::NoteId viewId = 0;
  st = plat::DesignFindByName(db, "Configuration", plat::kNoteClassView, "-G40n^", &viewId);
  if (st != plat::kOK) {
    char line[96];
    std::snprintf(line, sizeof line, "iVornastel: View '%s' not found", "Configuration");
    ShowHostMessage(line);
    plat::DbClose(db);
    return st;
  }
  plat::CollectionHandle collection = 0;
  if (plat::CollectionOpen(db, viewId, &collection) != plat::kOK) {
    plat::LogWrite(0, "iVornastel: Could not open view '%s'", "Configuration");
    plat::DbClose(db);
    return 0;
  }
  bool more = true;
  bool stop = false;
  while (more && !stop) {
    std::vector<plat::NoteId> ids;
    st = plat::CollectionReadIds(collection, 64, &ids, &more);
    if (st != plat::kOK || ids.empty()) {
      plat::LogWrite(0, "iVornastel: Configuration database empty");
      break;
    }
    for (plat::NoteId id : ids) {
      plat::NoteHandle note = 0;
      st = plat::NoteOpen(db, id, 0, &note);
      if (st != plat::kOK) continue;
      char form[256];
      size_t len = 0;
      if (plat::ItemToText(note, "Form", ',', form, sizeof form, &len) != plat::kOK) form[0] = '\0';
      if (!plat::EqualNoCase(form, "Database Setup")) {
        // An item that cannot be read counts as 0, and strtol stops at the first character that is
        // no digit, so "12x" gives 12.
        auto number = [note](const char* item) {
          char text[64];
          size_t n = 0;
          if (plat::ItemToText(note, item, ',', text, sizeof text, &n) != plat::kOK) return 0L;
          return std::strtol(text, nullptr, 10);
        };
        context->DocLinkType = static_cast<uint16_t>(number("iVornastelDocLinkType"));
        // A link type of 0 ends the whole reading, not just this note. The note is closed here
        // because the break skips the close at the end of the loop body.
        if (context->DocLinkType == 0) {
          plat::NoteClose(note);
          stop = true;
          st = 0;
          break;
        }
        context->DocLinkPreserve = static_cast<int16_t>(number("iVornastelDocLinkPreserve"));
        context->ExcludedDocLinkPreserve = static_cast<int16_t>(number("iVornastelExcludedDocLinkPreserve"));
        context->SkipNoLinksItem = static_cast<int16_t>(number("iVornastelSkipNoLinksItem"));
        context->PrependDocLink = static_cast<int32_t>(number("iVornastelPrependDocLink"));
        context->DocLinkLimit = static_cast<uint32_t>(number("iVornastelDocLinkLimit"));
      }
      plat::NoteClose(note);
    }
  }
  plat::CollectionClose(collection);
  plat::DbClose(db);
  return st;
}

uint16_t CreateTempFile(FILE** file, const char* path) {
  if (file == nullptr) return kTempFileCreateFailed;
  // The caller names the file and reads it back by that name: it is created new (never an existing
  // file, never through a link), readable by its owner only.
  *file = nullptr;
  if (path != nullptr) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *file = ::fdopen(fd, "wb");
      // No stream owns the descriptor when fdopen fails, so it is closed and the new file removed
      // by hand. Both calls can change errno, which the log below still needs.
      if (*file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(path);
        errno = error;
      }
    }
  } else {
    errno = EINVAL;
  }
  if (*file != nullptr) return 0;
  // The value is saved first because the path lookup and the first log call may overwrite errno.
  const int error = errno;
  char host[kHostPathMax];
  GetHostExecutablePath(host, sizeof host);
  plat::LogWrite(0, "%s: Cannot open temporary file '%s'", kProductText, path != nullptr ? path : "");
  plat::LogWrite(0, "%s: fopen-error no: %d str: %s process: %s", kProductText, error, std::strerror(error),
                 GetFileNamePart(host));
  return kTempFileCreateFailed;
}

uint16_t WriteTempFile(FILE* file, const char* text) {
  if (file == nullptr || text == nullptr) return kTempFileIoFailed;
  const size_t n = std::strlen(text);
  return std::fwrite(text, 1, n, file) == n ? 0 : kTempFileIoFailed;
}

uint16_t CloseTempFile(FILE** file) {
  if (file == nullptr || *file == nullptr) return 0;
  // Buffered bytes may reach the disk only now, so a write error can first show here. The stream
  // is gone even when fclose fails; the cleared pointer makes a second call harmless.
  const int rc = std::fclose(*file);
  *file = nullptr;
  return rc == 0 ? 0 : kTempFileIoFailed;
}

uint16_t DeleteTempFile(const char* path) {
  return path != nullptr && std::remove(path) == 0 ? 0 : kTempFileIoFailed;
}
