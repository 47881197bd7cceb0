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

// The items of a note as they stood, to put back when a conversion fails half-way: whatever the
// engine managed to change, the message leaves with the body it came with.
struct ItemSnapshot {
  struct Item {
    std::string Name;
    uint16_t Flags;
    uint16_t DataType;
    std::vector<uint8_t> Data;  // without the data-type word
  };
  std::vector<Item> Items;
  bool Taken = false;

  void Take(plat::NoteHandle note) {
    Items.clear();
    Taken = true;
    for (size_t i = 0;; ++i) {
      plat::ItemInfo info{};
      char name[plat::kMaxItemName + 1];
      if (plat::ItemInfoAt(note, i, &info, name, sizeof name) != plat::kOK) break;
      const uint8_t* value = plat::LockValue(info.Value);
      if (value == nullptr) {
        Taken = false;
        return;
      }
      Item item{name, info.Flags, info.DataType, {}};
      if (info.ValueLength > 2) item.Data.assign(value + 2, value + info.ValueLength);
      plat::UnlockValue(info.Value);
      Items.push_back(std::move(item));
    }
  }

  // Puts every item back in its order; false when the note could not be restored.
  bool Restore(plat::NoteHandle note) const {
    if (!Taken) return false;
    for (;;) {
      plat::ItemInfo info{};
      if (plat::ItemInfoAt(note, 0, &info, nullptr, 0) != plat::kOK) break;
      if (plat::ItemDeleteAt(note, info.Item) != plat::kOK) return false;
    }
    for (const Item& item : Items) {
      if (plat::ItemAppend(note, item.Flags, item.Name, item.DataType, item.Data.data(),
                           static_cast<uint32_t>(item.Data.size())) != plat::kOK)
        return false;
    }
    return true;
  }
};

// Whether the engine's conversion reported a failure in the item or its default chunk.
bool ConversionFailed(const TavloRTItem* item) {
  if (item->LastStatus != 0 && item->LastStatus != kRTNothingToSave) return true;
  if (item->ErrorNumber != 0) return true;
  return false;
}

uint16_t ConversionRoad(const plat::EmRecord* record, LinkContext_Info* context, char* processText,
                        size_t processTextSize);

}  // namespace

void SetConversionObserver(ConversionObserver observer) { g_observer = observer; }

bool BodyIsNativeMime(plat::NoteHandle note) {
  plat::ItemInfo info{};
  return plat::ItemInfoFirst(note, "Body", &info) == plat::kOK && info.DataType == plat::kTypeMimePart;
}

void SetAttachedGraphicsInline(TavloRTItem* item, size_t storageRoom) {
  TavloRTChunk* graphic = item->DefineChunk("Graphic 1");
  if (graphic == nullptr) return;
  std::vector<char> storage(storageRoom + 1);
  while (graphic->Exists() == 1) {
    CopyTextBounded(storage.data(), "Not sure", storage.size());
    const uint16_t len = graphic->GetPropertyText("GraphicStorage", storage.data(), static_cast<uint16_t>(storage.size()));
    if (len > 0 && std::strcmp(storage.data(), "Storage Link Attachment") == 0)
      graphic->SetPropertyText("GraphicStorage", "inline", 0);
    if (graphic->GetNextTarget(1) == 0) break;
  }
  delete graphic;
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

extern "C" uint16_t EMHandlerProc(plat::EmRecord* record) {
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
      HandleOpenEvent(db, note, processText, ServerSideProcess);
      return kContinueStatus;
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
      HandleUpdateEvent(db, note, processText, ServerSideProcess);
      return kContinueStatus;
    }
    default:
      return static_cast<uint16_t>(HandlerReturnCode);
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
  if (plat::ItemIsPresent(note, "iVornastelStamp")) return static_cast<uint16_t>(HandlerReturnCode);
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
  TavloRTItem* item = nullptr;
  do {
    if (RunLinkPass(db, note, processText, modifiedFlag, context) == 0) break;

    char rendering[2];
    if (plat::SettingText("iVornastelOutboundRendering", rendering, sizeof rendering) && rendering[0] == '0') {
      if (OutboundRenderingState.exchange(0) != 0)
        plat::LogWrite(0, "%s: Outbound MIME rendering disabled", kProductText);
      break;
    }
    if (OutboundRenderingState.exchange(1) == 0) plat::LogWrite(0, "%s: Outbound MIME rendering enabled", kProductText);

    mutexTaken = LockConversionMutex(&mutex);

    // The process-wide session is made once, under the conversion lock, when start-up could not.
    if (AddinSession == nullptr) AddinSession = new LSXLsiSession();
    context->Session = AddinSession;

    char options[kOptionsMax + 256];
    BuildConversionOptions(processText, options, sizeof options);

    ItemSnapshot before;
    before.Take(note);

    item = new (std::nothrow) TavloRTItem(AddinSession);
    if (item == nullptr) break;
    item->ConnectBackend(note, "Body", 1);
    if (item->IsConnected != 1) break;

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

    SetAttachedGraphicsInline(item, 512);
    // Bitmap conversion is not built for every message yet; its outcome is not looked at.
    if (item->DefaultChunk != nullptr) item->DefaultChunk->ConvertBitmaps("");
    item->LastStatus = 0;
    item->ErrorNumber = 0;

    if (ConversionObserver observer = g_observer.load()) observer(note, 0);
    item->ConvertToMIME("Body", kHtmlPartHeader, nullptr, "HTML", options, 0, options, 0, nullptr);
    if (ConversionObserver observer = g_observer.load()) observer(note, 1);

    // The builder goes on past an item it could not write; a message without its version or id
    // items would leave half-converted, so it counts as failed as well.
    if (ConversionFailed(item) || !BodyIsNativeMime(note) || !plat::ItemIsPresent(note, "MIME_Version") ||
        !plat::ItemIsPresent(note, "$MessageID")) {
      // Whatever the failing conversion changed is undone: the message keeps its rich text, and the
      // log says why.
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
      delete item->DefaultChunk;
      delete item;
      item = nullptr;
      if (!before.Restore(note))
        plat::LogWrite(0, "%s (%s): the message could not be restored after a failed conversion", kProductText,
                       processText);
      else
        plat::LogWrite(0, "%s (%s): conversion failed (%s); the message keeps its rich-text body", kProductText,
                       processText, why);
      break;
    }
    if (debug >= 3) ShowHostMessage("Converted to MIME by iVornastel");
    if (event == 164) plat::ItemSetTime(note, "iVornastelStamp", plat::Now());
  } while (false);

  if (item != nullptr) {
    delete item->DefaultChunk;
    delete item;
  }
  UnlockConversionMutex(&mutex, mutexTaken);
  DeallocateAllTracked(context);
  return static_cast<uint16_t>(HandlerReturnCode);
}

}  // namespace
