// What becomes of one Notes link: the exclude and include lists with their replica overrides, the
// database mappings and URL templates, and the texts written for the recipient: URLs, the Notes URL
// text form, NDL texts and their attachments. Document text that goes into a URL is percent-encoded
// (UTF-8), so a link text never changes what the URL says, and every text is bounded.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/nocase.h"
#include "platform/timedate.h"
#include "store/appender.h"

namespace {

// Decides what replaces one link and writes it. DecideLinkTarget asks PlanLink for a decision
// built from the settings in the context, expands a template or a Notes URL, and appends the
// pieces through the rewrite record. BuildNDLText stores its texts in the context's table, and
// AttachNDLFiles must run afterwards, while those blocks are still held, to turn them into
// attachments. The table position links the two: it gives both the number in the label and the
// number in the file name. The functions at the end make file names and keep a list of attachment
// names.
constexpr const char* kWebTemplate = "http://%server%/%db%/%view%/%note%%ext%";

// A zero id means that the link does not name that level: LinkKind reads a zero note as a view or
// database link, and the URL builders leave the part out or write "0" for it.
bool IsZero(const plat::UniversalNoteId& id) {
  return id.File[0] == 0 && id.File[1] == 0 && id.Note.Innards[0] == 0 && id.Note.Innards[1] == 0;
}

std::string UnidHex(const plat::UniversalNoteId& id, bool emptyWhenZero) {
  char text[40];
  FormatUNIDText(id.File[0], id.File[1], id.Note.Innards[0], id.Note.Innards[1], text, 0, emptyWhenZero ? 1 : 0);
  return text;
}

// The originator form takes 39 of these 40 bytes with its terminator.
std::string UnidOF(const plat::UniversalNoteId& id) {
  char text[40];
  FormatUNIDText(id.File[0], id.File[1], id.Note.Innards[0], id.Note.Innards[1], text, 1, 0);
  return text;
}

std::string ReplicaHex(const NoteLink_Info& link) {
  char text[17];
  FormatTimedateHex(link.Replica.Innards[0], link.Replica.Innards[1], text);
  return text;
}

// The UTF-8 of an LMBCS text with every byte but letters, digits, '-', '.', '_', '~' and '/' written
// as %XX; a backslash becomes '/'.
std::string PercentEncode(const char* lmbcs) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = plat::LmbcsToUtf8(lmbcs);
  std::string out;
  for (const char c : utf8) {
    // Without the unsigned value, a byte above 127 could be negative and index outside kHex. The
    // two UTF-8 bytes of an e with an acute accent, C3 and A9, come out as "%C3%A9"; for C3 the
    // indexes are 12 and 3.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += '/';
    } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// The length is tested first because text.size() - n would wrap around for a text shorter than the
// tail.
bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// An empty server stands for the local one, named "Local" in the lists.
bool ServerMatches(const char* server, const char* entry) {
  return server[0] == '\0' ? plat::EqualNoCase(entry, "Local") : plat::EqualNoCase(server, entry);
}

// A listed replica saves a link from an exclude entry and also counts as a match for the include
// list. The loop is held to the array's size as well as to the stored count.
bool ReplicaOverride(const LinkContext_Info* ctx, const std::string& replica) {
  for (int j = 0; j < ctx->ReplicaCount && j < kMaxIncludeReplicas; ++j) {
    if (ctx->DebugLevel > 2)
      plat::LogWrite(0, "iVornastel: Comparing '%s' with replica_override[%d]='%s'", replica.c_str(), j + 1,
                     ctx->IncludeReplicaIDs[j]);
    if (plat::EqualNoCase(replica, ctx->IncludeReplicaIDs[j])) {
      if (ctx->DebugLevel > 1) plat::LogWrite(0, "iVornastel: Including link to replica '%s'", replica.c_str());
      return true;
    }
  }
  return false;
}

uint16_t ExcludedOutput(LinkRewrite_Info* rw, const char* server) {
  LinkContext_Info* ctx = rw->OwnerContext;
  ctx->LinkExcluded = 1;
  if (ctx->DebugLevel > 1) {
    if (server[0] == '\0')
      plat::LogWrite(0, "iVornastel: Excluding link to Local doclink");
    else
      plat::LogWrite(0, "iVornastel: Excluding link to server '%s'", server);
  }
  // A link with words has them written out as plain replacement when neither preserve setting is
  // on. The configured text for excluded links serves just those without words. In the remaining
  // cases nothing is appended.
  if (ctx->CurrentLinkText[0] != '\0') {
    if (ctx->DocLinkPreserve == 0 && ctx->ExcludedDocLinkPreserve == 0)
      return AppendLinkTextRecord(ctx->CurrentLinkText, rw, 0, true);
  } else if (ctx->ExcludedLinkText[0] != '\0') {
    return AppendLinkTextRecord(ctx->ExcludedLinkText, rw, 0, false);
  }
  return 0;
}

// Expands a URL template for mapping m.
std::string ExpandTemplate(const LinkContext_Info* ctx, int m, const char* server, const NoteLink_Info& link) {
  const std::string replica = ReplicaHex(link);
  const std::string view = IsZero(link.View) ? std::string() : UnidHex(link.View, false);
  const std::string note = IsZero(link.Note) ? std::string() : UnidHex(link.Note, false);
  const char* tmpl = ctx->MapDBTo[m];
  std::string url;
  // Records the deepest part written so far: 1 database, 2 view, 3 document. "%ext%" picks its
  // command from it, so in a template it has to come after "%view%" and "%note%".
  int level = 1;
  const auto starts = [](const char* at, const char* name) { return std::strncmp(at, name, std::strlen(name)) == 0; };
  for (const char* at = tmpl; *at != '\0';) {
    if (*at != '%') {
      url += *at++;
    } else if (starts(at, "%server%")) {
      at += 8;
      std::string value;
      // The mapping's own server comes first, then that of entry 0, then the link's. The
      // configured ones go in as they stand; the one from the link is percent-encoded.
      if (ctx->HintServers[m][0] != '\0')
        value = ctx->HintServers[m];
      else if (ctx->HintServers[0][0] != '\0')
        value = ctx->HintServers[0];
      else
        value = PercentEncode(server);
      if (value.empty() && EndsWith(url, "//"))
        url.resize(url.size() - 2);
      else
        url += value;
    } else if (starts(at, "%dbid%")) {
      at += 6;
      url += replica;
    } else if (starts(at, "%db%")) {
      at += 4;
      url += "__" + replica + ".nsf";
    } else if (starts(at, "%view%")) {
      at += 6;
      // A document link without a view gets "0" in the view's place, so that the note id stays the
      // third part of the path. When both ids are missing the slash goes instead: with the default
      // template a database link loses the slash before each and ends in ".nsf?OpenDatabase".
      if (view.empty() && EndsWith(url, "/")) {
        if (note.empty()) {
          url.pop_back();
        } else {
          url += '0';
          level = 2;
        }
      } else {
        url += view;
        level = 2;
      }
    } else if (starts(at, "%note%")) {
      at += 6;
      if (note.empty() && EndsWith(url, "/")) {
        url.pop_back();
      } else {
        url += note;
        level = 3;
      }
    } else if (starts(at, "%ext%")) {
      at += 5;
      url += level == 1 ? "?OpenDatabase" : level == 2 ? "?OpenView" : "?OpenDocument";
    } else if (starts(at, "%text%")) {
      at += 6;
      url += PercentEncode(ctx->CurrentLinkText);
    } else {
      // A '%' that starts no known placeholder is copied as an ordinary character, and the scan
      // goes on behind it.
      url += *at++;
    }
    // A long template or link text cannot run on without end: the caller refuses a URL this long.
    if (url.size() > kLinkURLMax) break;
  }
  return url;
}

std::string NotesURL(const char* server, const NoteLink_Info& link) {
  std::string url = "notes://" + PercentEncode(server) + "/__" + ReplicaHex(link) + ".nsf";
  // A database link ends at ".nsf". A document link without a view becomes ".nsf/0/" and the note
  // id, the same placeholder as in ExpandTemplate.
  if (!IsZero(link.View) || !IsZero(link.Note)) url += "/" + (IsZero(link.View) ? std::string("0") : UnidHex(link.View, false));
  if (!IsZero(link.Note)) url += "/" + UnidHex(link.Note, false);
  return url;
}

// Line breaks in a text that stands on one NDL line become blanks.
std::string OneLine(const char* text, size_t maxCharacters) {
  // The limit counts characters, not bytes, so a multi-byte character is not split.
  std::string line(text, plat::LmbcsPrefixLength(text, std::strlen(text), maxCharacters));
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

}  // namespace

// Returns 1 for a database, 2 for a view, 3 for a document and 4 for a document with an anchor.
// The anchor is looked at only when there is a note id.
int LinkKind(const NoteLink_Info& link, const char* anchor) {
  if (IsZero(link.Note)) return IsZero(link.View) ? 1 : 2;
  return anchor == nullptr || anchor[0] == '\0' ? 3 : 4;
}

// The tests run in a fixed order: rendering, exclude list, include list, mapping. The first three
// can end the planning with Left or Excluded set and the other fields as LinkPlan starts them.
// Nothing is appended to the message here, but the context can change, since the default template
// may be stored in it.
LinkPlan PlanLink(LinkContext_Info* ctx, uint16_t type, const char* server, const NoteLink_Info& link, bool log) {
  LinkPlan plan;
  const bool urlBits = (type & (kLinkUrlText | kLinkUrlHotspot | kLinkWebUrl)) != 0;
  if (ctx->RenderingEnabled == 1 && urlBits) {
    plan.Left = true;
    return plan;
  }
  const std::string replica = ReplicaHex(link);
  const bool debug = log && ctx->DebugLevel > 2;
  for (int i = 0; i < ctx->ExcludeCount && i < kMaxExcludeServers; ++i) {
    if (debug) {
      if (server[0] == '\0')
        plat::LogWrite(0, "iVornastel: Comparing Local with exclude[%d]='%s'", i + 1, ctx->ExcludeHintServers[i]);
      else
        plat::LogWrite(0, "iVornastel: Comparing '%s' with exclude[%d]='%s'", server, i + 1, ctx->ExcludeHintServers[i]);
    }
    // The override is asked only after the server matched. It cancels this one match, and the loop
    // goes on to the remaining entries.
    if (ServerMatches(server, ctx->ExcludeHintServers[i]) && !ReplicaOverride(ctx, replica)) {
      plan.Excluded = true;
      return plan;
    }
  }
  // An empty include list lets through what the exclude list did not stop. Once it has entries, a
  // link needs a matching server or a listed replica.
  if (ctx->IncludeCount > 0) {
    bool included = false;
    for (int i = 0; i < ctx->IncludeCount && i < kMaxIncludeServers && !included; ++i) {
      if (debug) {
        if (server[0] == '\0')
          plat::LogWrite(0, "iVornastel: Comparing Local doclink with include[%d]='%s'", i + 1,
                         ctx->IncludeHintServers[i]);
        else
          plat::LogWrite(0, "iVornastel: Comparing '%s' with include[%d]='%s'", server, i + 1,
                         ctx->IncludeHintServers[i]);
      }
      included = ServerMatches(server, ctx->IncludeHintServers[i]) || ReplicaOverride(ctx, replica);
    }
    if (!included) {
      plan.Excluded = true;
      return plan;
    }
  }
  int m = -1;
  // Entry 0 is the fallback, so real mappings start at 1 and the arrays have one element more than
  // kMaxDatabaseMaps. The comparison is exact and the replica's digits are written in capitals, so
  // MapDBFrom has to hold 16 capital digits.
  for (int i = 1; i <= ctx->MapCount && i <= kMaxDatabaseMaps; ++i) {
    if (std::strncmp(replica.c_str(), ctx->MapDBFrom[i], 16) == 0) {
      m = i;
      break;
    }
  }
  if (m < 0 && ctx->RenderingEnabled == 0 && urlBits) {
    if (ctx->MapDBTo[0][0] != '\0') {
      m = 0;
    } else if ((type & kLinkWebUrl) != 0) {
      // The default template is stored in the context, so later links planned with the same
      // context find entry 0 filled.
      CopyTextBounded(ctx->MapDBTo[0], kWebTemplate, sizeof ctx->MapDBTo[0]);
      m = 0;
    }
  }
  plan.Map = m;
  plan.Template = m >= 0 && ctx->MapDBTo[m][0] != '\0';
  // A mapping with a template yields a URL even when no URL bit is set. An unmapped link with type
  // 0x06 and an empty entry 0 gets both: 0x04 asks for the URL and 0x02 for the NDL file.
  plan.Url = plan.Template || urlBits;
  plan.Ndl = (type & kLinkNDLFiles) != 0 && (m >= 0 ? ctx->ForceViews[m][0] != '\0' && ctx->MapDBTo[m][0] == '\0' : true);
  return plan;
}

// The replacement is appended in reading order: the original link if it is kept, the URL, the
// Notes URL text, then the NDL label. An append that fails ends the work with its status, and what
// was written before it is not taken back here.
uint16_t DecideLinkTarget(LinkRewrite_Info* rw, const char* server, const char* comment, const char* anchor,
                          const NoteLink_Info& link) {
  LinkContext_Info* ctx = rw->OwnerContext;
  const uint16_t type = rw->DocLinkType;
  const LinkPlan plan = PlanLink(ctx, type, server, link, true);
  if (plan.Left) {
    ctx->LinkExcluded = 1;
    return 0;
  }
  ctx->LinkExcluded = 0;
  if (plan.Excluded) return ExcludedOutput(rw, server);

  // Links left alone or excluded have returned by now, so they use up no number.
  rw->LinkNumber += 1;
  const int m = plan.Map;
  const bool mapped = m >= 0;
  const bool withTemplate = plan.Template;
  const bool urlWritten = plan.Url;
  const std::string url =
      !urlWritten ? std::string() : withTemplate ? ExpandTemplate(ctx, m, server, link) : NotesURL(server, link);
  // The same mapping condition as in PlanLink's Ndl, without the type bit, which is tested
  // separately below. The two must be changed together.
  const bool ndlWanted = mapped ? ctx->ForceViews[m][0] != '\0' && ctx->MapDBTo[m][0] == '\0' : true;
  // With type 0x12 the file is still made but no label is written, because 0x10 turns the label
  // off.
  const bool ndlLabel = (type & kLinkNDLFiles) != 0 && ndlWanted && (type & kLinkNDLNoLabel) == 0 && ctx->LinkText[0] != '\0';
  // What the link's replacement goes on with after its URL: the Notes URL text form, or an NDL label.
  const bool more = ((type & kLinkNotesUrlText) != 0 && !mapped) || ndlLabel;

  uint16_t st = 0;
  // The sender's words stay: a link with text whose replacement does not carry that text (a URL
  // hotspot around it, an NDL label after it) goes out as it came, with what the bits ask for after it.
  const bool carried = (urlWritten && (type & kLinkUrlText) == 0 && url.size() <= kLinkURLMax &&
                        ctx->CurrentLinkText[0] != '\0') ||
                       (ndlLabel && ctx->CurrentLinkText[0] != '\0');
  bool linkKept = false;
  // Take the words "Budget" and type 0x04: a bare URL would drop them, so the original records are
  // flushed first and a blank set before the URL. With type 0x08 the hotspot is built around
  // "Budget", carried is true and nothing is flushed.
  if (!carried && ctx->CurrentLinkText[0] != '\0' && ctx->DocLinkPreserve == 0 && rw->PendingLength > 0) {
    if ((st = FlushPendingRecord(rw)) != 0) return st;
    if ((st = AppendLinkTextRecord(" ", rw, 0, false)) != 0) return st;
    linkKept = true;
  }
  if (urlWritten) {
    if (url.size() > kLinkURLMax) {
      plat::LogWrite(0, "%s: link URL longer than %zu characters not written; the link stays", kProductText,
                     kLinkURLMax);
      // If the link was not flushed above, this flag asks for its records to be kept, since no URL
      // takes their place.
      if (!linkKept) rw->KeepLinkRecords = 1;
    } else {
      // A URL written as text stands apart from what follows; a hotspot holds its words, and what
      // follows it (a period, say) stays as close to it as it was to the link.
      const bool asText = (type & kLinkUrlText) != 0;
      if (asText)
        st = AppendLinkTextRecord(url.c_str(), rw, 0, false);
      else
        st = AppendURLHotspot(ctx->CurrentLinkText[0] != '\0' ? ctx->CurrentLinkText : ctx->LinkText, url.c_str(), rw);
      if (st == 0 && (asText || more)) st = AppendLinkTextRecord(" ", rw, 0, false);
      if (st != 0) return st;
    }
  }
  if ((type & kLinkNotesUrlText) != 0 && !mapped) {
    char text[kLinkURLTextMax];
    BuildLinkURLText(server, comment, anchor, link, text, sizeof text);
    if ((st = AppendLinkTextRecord(text, rw, 0, true)) != 0) return st;
  }
  if ((type & kLinkNDLFiles) != 0) {
    if (ndlWanted) {
      // A mapped link reaches this point only with a forced view of its own. Otherwise entry 0's
      // view is used if set, and null makes BuildNDLText write the link's own view id.
      const char* view = mapped ? ctx->ForceViews[m] : (ctx->ForceViews[0][0] != '\0' ? ctx->ForceViews[0] : nullptr);
      uint16_t ndl = 0;
      // A text that cannot be stored still lets the link be replaced, labelled as broken.
      BuildNDLText(ctx, rw->Note, rw->LinkNumber, &ndl, server, comment, anchor, link, view);
      // A zero number covers both a full table and failed memory, so the count, not the returned
      // status, records the loss.
      if (ndl == 0) ctx->NDLMissing += 1;
      if ((type & kLinkNDLNoLabel) == 0 && ctx->LinkText[0] != '\0') {
        char label[sizeof ctx->LinkText + 32];
        if (ndl != 0)
          std::snprintf(label, sizeof label, "[%s%d]", ctx->LinkText, ndl);
        else
          std::snprintf(label, sizeof label, "[Broken Link (%d)]", rw->LinkNumber);
        // The label does not contain the link's words, so they go before it unless the whole link
        // was kept. With "Budget", "Link" and file number 3, this step appends "Budget" and then "
        // [Link3]".
        if (ctx->CurrentLinkText[0] != '\0' && !linkKept) {
          if ((st = AppendLinkTextRecord(ctx->CurrentLinkText, rw, 0, true)) != 0) return st;
          st = AppendLinkTextRecord((std::string(" ") + label).c_str(), rw, 0, false);
        } else {
          st = AppendLinkTextRecord(label, rw, 0, false);
        }
      }
    }
  }
  return st;
}

uint16_t BuildLinkURLText(const char* /*server*/, const char* comment, const char* anchor, const NoteLink_Info& link,
                          char* output, size_t capacity) {
  if (output == nullptr || capacity == 0) return 0;
  const std::string replica = ReplicaHex(link);
  const std::string view = UnidHex(link.View, false);
  const std::string note = UnidHex(link.Note, false);
  const char* c = comment != nullptr ? comment : "";
  int n = 0;
  switch (LinkKind(link, anchor)) {
    case 1:
      n = std::snprintf(output, capacity, "DB-Link (%s) notes://%s/%s ", c, "", replica.c_str());
      break;
    case 2:
      n = std::snprintf(output, capacity, "View-Link (%s) notes://%s/%s/%s ", c, "", replica.c_str(), view.c_str());
      break;
    default:  // a document link with an anchor opens the document
      n = std::snprintf(output, capacity, "Doc-Link (%s) notes://%s/%s/%s/%s ", c, "", replica.c_str(), view.c_str(),
                        note.c_str());
      break;
  }
  // A cut text ends on a whole character.
  if (n > 0 && static_cast<size_t>(n) >= capacity)
    output[plat::LmbcsFitLength(output, std::strlen(output), capacity - 1)] = '\0';
  return 0;
}

namespace {

// Working character by character into a new text means that the references just written are not
// scanned again: "a<b" gives "a&#60;b".
std::string AngleReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<')
      out += "&#60;";
    else if (c == '>')
      out += "&#62;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// The number handed back is the table position plus one, and 0 means that nothing was stored. A
// full table also returns status 0, so callers must test the number.
uint16_t BuildNDLText(LinkContext_Info* ctx, plat::NoteHandle /*note*/, uint32_t /*linkNumber*/, uint16_t* ndlNumber,
                      const char* server, const char* comment, const char* anchor, const NoteLink_Info& link,
                      const char* forcedView) {
  *ndlNumber = 0;
  const int kind = LinkKind(link, anchor);
  char replica[18];
  FormatTimedateColon(link.Replica.Innards[0], link.Replica.Innards[1], replica);
  // A forced view is written by name, cut to 99 characters on a single line; otherwise the view's
  // id is written in its "OF...-ON..." form.
  const std::string view = forcedView != nullptr && forcedView[0] != '\0' ? OneLine(forcedView, 99) : UnidOF(link.View);
  if (ctx->DebugLevel > 2) plat::LogWrite(0, "%s: Temp NDL file is stored in memory", kProductText);

  std::string text = "Auto-generated by iVornastel!<NDL>\n";
  text += std::string("<REPLICA ") + replica + ">\n";
  // The depth of the link decides the elements: a database link has neither VIEW nor NOTE, a view
  // link has VIEW, and kinds 3 and 4 have both.
  if (kind != 1) text += "<VIEW " + view + ">\n";
  if (kind >= 3) text += "<NOTE " + UnidOF(link.Note) + ">\n";
  const char* hint = server != nullptr && server[0] != '\0' ? server : ctx->HintServers[0];
  // The hint and the comment come with the link, from its sender: a '<' or '>' of theirs becomes a
  // character reference, so that no text ends its element or opens another.
  if (hint[0] != '\0') text += "<HINT>" + AngleReferences(OneLine(hint, 79)) + "</HINT>\n";
  text += "<REM>" + AngleReferences(OneLine(comment != nullptr ? comment : "", 511)) + "</REM>\n";
  text += "</NDL>\n";
  if (text.size() > kNDLTextMax) text.resize(plat::LmbcsFitLength(text.data(), text.size(), kNDLTextMax));

  if (ctx->NDLCount < kMaxNDLEntries) {
    if (ctx->DebugLevel > 2)
      plat::LogWrite(0, "%s: Adding content for Ctx_->dynamic.ndl_count=%d", kProductText, ctx->NDLCount);
    // The extra bytes leave room for the terminator, which is not part of the stored length.
    TrackedBlock_Info* block = GetTrackedBlock(ctx, 1041, "QVReplace", static_cast<uint32_t>(text.size() + 10));
    if (block == nullptr) {
      plat::LogWrite(0, "iVornastel: Memory could not be allocated at CDR1102");
      return kRTNoMemory;
    }
    auto* stored = static_cast<char*>(block->LockedPointer);
    std::memcpy(stored, text.data(), text.size());
    stored[text.size()] = '\0';
    // The table holds a pointer into the tracked block, not a copy. The block must stay until
    // AttachNDLFiles releases it or the event's clean-up frees what is left.
    ctx->NDLTable[ctx->NDLCount] = NDLEntry_Info{stored, static_cast<uint16_t>(text.size())};
    ctx->NDLCount += 1;
    *ndlNumber = ctx->NDLCount;
  }
  if (ctx->DebugLevel > 2) plat::LogWrite(0, "%s: Final Link No is %d", kProductText, *ndlNumber);
  return 0;
}

// File names are numbered i + 1, as BuildNDLText numbers its entries. With "Link" as both texts,
// the third entry becomes "Link3.ndl" and matches the label "[Link3]".
uint16_t AttachNDLFiles(LinkContext_Info* ctx, plat::NoteHandle note) {
  plat::DbHandle db = 0;
  plat::Status st = plat::NoteGetDatabase(note, &db);
  if (st != plat::kOK) return static_cast<uint16_t>(st & 0x3FFF);
  char prefix[40];
  CopyTextBounded(prefix, ctx->AttachmentText, sizeof prefix);
  // The buffer has already cut the prefix to 39 bytes; this cuts it to 32 characters. With up to
  // three digits and ".ndl" the name stays within its 64 bytes.
  prefix[plat::LmbcsPrefixLength(prefix, std::strlen(prefix), 32)] = '\0';
  for (int i = 0; i < ctx->NDLCount && i < kMaxNDLEntries; ++i) {
    NDLEntry_Info& entry = ctx->NDLTable[i];
    // Entries handled by an earlier call have a null Text and are passed over, so they are not
    // attached twice.
    if (entry.Text == nullptr || entry.Length == 0) continue;
    char name[64];
    std::snprintf(name, sizeof name, "%s%d.ndl", prefix, i + 1);
    if (ctx->DebugLevel != 0) plat::LogWrite(0, "%s: attaching '%s'", kProductText, name);
    // The attachment leaves neither its object nor its item behind when it fails.
    const RTStatus attached = AttachBufferAsFile(db, note, name, entry.Text, entry.Length);
    // The block is released before the status is looked at, so a failed attachment does not hold
    // on to it. The entries after a failed one stay in the table.
    ReleaseTrackedPointer(ctx, entry.Text);
    entry.Text = nullptr;
    if (attached != 0) return static_cast<uint16_t>(attached & 0x3FFF);
  }
  return 0;
}

// The lowest digit comes first, with 'a' for 0: 28 gives "cb". Zero gives an empty text. A 32-bit
// number needs at most seven letters, so output must hold eight bytes.
int EncodeBase26(uint32_t number, char* output) {
  int n = 0;
  while (number != 0) {
    output[n++] = static_cast<char>('a' + number % 26);
    number /= 26;
  }
  output[n] = '\0';
  return n;
}

// The output buffer must hold 256 bytes. The name joins the caller's parts, a word of the current
// time and random letters; whether such a file exists is not checked here.
size_t MakeUniqueFileName(const char* prefix, const char* middle, uint16_t number, const char* extension,
                          char* output) {
  std::snprintf(output, 256, "%s%s%d_%08" PRIx32, prefix != nullptr ? prefix : "", middle != nullptr ? middle : "",
                number, plat::Now().Innards[0]);
  size_t length = std::strlen(output);
  // One generator per thread means that no lock is needed around it.
  static thread_local std::minstd_rand random(std::random_device{}());
  // The limit keeps the copy inside the buffer: from 245 characters, seven letters more make 252,
  // and the terminator still fits.
  for (int i = 0; i < 3 && length < 246; ++i) {
    char letters[8];
    const int n = EncodeBase26(static_cast<uint32_t>(random()), letters);
    std::memcpy(output + length, letters, static_cast<size_t>(n) + 1);
    length += static_cast<size_t>(n);
  }
  const size_t extensionLength = extension != nullptr ? std::strlen(extension) : 0;
  // The extension goes on whole or not at all; when it does not fit, the name and the returned
  // length stay without it.
  if (length + extensionLength < 256) {
    std::memcpy(output + length, extension != nullptr ? extension : "", extensionLength + 1);
    length += extensionLength;
  }
  return length;
}

// Adds the name if it is not in the list yet and reports the size of the list. A name already
// there, compared exactly, is not added again, and on failure the count stays 0.
uint16_t CountAttachmentsList(plat::NoteHandle note, const char* name, uint16_t* count) {
  *count = 0;
  const std::string_view item = "iVornastelAttachments";
  const auto entries = [&](std::vector<std::string>* out) -> plat::Status {
    out->clear();
    plat::ItemInfo info{};
    plat::Status st = plat::ItemInfoFirst(note, item, &info);
    if (st != plat::kOK) return st;
    const plat::LockedValue value(info.Value);
    if (value.Data() == nullptr) return plat::kErrBadHandle;
    std::vector<std::string_view> views;
    st = plat::TextValueEntries(value.Data(), info.ValueLength, &views);
    // The views are copied into strings while value is in scope, because the list is used after
    // this function returns.
    out->assign(views.begin(), views.end());
    return st;
  };
  std::vector<std::string> list;
  const plat::Status read = entries(&list);
  // A missing item is an empty list, and the append below deals with it; other read errors end the
  // call before anything is changed.
  if (read != plat::kOK && read != plat::kErrNoSuchItem) return static_cast<uint16_t>(read);
  bool present = false;
  for (const std::string& entry : list) present = present || entry == name;
  if (!present) {
    const plat::Status st = plat::ItemAppendTextListEntry(note, item, name);
    if (st != plat::kOK) return static_cast<uint16_t>(st);
    // The list is read again after the append, so the count comes from what the note now holds
    // rather than from adding one.
    if (entries(&list) != plat::kOK) return plat::kErrBadHandle;
  }
  *count = static_cast<uint16_t>(list.size());
  return 0;
}
