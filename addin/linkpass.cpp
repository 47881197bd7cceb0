// The link pass's driver: its notes.ini settings, the database limitation, the database mappings and
// server lists, hold mode and the trace copy, the guards that keep a message from being processed
// twice, the banner, the link limit with its log copy, and the hold and trace copies themselves.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "addin/addin.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/timedate.h"
#include "store/attach.h"
#include "store/dbaccess.h"

namespace {

constexpr uint16_t kTypeMimePart = 25;

// A setting's text cut to a field of width bytes (its terminator included) at a whole character;
// the length, 0 for an absent or empty key.
size_t ReadField(const char* key, char* field, size_t width) {
  char text[256];
  size_t n = GetIniText(key, text, sizeof text);
  n = plat::LmbcsFitLength(text, n, width - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
  return n;
}

size_t ReadNumbered(const char* base, int number, char* field, size_t width) {
  char key[96];
  std::snprintf(key, sizeof key, "%s%d", base, number);
  return ReadField(key, field, width);
}

// Numbered keys from 1 up into rows of a table, until the first absent or empty key; the count.
template <size_t Rows, size_t Width>
uint16_t ReadList(const char* base, char (&table)[Rows][Width], size_t first, size_t last) {
  uint16_t count = 0;
  for (size_t n = first; n <= last && n < Rows; ++n) {
    if (ReadNumbered(base, static_cast<int>(n - first + 1), table[n], Width) == 0) break;
    ++count;
  }
  return count;
}

// As ReadField, for a text that must not be used cut (a URL template): false, with the field empty,
// when the setting's text does not fit the field whole.
bool ReadWholeField(const char* key, char* field, size_t width) {
  field[0] = '\0';
  char latin[2048];
  if (!plat::SettingText(key, latin, sizeof latin)) return true;
  const size_t length = std::strlen(latin);
  if (length + 1 >= sizeof latin) return false;
  std::vector<char> lmbcs(2 * length + 8);
  size_t written = 0;
  const plat::Status st = plat::TranslateText(plat::kCharsetIso88591, plat::kCharsetLmbcs, latin, length, lmbcs.data(),
                                              lmbcs.size() - 1, &written);
  if (st == plat::kErrBufferTooSmall || (st == plat::kOK && written > width - 1)) return false;
  if (st != plat::kOK) return true;  // unreadable counts as absent, as GetIniText reads it
  std::memcpy(field, lmbcs.data(), written);
  field[written] = '\0';
  return true;
}

// A replica id as a user writes it: 16 hexadecimal digits in either case, or in the colon form that
// NDL files and the README write ("85255E01:001F0E4B"). id (17 bytes) gets the 16 upper-case digits
// that links are compared in; false (id empty) for any other text.
bool ReadReplicaId(const char* text, char* id) {
  size_t n = 0;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == ':' && i == 8 && n == 8) continue;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex || n == 16) {
      id[0] = '\0';
      return false;
    }
    id[n++] = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  id[n] = '\0';
  if (n != 16) id[0] = '\0';
  return n == 16;
}

// Numbered replica ids into rows of 18 bytes, read as ReadReplicaId reads them; an entry that is no
// replica id stays in its row, empty (it matches no link), and a line says so.
bool ReadNumberedReplicaId(const char* base, int number, char* row) {
  char text[64];
  if (ReadNumbered(base, number, text, sizeof text) == 0) return false;
  if (!ReadReplicaId(text, row))
    plat::LogWrite(0, "iVornastel: %s%d '%s' is not a replica id (16 hexadecimal digits, as 85255E01001F0E4B or "
                   "85255E01:001F0E4B): it is ignored", base, number, text);
  return true;
}

// Cuts an LMBCS text to at most chars characters.
void CutCharacters(char* text, size_t chars) {
  text[plat::LmbcsPrefixLength(text, std::strlen(text), chars)] = '\0';
}

// Removes one pair of enclosing double quotes from a text longer than one character.
void StripQuotes(char* text) {
  const size_t n = std::strlen(text);
  if (n > 1 && text[0] == '"' && text[n - 1] == '"') {
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = '\0';
  }
}

void NoteUnidText(plat::NoteHandle note, char* target) {
  plat::OriginatorId oid{};
  plat::NoteGetOriginatorId(note, &oid);
  FormatUNIDText(oid.File[0], oid.File[1], oid.Note.Innards[0], oid.Note.Innards[1], target, 0, 0);
}

// The canonical path of the note's database; false when it cannot be read (*status then says why).
bool NoteDatabasePath(plat::NoteHandle note, char* path, size_t capacity, plat::Status* status) {
  plat::DbHandle db = 0;
  plat::Status st = plat::NoteGetDatabase(note, &db);
  if (st == plat::kOK) st = plat::DbGetPath(db, path, capacity, nullptr);
  if (status != nullptr) *status = st;
  if (st != plat::kOK) path[0] = '\0';
  return st == plat::kOK;
}

// An entry matches where its first occurrence stands at the start of the path or after anything
// but '/'.
bool LimitEntryMatches(const char* path, const char* entry) {
  const char* at = ContainsNoCase(path, entry);
  return at != nullptr && (at == path || at[-1] != '/');
}

}  // namespace

uint16_t HoldMessage(plat::NoteHandle note) {
  // The add-in's own record and the Body's type decide, never items a message could arrive with.
  if (WasProcessed(note)) return 0;
  if (BodyIsNativeMime(note)) return 0;
  char state[100];
  size_t len = 0;
  if (plat::ItemGetText(note, "RoutingState", state, sizeof state, &len) != plat::kOK) state[0] = '\0';
  plat::ItemSetText(note, "RoutingState", "HOLD");
  plat::ItemSetText(note, "QUORRoutingState", state);
  return 0;
}

uint16_t CopyAllItems(plat::NoteHandle source, plat::NoteHandle target) {
  for (size_t i = 0;; ++i) {
    plat::ItemInfo info{};
    if (plat::ItemInfoAt(source, i, &info, nullptr, 0) != plat::kOK) break;
    if (info.DataType == plat::kTypeObject) continue;
    plat::ItemCopy(source, info.Item, target);
  }
  return 0;
}

uint16_t CopyToTraceDatabase(plat::NoteHandle note, const char* databasePath) {
  plat::DbHandle db = 0;
  plat::Status st = plat::DbOpen(databasePath != nullptr ? databasePath : "", &db);
  if (st != plat::kOK) {
    plat::LogWrite(st, "%s: Warning. Cannot open trace database '%s'", kProductText, databasePath);
    return st;
  }
  plat::NoteHandle copy = 0;
  st = plat::NoteCreate(db, &copy);
  if (st != plat::kOK) {
    plat::LogWrite(st, "%s: Warning. Cannot create note in trace database '%s'", kProductText, databasePath);
    plat::DbClose(db);
    return st;
  }
  CopyAllItems(note, copy);
  plat::OriginatorId oid{};
  plat::NoteGetOriginatorId(note, &oid);
  plat::NoteSetOriginatorId(copy, oid);
  plat::NoteSetId(copy, 0);
  HoldMessage(copy);
  st = plat::NoteUpdate(copy, plat::kUpdateForce);
  plat::NoteClose(copy);
  plat::DbClose(db);
  return st;
}

int RunLinkPass(plat::DbHandle /*db*/, plat::NoteHandle note, const char* /*processText*/, uint32_t* modifiedFlag,
                LinkContext_Info* context) {
  if (context == nullptr) return 1;
  context->DocLinkType = static_cast<uint16_t>(plat::SettingNumber("iVornastelDocLinkType") & 0xFFFF);
  char rendering[4];
  context->RenderingEnabled =
      plat::SettingText("iVornastelOutboundRendering", rendering, sizeof rendering) && rendering[0] == '0' ? 0 : 1;
  if (context->DocLinkType == 0) return 1;

  ReadField("iVornastelHintServer", context->HintServers[0], sizeof context->HintServers[0]);
  ReadList("iVornastelHintServer", context->HintServers, 1, kMaxDatabaseMaps);
  ReadField("iVornastelForceView", context->ForceViews[0], sizeof context->ForceViews[0]);
  ReadList("iVornastelForceView", context->ForceViews, 1, kMaxDatabaseMaps);

  char entry[256];
  if (ReadNumbered("iVornastelLimitToDB", 1, entry, sizeof entry) > 0) {
    char path[plat::kMaxPath + 1];
    plat::Status st = 0;
    if (!NoteDatabasePath(note, path, sizeof path, &st)) {
      if (AddinDebugLevel > 1)
        plat::LogWrite(st, "%s: Skipped because error with database and limited dbs", kProductText);
      return 0;
    }
    bool match = false;
    for (int n = 1; n <= 99; ++n) {
      if (n > 1 && ReadNumbered("iVornastelLimitToDB", n, entry, sizeof entry) == 0) break;
      if (LimitEntryMatches(path, entry)) {
        match = true;
        break;
      }
    }
    if (!match) {
      if (AddinDebugLevel > 1) plat::LogWrite(0, "%s: Skipped '%s' because not one of limited dbs", kProductText, path);
      return 0;
    }
    if (AddinDebugLevel > 1) plat::LogWrite(0, "%s: Allowed '%s' because one of limited dbs", kProductText, path);
  }

  context->MapDBFrom[0][0] = '\0';
  if (!ReadWholeField("iVornastelMapDBTo", context->MapDBTo[0], sizeof context->MapDBTo[0]))
    plat::LogWrite(0, "iVornastel: iVornastelMapDBTo is longer than %zu characters: there is no default template",
                   sizeof context->MapDBTo[0] - 1);
  context->MapCount = 0;
  // Mappings are read from 1 up to the first one missing; every entry that is not used says why.
  int end = kMaxDatabaseMaps + 1;
  char setting[96];
  for (int n = 1; n <= kMaxDatabaseMaps; ++n) {
    if (!ReadNumberedReplicaId("iVornastelMapDBFrom", n, context->MapDBFrom[n])) {
      end = n;
      break;
    }
    std::snprintf(setting, sizeof setting, "iVornastelMapDBTo%d", n);
    if (!ReadWholeField(setting, context->MapDBTo[n], sizeof context->MapDBTo[n])) {
      // A template cut short would lose what it ends with (its %text%, say): the mapping is not used.
      plat::LogWrite(0, "iVornastel: %s is longer than %zu characters: mapping %d is ignored", setting,
                     sizeof context->MapDBTo[n] - 1, n);
      context->MapDBFrom[n][0] = '\0';
    } else if (context->MapDBTo[n][0] == '\0' &&
               ReadNumbered("iVornastelForceView", n, context->ForceViews[n], sizeof context->ForceViews[n]) == 0) {
      plat::LogWrite(0, "iVornastel: iVornastelMapDBFrom%d has neither iVornastelMapDBTo%d nor iVornastelForceView%d: "
                     "it is ignored, and so are the mappings after it", n, n, n);
      context->MapDBFrom[n][0] = '\0';
      end = n;
      break;
    }
    ++context->MapCount;
  }
  for (int n = end + 1; n <= kMaxDatabaseMaps; ++n) {
    std::snprintf(setting, sizeof setting, "iVornastelMapDBFrom%d", n);
    if (plat::SettingText(setting, entry, sizeof entry) && entry[0] != '\0')
      plat::LogWrite(0, "iVornastel: %s is ignored: the mappings end before mapping %d", setting, end);
  }

  context->ExcludeCount = ReadList("iVornastelExcludeHintServer", context->ExcludeHintServers, 0,
                                   kMaxExcludeServers - 1);
  context->IncludeCount = 0;
  if (context->ExcludeCount == 0)
    context->IncludeCount = ReadList("iVornastelIncludeHintServer", context->IncludeHintServers, 0,
                                     kMaxIncludeServers - 1);
  context->ReplicaCount = 0;
  if (context->ExcludeCount > 0 || context->IncludeCount > 0) {
    for (int n = 1; n <= kMaxIncludeReplicas; ++n) {
      if (!ReadNumberedReplicaId("iVornastelIncludeReplicaID", n, context->IncludeReplicaIDs[n - 1])) break;
      ++context->ReplicaCount;
    }
  }
  ReadField("iVornastelExcludedLinkText", context->ExcludedLinkText, sizeof context->ExcludedLinkText);

  if (plat::SettingNumber("iVornastelMode") != 0) {
    HoldMessage(note);
    return 0;
  }
  char trace[255];
  if (ReadField("iVornastelTraceDb", trace, sizeof trace) > 0) CopyToTraceDatabase(note, trace);
  AddinDebugLevel = static_cast<uint16_t>(plat::SettingNumber("iVornastelDebug"));
  ProcessLinks(context, note);
  if (modifiedFlag != nullptr) *modifiedFlag = 1;
  return 1;
}

uint16_t ProcessLinks(LinkContext_Info* context, plat::NoteHandle note) {
  context->LinkCount = 0;
  context->PrependDocLink = static_cast<int32_t>(plat::SettingNumber("iVornastelPrependDocLink"));
  context->DocLinkLimit = static_cast<uint32_t>(plat::SettingNumber("iVornastelDocLinkLimit"));
  context->DocLinkPreserve = static_cast<int16_t>(plat::SettingNumber("iVornastelDocLinkPreserve"));
  context->ExcludedDocLinkPreserve = static_cast<int16_t>(plat::SettingNumber("iVornastelExcludedDocLinkPreserve"));
  if (context->RenderingEnabled == 1 && (context->DocLinkType & (kLinkUrlText | kLinkUrlHotspot | kLinkWebUrl)) != 0) {
    // The MIME rendering writes every link's URL: the pass converts nothing, so it writes nothing
    // either (no banner, no blank after each link).
    context->DocLinkPreserve = 1;
    context->ExcludedDocLinkPreserve = 1;
    return 0;
  }
  char unid[40];
  NoteUnidText(note, unid);
  const uint16_t debug = context->DebugLevel;

  context->SkipNoLinksItem = static_cast<int16_t>(plat::SettingNumber("iVornastelSkipNoLinksItem"));
  if (context->SkipNoLinksItem != 0 && !plat::ItemIsPresent(note, "$Links")) {
    if (debug > 3) plat::LogWrite(0, "%s: Not processing %s because it has no $Links item", kProductText, unid);
    return 0;
  }
  context->NDLCount = 0;
  context->NDLMissing = 0;

  if (ReadField("iVornastelDocLinkText", context->LinkText, sizeof context->LinkText) == 0)
    CopyTextBounded(context->LinkText, "Link", sizeof context->LinkText);
  CutCharacters(context->LinkText, 64);
  StripQuotes(context->LinkText);
  CutCharacters(context->LinkText, 64);

  if (ReadField("iVornastelAttachmentText", context->AttachmentText, sizeof context->AttachmentText) == 0)
    CopyTextBounded(context->AttachmentText, context->LinkText[0] != '\0' ? context->LinkText : "Link",
                    sizeof context->AttachmentText);
  StripQuotes(context->AttachmentText);
  CutCharacters(context->AttachmentText, 30);

  if (WasProcessed(note)) {
    if (debug > 3)
      plat::LogWrite(0, "%s: Not processing %s because it was processed already", kProductText, unid);
    return 0;
  }
  if (GetItemDataType(note, "Body") == kTypeMimePart) {
    if (debug > 3) plat::LogWrite(0, "%s: Not processing %s because already MIME", kProductText, unid);
    return 0;
  }
  if (MatchesLimitUsageFormula(context, note, context->LimitUsageFormula) == 0) {
    if (debug > 3)
      plat::LogWrite(0, "%s: Not processing %s because did not match QUORLimitUsage formula", kProductText, unid);
    return 0;
  }
  if (HasNDLAttachment(context, note) == 1) {
    if (debug > 3) plat::LogWrite(0, "%s: Not processing %s because of existing NDL files", kProductText, unid);
    return 0;
  }
  if (debug != 0) {
    char path[plat::kMaxPath + 1];
    NoteDatabasePath(note, path, sizeof path, nullptr);
    plat::LogWrite(0, "%s: processing %s in '%s'", kProductText, unid, path);
  }
  const uint16_t st = RewriteBodyLinks(context, note, "Body");
  if (st != 0 && st != kRTErrorNumberSet) plat::LogWrite(st, "%s: Error replacing links", kProductText);
  if (st != 0) return st;
  if (context->NDLMissing > 0) {
    // The links go, their files with them: the sender is told, debug setting or not.
    const bool labelled = (context->DocLinkType & kLinkNDLNoLabel) == 0 && context->LinkText[0] != '\0';
    char line[200];
    std::snprintf(line, sizeof line, "iVornastel: %u %s no NDL file (a message carries at most %d): %s",
                  context->NDLMissing, context->NDLMissing == 1 ? "link has" : "links have", kMaxNDLEntries,
                  labelled ? "each is labelled \"[Broken Link (N)]\"" : "each keeps its text alone");
    plat::LogWrite(0, "%s", line);
    ShowHostMessage(line);
  }
  if (context->LinkCount > 0) {
    plat::ItemSetTime(note, "iVornastelStamp", plat::Now());
    RecordProcessed(note);
  }
  if ((context->DocLinkType & kLinkNDLFiles) != 0) AttachNDLFiles(context, note);
  return 0;
}

int CheckDocLinkLimit(LinkContext_Info* context, plat::NoteHandle note, uint32_t count) {
  if (context->DebugLevel != 0)
    plat::LogWrite(0, "%s: Doclink Limit: %u. Actual Doclink #%u", kProductText, context->DocLinkLimit, count);
  if (context->DocLinkLimit != 0 && count > context->DocLinkLimit) {
    // The sender's links go out as they came: the administrator is told, debug setting or not.
    char line[160];
    std::snprintf(line, sizeof line, "iVornastel: %u links, more than the limit of %u: the links are left unconverted",
                  count, context->DocLinkLimit);
    plat::LogWrite(0, "%s", line);
    ShowHostMessage(line);
    char logDb[255];
    if (ReadField("iVornastelLogDb", logDb, sizeof logDb) > 0) CopyToTraceDatabase(note, logDb);
    return 1;
  }
  return 0;
}

uint16_t PrependLinkBanner(LinkRewrite_Info* rewrite) {
  uint16_t st = 0;
  char line[256];
  bool any = false;
  for (int n = 1; n <= 20; ++n) {
    if (ReadNumbered("iVornastelPrependDocLinkText", n, line, sizeof line) == 0) break;
    any = true;
    st = AppendLinkTextRecord(line, rewrite, 1, false);
    if (st != 0) break;
  }
  if (!any) {
    // What the links get, as the count planned them: NDL files only where one is made (a database
    // mapping to a URL template makes none), URL hotspots where a mapping writes them.
    const uint16_t type = rewrite->DocLinkType;
    const char* text = "[doclinks converted]";
    if ((type & kLinkNDLFiles) != 0 && rewrite->PlannedNDL != 0)
      text = "[NDL links attached at bottom]";
    else if ((type & kLinkUrlText) != 0)
      text = "[doclinks converted to URL text]";
    else if ((type & (kLinkUrlHotspot | kLinkWebUrl)) != 0 || rewrite->PlannedURL != 0)
      text = "[doclinks converted to URL hotspots]";
    st = AppendLinkTextRecord(text, rewrite, 1, false);
  }
  return AppendLinkTextRecord("", rewrite, 1, false);
}

int HasNDLAttachment(LinkContext_Info* context, plat::NoteHandle note) {
  if (plat::SettingNumber("iVornastelPreventMultipleProcessing") == 0) return 0;
  // Listed in one walk: asking for the attachments one by one by number would walk the items from the
  // first for each.
  std::vector<NoteAttachment> attachments;
  ListAttachments(note, &attachments);
  for (const NoteAttachment& attachment : attachments) {
    char name[257];
    const size_t len = std::min(attachment.StoredName.size(), sizeof name - 1);
    std::memcpy(name, attachment.StoredName.data(), len);
    name[len] = '\0';
    char lower[257];
    size_t lowerLength = 0;
    plat::LowerCaseText(name, len, lower, sizeof lower, &lowerLength);
    if (context->DebugLevel != 0) plat::LogWrite(0, "%s: checking attachment name '%s'", kProductText, name);
    const char* found = std::strstr(lower, ".ndl");
    if (found != nullptr && found + 4 == lower + lowerLength) {
      plat::LogWrite(0, "%s: found existing NDL file skipping message '%s'", kProductText, name);
      return 1;
    }
  }
  return 0;
}

int MatchesLimitUsageFormula(LinkContext_Info* /*context*/, plat::NoteHandle note, plat::MemHandle formula) {
  if (formula == 0) return 1;
  const void* code = plat::MemLock(plat::MemFamily::Block, formula);
  if (code == nullptr) return 1;
  int pass = 1;
  plat::ComputeHandle compute = 0;
  if (plat::ComputeStart(code, plat::MemSize(plat::MemFamily::Block, formula), &compute) == plat::kOK) {
    plat::MemHandle result = 0;
    uint32_t length = 0;
    if (plat::ComputeEvaluate(compute, note, &result, &length) == plat::kOK) {
      const auto* value = static_cast<const uint8_t*>(plat::MemLock(plat::MemFamily::Block, result));
      if (value != nullptr && length >= 10) {
        const uint16_t type = plat::GetU16(value);
        // A number range holds its counts (2 + 2 bytes) before the first number.
        if (type == plat::kTypeNumber) pass = plat::GetF64(value + 2) != 0.0;
        if (type == plat::kTypeNumberRange && length >= 14) pass = plat::GetF64(value + 6) != 0.0;
      }
      if (value != nullptr) plat::MemUnlock(plat::MemFamily::Block, result);
      plat::MemFree(plat::MemFamily::Block, result);
    }
    plat::ComputeStop(compute);
  }
  plat::MemUnlock(plat::MemFamily::Block, formula);
  return pass;
}
