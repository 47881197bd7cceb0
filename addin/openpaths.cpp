// The open and update paths: a received MIME message made rich text when opened, a message rendered to
// MIME when the web server opens it, and a message converted when it is saved in a mail box. The
// event table does not register their events; they run when a table lists them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "addin/addin.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "store/librarylock.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

// Decides whether an opened or saved message needs its body converted, and runs the conversion so
// that a failure can be undone. Each handler first filters by process text, database, body format
// and settings, takes the library lock and then ConversionLock, and hands a lambda to
// ConvertUnderSnapshot. The lambda connects an engine item to "Body", does the work and answers
// true only on success; false makes the snapshot put the message back. The handlers answer 0 in
// every case but one: a message that could not be restored.
std::atomic<int> g_inbound_level{0};

// On failure the text is emptied as well as 0 returned, because HandleUpdateEvent logs the buffer
// without looking at the length.
size_t Subject(plat::NoteHandle note, char* out, size_t cap) {
  size_t len = 0;
  if (plat::ItemToText(note, "Subject", ',', out, cap, &len) != plat::kOK) {
    out[0] = '\0';
    return 0;
  }
  return len;
}

// "iVornasteliNotesRendering" beginning with '0' switches the web rendering off; false then.
bool WebRenderingOn() {
  char text[4];
  const bool off = plat::SettingText("iVornasteliNotesRendering", text, sizeof text) && text[0] == '0';
  const uint16_t debug = AddinDebugLevel;
  if (off) {
    // The exchange stores the new state and yields the old one in one step, so a change is logged
    // once, by the thread that made it, and not again on every message. A missing setting leaves
    // the rendering on.
    if (OutboundRenderingState.exchange(0) != 0 && debug > 0)
      plat::LogWrite(0, "%s: iNotes MIME rendering disabled", kProductText);
    return false;
  }
  if (OutboundRenderingState.exchange(1) == 0 && debug > 0)
    plat::LogWrite(0, "%s: iNotes MIME rendering enabled", kProductText);
  return true;
}

// Appends the marker text to the item when no chunk holds it yet: a new line, then the text in bold
// red 8-point serif.
void AddMarker(TavloRTItem* item, const char* key) {
  char marker[60];
  if (!plat::SettingText(key, marker, sizeof marker) || marker[0] == '\0') return;
  char definition[96];
  // Cannot be cut short: a marker has at most 59 characters, and the 9 around it make 68, within
  // the 96 bytes.
  std::snprintf(definition, sizeof definition, "Text '%s' 1", marker);
  TavloRTChunk* found = item->DefineChunk(definition);
  const bool present = found != nullptr && found->Exists() == 1;
  // The chunk from DefineChunk is the caller's to delete, so its answer is kept in a flag first.
  delete found;
  if (present || item->DefaultChunk == nullptr) return;
  item->DefaultChunk->AppendNewLines(1, 0);
  item->DefaultChunk->AppendText(marker, 0, "Bold 8pt Red Default Serif");
}

// Null means no session, no memory or no connection. Connecting may already change the note, so
// call this only inside a conversion that runs under a snapshot.
EngineItem ConnectBody(plat::NoteHandle note) {
  if (AddinSession == nullptr) return nullptr;
  EngineItem item(new (std::nothrow) TavloRTItem(AddinSession));
  if (item == nullptr) return nullptr;
  item->ConnectBackend(note, "Body", 1);
  if (item->IsConnected != 1) return nullptr;
  return item;
}

// The answer of a path for the outcome of its conversion: a message that could not be put back
// after a failure is stopped.
int PathAnswer(SnapshotOutcome outcome) { return outcome == SnapshotOutcome::NotRestored ? kMessageNotRestored : 0; }

}  // namespace

int HandleOpenEvent(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t serverSide) {
  const char* text = processText != nullptr ? processText : "";
  const uint16_t debug = AddinDebugLevel;
  // Only the start of the text is compared, so whatever follows "Client", "Server" or "HTTP" does
  // not alter the path taken.
  const bool inbound = std::strncmp(text, "Client", 6) == 0 || std::strncmp(text, "Server", 6) == 0;
  const bool web = std::strncmp(text, "HTTP", 4) == 0;
  if (!inbound && !web) {
    if (debug >= 1) plat::LogWrite(0, "%s: Open event caught for unknown reason", kProductText);
    return 0;
  }
  if (PassesDatabaseFilter(db, note, text, 0, inbound ? 0 : serverSide) != 1) {
    if (debug >= 5) plat::LogWrite(0, "iVornastel (%s): OPEN: iVornastel not necessary for this document", text);
    return 0;
  }
  // The library lock first, as every event takes it, then the add-in's own.
  const LibraryGuard library;
  std::lock_guard<std::mutex> conversion(*ConversionLock);
  char processName[kProcessTextSize];
  CopyTextBounded(processName, text, sizeof processName);
  if (inbound) {
    if (debug >= 2) {
      plat::LogWrite(0, "iVornastel (%s): OPEN-DBG: %s", text, text);
      char options[40];
      size_t len = 0;
      if (plat::ItemToText(note, "MailOptions", ',', options, sizeof options, &len) != plat::kOK)
        plat::LogWrite(0, "iVornastel: No 'MailOptions' field");
      else
        plat::LogWrite(0, "iVornastel: MailOptions field='%s'", options);
    }
    // The two directions need opposite bodies: inbound goes on only with a MIME body, the web path
    // only with one that is not MIME yet.
    if (!BodyIsNativeMime(note)) {
      if (debug >= 4) plat::LogWrite(0, "iVornastel (%s): OPEN: iVornastel not necessary as %s is not in MIME", text, "Body");
      return 0;
    }
    char level[2];
    // Without the setting the level is 1; text that does not start with a number reads as 0 and
    // switches the inbound rendering off.
    const int now = plat::SettingText("iVornastelInboundRendering", level, sizeof level) ? std::atoi(level) : 1;
    // Remembers the level across events to log changes only: 0 to 2 is logged as enabled, 2 to 1
    // as switched to 1, and 1 to 1 not at all.
    const int previous = g_inbound_level.exchange(now);
    if (now != 0) {
      if (debug > 0 && previous == 0) plat::LogWrite(0, "%s: Inbound rendering enabled", kProductText);
      else if (debug > 0 && previous != now) plat::LogWrite(0, "%s: Inbound rendering switched to %d", kProductText, now);
    } else {
      if (debug > 0 && previous != 0) plat::LogWrite(0, "%s: Inbound rendering disabled", kProductText);
      return 0;
    }
  } else {
    if (BodyIsNativeMime(note)) {
      if (debug >= 5) plat::LogWrite(0, "iVornastel (%s): OPEN: iVornastel not necessary as %s is already MIME", text, "Body");
      return 0;
    }
    // From here the link pass and the conversion options work with ProcessKind, while the log
    // lines and the snapshot keep the event's own text.
    CopyTextBounded(processName, ProcessKind, sizeof processName);
    auto context = std::make_unique<LinkContext_Info>();
    std::memset(context.get(), 0, sizeof(LinkContext_Info));
    CopyTextBounded(context->LinkText, "Link", sizeof context->LinkText);
    CopyTextBounded(context->AttachmentText, "Link", sizeof context->AttachmentText);
    context->Session = AddinSession;
    context->DebugLevel = debug;
    const int go = RunLinkPass(db, note, processName, nullptr, context.get());
    // Has to come before any return and before the context goes: the unique_ptr frees the context
    // alone, not the tracked blocks that hang from it.
    DeallocateAllTracked(context.get());
    // The link pass has run by now even if web rendering is off; the setting is looked at only
    // when the pass answers nonzero.
    if (go == 0 || !WebRenderingOn()) return 0;
  }

  // Connecting converts a MIME body into rich text (inbound); the web rendering converts to MIME.
  auto convert = [&]() -> bool {
    // Lives only inside the lambda, so the item is destroyed, on a return as on an exception,
    // before the snapshot starts to put the note's items back.
    EngineItem item = ConnectBody(note);
    if (item == nullptr) return false;
    if (debug >= 1) {
      char subject[40];
      if (Subject(note, subject, sizeof subject) > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "iVornastel: Converting %s email (open) '%s'",
                      inbound ? "inbound" : "outbound", subject);
        plat::LogWrite(0, "%s", line);
        ShowHostMessage(line);
      } else {
        ShowHostMessage("iVornastel: Converting email (open)");
      }
    }
    if (inbound) {
      AddMarker(item.get(), "iVornastelRenderToRT");
    } else {
      char options[kOptionsMax + 300];
      // 44 bytes smaller than options, which leaves room for the 21 characters put in front of it
      // below.
      char base[kOptionsMax + 256];
      BuildConversionOptions(processName, base, sizeof base);
      std::snprintf(options, sizeof options, "HybridFontTags='Yes' %s", base);
      SetAttachedGraphicsInline(item.get());
      if (item->DefaultChunk != nullptr) item->DefaultChunk->ConvertBitmaps("");
      // Added before ConvertToMIME so that the marker becomes part of the MIME body.
      AddMarker(item.get(), "iVornastelRenderToMIME");
      // Cleared right before the conversion: MimeConversionSucceeded reads both fields, and a
      // value left by the steps above would be taken for this conversion's result.
      item->LastStatus = 0;
      item->ErrorNumber = 0;
      item->ConvertToMIME("Body", kHtmlPartHeader, nullptr, "HTML", options, 0, options, 0, nullptr);
      if (!MimeConversionSucceeded(item.get(), note)) return false;
    }
    if (debug >= 3) ShowHostMessage("Converted to MIME by iVornastel (open)");
    return true;
  };
  // The third argument names the body the message falls back to, for the log line after a restore:
  // the format it had before, not the one aimed at.
  return PathAnswer(ConvertUnderSnapshot(note, text, inbound ? "MIME" : "rich-text", convert));
}

// Converts to MIME like the web path of HandleOpenEvent, but runs no link pass, adds no marker and
// builds the options from the event's text. All its filters run before the locks are taken, so a
// message that needs nothing does not wait for another conversion.
int HandleUpdateEvent(plat::DbHandle db, plat::NoteHandle note, const char* processText, uint32_t serverSide) {
  const char* text = processText != nullptr ? processText : "";
  const uint16_t debug = AddinDebugLevel;
  if (PassesDatabaseFilter(db, note, text, 1, serverSide) != 1) {
    if (debug >= 5) plat::LogWrite(0, "iVornastel (%s): OPEN: iVornastel not necessary for this document", text);
    return 0;
  }
  if (BodyIsNativeMime(note)) {
    if (debug >= 5) plat::LogWrite(0, "iVornastel (%s): OPEN: iVornastel not necessary as %s is already MIME", text, "Body");
    return 0;
  }
  if (!WebRenderingOn()) return 0;
  // The recipients are checked only when serverSide is 0; with any other value the message goes
  // straight to the conversion.
  if (serverSide == 0) {
    const auto mode = static_cast<uint16_t>(plat::SettingNumber("iVornastelFilterMode"));
    if (HasInternetRecipient(note, mode, serverSide) == 0) {
      char subject[40];
      Subject(note, subject, sizeof subject);
      if (debug >= 1) plat::LogWrite(0, "No recipients match filter. Subject=%s", subject);
      return 0;
    }
  }
  // The library lock first, as every event takes it, then the add-in's own.
  const LibraryGuard library;
  std::lock_guard<std::mutex> conversion(*ConversionLock);
  auto convert = [&]() -> bool {
    EngineItem item = ConnectBody(note);
    if (item == nullptr) return false;
    char options[kOptionsMax + 256];
    BuildConversionOptions(text, options, sizeof options);
    SetAttachedGraphicsInline(item.get());
    if (item->DefaultChunk != nullptr) item->DefaultChunk->ConvertBitmaps("");
    if (debug >= 1) {
      char subject[40];
      if (Subject(note, subject, sizeof subject) > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "iVornastel: Converting email (update) '%s'", subject);
        plat::LogWrite(0, "%s", line);
        ShowHostMessage(line);
      } else {
        ShowHostMessage("iVornastel: Converting email (update)");
      }
    }
    item->LastStatus = 0;
    // As in the open path, old status must not be mistaken for the outcome of the call below.
    item->ErrorNumber = 0;
    item->ConvertToMIME("Body", "Content-Type: text/html; charset=\"iso-8859-1\" Content-Disposition: inline",
                        nullptr, "HTML", options, 0, options, 0, nullptr);
    if (!MimeConversionSucceeded(item.get(), note)) return false;
    if (debug >= 3) ShowHostMessage("Converted to MIME by iVornastel (update)");
    return true;
  };
  return PathAnswer(ConvertUnderSnapshot(note, text, "rich-text", convert));
}
