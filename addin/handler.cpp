// The event handler and the conversion road of one outgoing message: filters, the link pass, the
// conversion of the rich-text "Body" into native MIME, and the clean-up. The handler never saves the
// note: the router does after it returns.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/timedate.h"
#include "objects/chunkprops.h"
#include "store/librarylock.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

std::atomic<ConversionObserver> g_observer{nullptr};

const char* EventLabel(uint16_t event) {
  switch (event) {
    case 5: return ":Open";
    case 7: return ":Create";
    case 10: return ":OpenByID";
    case 47: return ":Update";
    case 64: return ":OpenExtended";
    case 83: return ":Send";
    case 102: return ":UpdateExtended";
    case 164: return ":UpdateMailbox";
    default: return ":Other";
  }
}

void AppendText(char* target, size_t capacity, const char* text) {
  const size_t used = std::strlen(target);
  if (used + 1 < capacity) CopyTextBounded(target + used, text, capacity - used);
}

uint16_t ConversionRoad(const plat::EmRecord* record, LinkContext_Info* context, char* processText,
                        size_t processTextSize);

}  // namespace

void SetConversionObserver(ConversionObserver observer) { g_observer = observer; }

bool BodyIsNativeMime(plat::NoteHandle note) {
  plat::ItemInfo info{};
  return plat::ItemInfoFirst(note, "Body", &info) == plat::kOK && info.DataType == plat::kTypeMimePart;
}

// Stepping a chunk from "Graphic 1" on, reading each graphic's storage and setting the attached ones
// inline, walks the item three or four times a graphic, each walk to that graphic: the cost grew with
// the square of the pictures. The engine's inline setting over every graphic does the same in one walk.
void SetAttachedGraphicsInline(TavloRTItem* item) {
  TavloRTChunk* graphics = item->DefineChunk("Graphic *");
  if (graphics == nullptr) return;
  static constexpr char kInline[] = "inline";
  graphics->AlterRichText(kActionSetGraphicStorage, kPropGraphicStorage, sizeof kInline - 1, kStorageInlineEach, 0,
                          kInline, nullptr, nullptr, nullptr);
  delete graphics;
}

void BuildConversionOptions(const char* processText, char* options, size_t capacity) {
  if (options == nullptr || capacity == 0) return;
  char fromIni[kOptionsMax + 1];
  if (!plat::SettingText("iVornastelMIMEProperies", fromIni, sizeof fromIni)) fromIni[0] = '\0';
  std::string text = fromIni;
  // A value that does not end in a blank would run into the first fixed option.
  if (!text.empty() && text.back() != ' ') text += ' ';
  text += kFixedOptions;
  text += " ProcName='";
  text += processText != nullptr ? processText : "";
  text += "' ";
  CopyTextBounded(options, text.c_str(), capacity);
}

namespace {

uint16_t HandleEvent(plat::EmRecord* record) {
  if (record == nullptr) return static_cast<uint16_t>(HandlerReturnCode);
  auto context = std::make_unique<LinkContext_Info>();
  std::memset(context.get(), 0, sizeof(LinkContext_Info));
  CopyTextBounded(context->LinkText, "Link", sizeof context->LinkText);
  CopyTextBounded(context->AttachmentText, "Link", sizeof context->AttachmentText);
  context->Session = AddinSession;
  context->DebugLevel = static_cast<uint16_t>(plat::SettingNumber("iVornastelDebug"));

  char processText[kProcessTextSize];
  CopyTextBounded(processText, ProcessKind, sizeof processText);
  if (context->DebugLevel != 0) AppendText(processText, sizeof processText, EventLabel(record->EventId));

  const plat::EmArgument* args = record->Arguments;
  // The open, create and update paths read the level of this event too.
  if (record->EventId != 83 && record->EventId != 164) AddinDebugLevel = context->DebugLevel;
  switch (record->EventId) {
    case 83:
    case 164:
      return ConversionRoad(record, context.get(), processText, sizeof processText);
    case 5:
    case 10:
    case 64: {
      if (record->HostStatus != 0 || record->NotificationType == plat::kEmBefore || args == nullptr)
        return static_cast<uint16_t>(HandlerReturnCode);
      const auto db = static_cast<plat::DbHandle>(args[0]);
      uint32_t flags = 0;
      const plat::EmArgument* noteAddress = nullptr;
      if (record->EventId == 10) {
        flags = static_cast<uint16_t>(args[2]);
        noteAddress = &args[3];
      } else {
        flags = record->EventId == 5 ? static_cast<uint16_t>(args[2]) : static_cast<uint32_t>(args[2]);
        noteAddress = record->EventId == 5 ? &args[3] : &args[5];
        if (context->DebugLevel != 0) {
          char extra[48];
          std::snprintf(extra, sizeof extra, " [%x] Flags=%x", static_cast<unsigned>(args[1]), flags);
          AppendText(processText, sizeof processText, extra);
        }
      }
      const auto* notePointer = reinterpret_cast<const plat::NoteHandle*>(*noteAddress);
      const plat::NoteHandle note = notePointer != nullptr ? *notePointer : 0;
      if (plat::SettingNumber("iVornastelNoInboundOnReplicate") != 0 && (flags & 0x80000) != 0 &&
          (flags & 0x8000) != 0)
        return kContinueStatus;
      const int opened = HandleOpenEvent(db, note, processText, ServerSideProcess);
      return opened != 0 ? static_cast<uint16_t>(opened) : kContinueStatus;
    }
    case 7: {
      if (record->HostStatus != 0 || record->NotificationType == plat::kEmBefore || args == nullptr)
        return static_cast<uint16_t>(HandlerReturnCode);
      const auto db = static_cast<plat::DbHandle>(args[0]);
      const auto* notePointer = reinterpret_cast<const plat::NoteHandle*>(args[1]);
      const plat::NoteHandle note = notePointer != nullptr ? *notePointer : 0;
      if (note == 0) return kContinueStatus;
      char inbound[4];
      if (std::strncmp(processText, "Client", 6) == 0 &&
          plat::SettingText("iVornastelInboundRendering", inbound, 2) && std::atoi(inbound) > 1 &&
          PassesDatabaseFilter(db, note, processText, 0, 0) == 1)
        plat::ItemSetText(note, "iVornastelConvert", "Y");
      return kContinueStatus;
    }
    case 47:
    case 102: {
      if (record->HostStatus != 0 || record->NotificationType != plat::kEmBefore || args == nullptr)
        return static_cast<uint16_t>(HandlerReturnCode);
      const auto note = static_cast<plat::NoteHandle>(args[0]);
      const uint32_t flags = record->EventId == 47 ? static_cast<uint16_t>(args[1]) : static_cast<uint32_t>(args[1]);
      if (note == 0 || (flags & 0x8000) != 0) return kContinueStatus;
      plat::DbHandle db = 0;
      plat::NoteGetDatabase(note, &db);
      const int updated = HandleUpdateEvent(db, note, processText, ServerSideProcess);
      return updated != 0 ? static_cast<uint16_t>(updated) : kContinueStatus;
    }
    default:
      return static_cast<uint16_t>(HandlerReturnCode);
  }
}

}  // namespace

extern "C" uint16_t EMHandlerProc(plat::EmRecord* record) {
  const LibraryGuard guard;
  // Nothing may leave into the host: the road restores what a failing conversion changed, and
  // whatever else throws (memory running out on a large message) lets the message go on unchanged.
  try {
    return HandleEvent(record);
  } catch (...) {
    try {
      plat::LogWrite(0, "%s: an event (%u) was left on an exception; the message goes on unchanged", kProductText,
                     record != nullptr ? static_cast<unsigned>(record->EventId) : 0u);
    } catch (...) {
    }
    return kContinueStatus;
  }
}

namespace {

uint16_t ConversionRoad(const plat::EmRecord* record, LinkContext_Info* context, char* processText,
                        size_t processTextSize) {
  const uint16_t event = record->EventId;
  const plat::EmArgument* args = record->Arguments;
  AddinDebugLevel = static_cast<uint16_t>(plat::SettingNumber("iVornastelDebug"));
  const uint16_t debug = AddinDebugLevel;
  const plat::NoteHandle note = args != nullptr ? static_cast<plat::NoteHandle>(args[0]) : 0;

  if (debug >= 4)
    plat::LogWrite(0, "%s: Trapping %s event (%s) (hnote=%ld)", kProductText,
                   event == 164 ? "NSFNoteUpdateMailBox" : "MailSendNote",
                   record->NotificationType == plat::kEmBefore ? "Before" : "After", static_cast<long>(note));
  if (record->NotificationType != plat::kEmBefore) return static_cast<uint16_t>(HandlerReturnCode);
  if (note == 0) return kContinueStatus;

  uint32_t* modifiedFlag = nullptr;
  if (event == 164) {
    if ((static_cast<uint16_t>(args[1]) & 0x8000) != 0) return static_cast<uint16_t>(HandlerReturnCode);
  } else {
    const auto sendFlags = static_cast<uint16_t>(args[2]);
    modifiedFlag = reinterpret_cast<uint32_t*>(args[3]);
    if (debug >= 3) {
      char line[96];
      std::snprintf(line, sizeof line, "EM_MAILSENDNOTE: UpdateFlags=%x (%s)", static_cast<unsigned>(sendFlags),
                    (sendFlags & 0x400) != 0 ? "true" : "false");
      plat::LogWrite(0, "%s", line);
      ShowHostMessage(line);
    }
    if ((sendFlags & 0x400) != 0) return static_cast<uint16_t>(HandlerReturnCode);
  }

  uint16_t noteClass = 0;
  if (plat::NoteGetClass(note, &noteClass) != plat::kOK || noteClass != plat::kNoteClassDocument)
    return static_cast<uint16_t>(HandlerReturnCode);
  // Whether the add-in converted the message already is its own record's answer, never an item the
  // message could arrive with.
  if (WasProcessed(note)) return static_cast<uint16_t>(HandlerReturnCode);
  if (BodyIsNativeMime(note)) {
    if (debug >= 5)
      plat::LogWrite(0, "%s (%s): OPEN: iVornastel not necessary as %s is already MIME", kProductText, processText,
                     "Body");
    return static_cast<uint16_t>(HandlerReturnCode);
  }

  char mode[2];
  RecipientFilterMode = plat::SettingText("iVornastelFilterMode", mode, sizeof mode)
                            ? static_cast<uint16_t>(std::atoi(mode))
                            : static_cast<uint16_t>(1);
  if (RecipientFilterMode != 0 && HasInternetRecipient(note, RecipientFilterMode, ServerSideProcess) == 0) {
    char subject[40];
    size_t len = 0;
    if (debug >= 2 && plat::ItemToText(note, "Subject", ',', subject, sizeof subject, &len) == plat::kOK && len > 0)
      plat::LogWrite(0, "No recipients match filter. Subject=%s", subject);
    return static_cast<uint16_t>(HandlerReturnCode);
  }

  plat::DbHandle db = 0;
  plat::NoteId noteId = 0;
  plat::NoteGetDatabase(note, &db);
  plat::NoteGetId(note, &noteId);
  if (context->DebugLevel != 0) {
    char extra[24];
    std::snprintf(extra, sizeof extra, " [%x]", static_cast<unsigned>(noteId));
    AppendText(processText, processTextSize, extra);
  }

  std::unique_lock<std::mutex> conversion;
  if (ConversionLock != nullptr) conversion = std::unique_lock<std::mutex>(*ConversionLock);

  plat::NamedMutexHandle mutex = 0;
  int mutexTaken = 0;
  // The named mutex is released and the tracked blocks freed on every way out, an exception's too.
  struct EventEnd {
    plat::NamedMutexHandle* Mutex;
    int* Taken;
    LinkContext_Info* Context;
    ~EventEnd() {
      UnlockConversionMutex(Mutex, *Taken);
      DeallocateAllTracked(Context);
    }
  } end{&mutex, &mutexTaken, context};

  if (RunLinkPass(db, note, processText, modifiedFlag, context) == 0) return static_cast<uint16_t>(HandlerReturnCode);

  char rendering[2];
  if (plat::SettingText("iVornastelOutboundRendering", rendering, sizeof rendering) && rendering[0] == '0') {
    if (OutboundRenderingState.exchange(0) != 0) plat::LogWrite(0, "%s: Outbound MIME rendering disabled", kProductText);
    return static_cast<uint16_t>(HandlerReturnCode);
  }
  if (OutboundRenderingState.exchange(1) == 0) plat::LogWrite(0, "%s: Outbound MIME rendering enabled", kProductText);

  mutexTaken = LockConversionMutex(&mutex);

  // The process-wide session is made once, under the conversion lock, when start-up could not.
  if (AddinSession == nullptr) AddinSession = new LSXLsiSession();
  context->Session = AddinSession;

  char options[kOptionsMax + 256];
  BuildConversionOptions(processText, options, sizeof options);

  auto convert = [&]() -> bool {
    EngineItem item(new (std::nothrow) TavloRTItem(AddinSession));
    if (item == nullptr) return false;
    item->ConnectBackend(note, "Body", 1);
    if (item->IsConnected != 1) return false;

    if (debug >= 1) {
      char subject[40];
      size_t len = 0;
      if (plat::ItemToText(note, "Subject", ',', subject, sizeof subject, &len) == plat::kOK && len > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "iVornastel: Converting email '%s'", subject);
        plat::LogWrite(0, "%s", line);
        ShowHostMessage(line);
      } else {
        ShowHostMessage("iVornastel: Converting email");
      }
    }

    SetAttachedGraphicsInline(item.get());
    // A bitmap that cannot be converted stays as it is: the message is converted all the same.
    if (item->DefaultChunk != nullptr) item->DefaultChunk->ConvertBitmaps("");
    item->LastStatus = 0;
    item->ErrorNumber = 0;

    if (ConversionObserver observer = g_observer.load()) observer(note, 0);
    item->ConvertToMIME("Body", kHtmlPartHeader, nullptr, "HTML", options, 0, options, 0, nullptr);
    if (ConversionObserver observer = g_observer.load()) observer(note, 1);
    if (MimeConversionSucceeded(item.get(), note)) return true;
    // The log says why the message keeps its rich text; the snapshot puts it back.
    const RTStatus reason = item->LastStatus != 0 && item->LastStatus != kRTNothingToSave ? item->LastStatus
                            : item->ErrorNumber != 0                                        ? item->ErrorNumber
                            : item->DefaultChunk != nullptr                                 ? item->DefaultChunk->Status
                                                                                            : RTStatus{0};
    char why[kStatusTextMax + 64];
    if (reason != 0 && reason != kRTNothingToSave) {
      char text[kStatusTextMax + 1];
      LoadStatusText(reason, text, sizeof text);
      std::snprintf(why, sizeof why, "status %u: %s", static_cast<unsigned>(reason), text);
    } else {
      std::snprintf(why, sizeof why, "the body did not become a MIME message");
    }
    plat::LogWrite(0, "%s (%s%s%s)", kProductText, processText, kConversionFailedWords, why);
    return false;
  };
  // Whatever a failing conversion changed is undone: the message keeps its rich text, or, when it
  // cannot be put back, the router is told to stop rather than send what is left.
  switch (ConvertUnderSnapshot(note, processText, "rich-text", convert)) {
    case SnapshotOutcome::Converted:
      if (debug >= 3) ShowHostMessage("Converted to MIME by iVornastel");
      if (event == 164) {
        plat::ItemSetTime(note, "iVornastelStamp", plat::Now());
        RecordProcessed(note);
      }
      break;
    case SnapshotOutcome::NotRestored:
      return kMessageNotRestored;
    case SnapshotOutcome::Restored:
    case SnapshotOutcome::NoSnapshot:
      break;
  }
  return static_cast<uint16_t>(HandlerReturnCode);
}

}  // namespace
