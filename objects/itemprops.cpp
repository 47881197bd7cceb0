/*
 * Reads and writes a rich-text item's properties by name, as numbers or as text. The name is
 * looked up in one table, whose row gives the value type, the read-only mark and an id; the id
 * then leads to a 16-bit switch, a font text, a formula item of the note or a case of its own. The
 * helpers that map ids to storage serve getter and setter alike, so both reach the same place. The
 * four property methods hold the library guard while they run, and GetPropertyText calls
 * GetPropertyNumber under it, so the guard has to allow nesting on one thread.
 */
#include "objects/itemprops.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "objects/formulaitem.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/textcopy.h"
#include "store/color.h"
#include "store/librarylock.h"

// Sorted by name without regard to case. The flag word marks the switches.
const PropertyDef_Info ItemPropertyTable[kItemPropertyCount + 1] = {
    {"ActionHotspotFont", kPropertyText, kStorageTextBuffer, 1824, 0, 0, 0, 0, 1},
    {"AutoDecrypt", kPropertyNumber, kStorageItemNumber, 1833, 0, 0, 0, 1, 1},
    {"AutoMergeText", kPropertyNumber, kStorageItemNumber, 1801, 0, 0, 0, 1, 1},
    {"AutoSave", kPropertyNumber, kStorageItemNumber, 1802, 0, 0, 0, 1, 1},
    {"CacheLinkMatching", kPropertyNumber, kStorageItemNumber, 1828, 0, 0, 0, 1, 1},
    {"CacheRecords", kPropertyNumber, kStorageItemNumber, 1821, 0, 0, 0, 1, 1},
    {"ClientPreference", kPropertyText, kStorageTextBuffer, 1832, 0, 0, 0, 0, 1},
    {"ContainerType", kPropertyText, kStorageTextBuffer, 1803, 0, 0, 1, 0, 1},
    {"DefaultTableWidth", kPropertyNumber, kStorageItemNumber, 1819, 0, 0, 0, 0, 1},
    {"FilePath", kPropertyText, kStorageTextBuffer, 1805, 0, 0, 1, 0, 1},
    {"ForceToWindow", kPropertyNumber, kStorageItemNumber, 1820, 0, 0, 0, 1, 1},
    {"Handle", kPropertyNumber, kStorageItemNumber, 1808, 0, 0, 1, 0, 1},
    {"HighlightFont", kPropertyText, kStorageTextBuffer, 1809, 0, 0, 0, 0, 1},
    {"HTMLHeadContent", kPropertyText, kStorageTextBuffer, 1834, 0, 0, 0, 0, 1},
    {"HyperlinkFont", kPropertyText, kStorageTextBuffer, 1810, 0, 0, 0, 0, 1},
    {"ImportExportFile", kPropertyText, kStorageTextBuffer, 1823, 0, 0, 0, 0, 1},
    {"ImportNativeImages", kPropertyNumber, kStorageItemNumber, 1822, 0, 0, 0, 1, 1},
    {"IsConnected", kPropertyNumber, kStorageItemNumber, 1811, 0, 0, 1, 1, 1},
    {"Modified", kPropertyNumber, kStorageItemNumber, 1812, 0, 0, 0, 1, 1},
    {"NoteID", kPropertyText, kStorageTextBuffer, 1813, 0, 0, 1, 0, 1},
    {"PermanentPen", kPropertyNumber, kStorageItemNumber, 1814, 0, 0, 0, 1, 1},
    {"PermanentPenFont", kPropertyText, kStorageTextBuffer, 1815, 0, 0, 0, 0, 1},
    {"PopUpFont", kPropertyText, kStorageTextBuffer, 1831, 0, 0, 0, 0, 1},
    {"Server", kPropertyText, kStorageTextBuffer, 1816, 0, 0, 1, 0, 1},
    {"SuppressMessages", kPropertyNumber, kStorageItemNumber, 1827, 0, 0, 0, 1, 1},
    {"URLFont", kPropertyText, kStorageTextBuffer, 1818, 0, 0, 0, 0, 1},
    {"WebQueryOpen", kPropertyText, kStorageTextBuffer, 1825, 0, 0, 0, 0, 1},
    {"WebQuerySave", kPropertyText, kStorageTextBuffer, 1826, 0, 0, 0, 0, 1},
    {"WindowTitle", kPropertyText, kStorageTextBuffer, 1829, 0, 0, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// These values have to equal the ids written as plain numbers in ItemPropertyTable, for example
// 1810 in the HyperlinkFont row. The compiler does not compare the two, and an id that differs
// falls through to the default cases below. A new property needs a row at its sorted place, an id
// here and a case in a helper or in the methods.
enum : uint16_t {
  kItemPropAutoMergeText = 1801,
  kItemPropAutoSave = 1802,
  kItemPropContainerType = 1803,
  kItemPropFilePath = 1805,
  kItemPropHandle = 1808,
  kItemPropHighlightFont = 1809,
  kItemPropHyperlinkFont = 1810,
  kItemPropIsConnected = 1811,
  kItemPropModified = 1812,
  kItemPropNoteID = 1813,
  kItemPropPermanentPen = 1814,
  kItemPropPermanentPenFont = 1815,
  kItemPropServer = 1816,
  kItemPropURLFont = 1818,
  kItemPropDefaultTableWidth = 1819,
  kItemPropForceToWindow = 1820,
  kItemPropCacheRecords = 1821,
  kItemPropImportNativeImages = 1822,
  kItemPropImportExportFile = 1823,
  kItemPropActionHotspotFont = 1824,
  kItemPropWebQueryOpen = 1825,
  kItemPropWebQuerySave = 1826,
  kItemPropSuppressMessages = 1827,
  kItemPropCacheLinkMatching = 1828,
  kItemPropWindowTitle = 1829,
  kItemPropPopUpFont = 1831,
  kItemPropClientPreference = 1832,
  kItemPropAutoDecrypt = 1833,
  kItemPropHTMLHeadContent = 1834,
};

// A double, so that dividing the 16-bit width by it keeps the fraction of an inch.
constexpr double kTwipsPerInch = 1440.0;

// The 16-bit word that holds a switch of the item; null for any other id or without a state block.
uint16_t* SwitchWord(TavloRTItem* item, uint16_t id) {
  switch (id) {
    case kItemPropAutoDecrypt: return &item->AutoDecrypt;
    case kItemPropAutoMergeText: return &item->AutoMergeText;
    case kItemPropAutoSave: return &item->AutoSave;
    case kItemPropCacheLinkMatching: return &item->CacheLinkMatching;
    case kItemPropCacheRecords: return &item->CacheRecords;
    case kItemPropImportNativeImages: return &item->ImportNativeImages;
    // Listed for the getter: the table marks this property read-only, so SetPropertyNumber returns
    // before it asks for the word.
    case kItemPropIsConnected: return &item->IsConnected;
    case kItemPropModified: return &item->Modified;
    case kItemPropPermanentPen: return &item->PermanentPen;
    case kItemPropSuppressMessages: return &item->SuppressMessages;
    // This switch lives in the state block, not in the item itself, hence the test before its
    // address is taken.
    case kItemPropForceToWindow: return item->State != nullptr ? &item->State->ForceToWindow : nullptr;
    default: return nullptr;
  }
}

// The field of a font-text property; null for any other id.
char** FontText(TavloRTItem* item, uint16_t id) {
  // The address of the field is returned, not its text, because SetPropertyText replaces the
  // pointer itself.
  switch (id) {
    case kItemPropActionHotspotFont: return &item->ActionHotspotFont;
    case kItemPropHighlightFont: return &item->HighlightFont;
    case kItemPropHyperlinkFont: return &item->HyperlinkFont;
    case kItemPropPermanentPenFont: return &item->PermanentPenFont;
    case kItemPropPopUpFont: return &item->PopUpFont;
    case kItemPropURLFont: return &item->URLFont;
    default: return nullptr;
  }
}

// The formula item of the note that a formula property stands for; null for any other id.
const char* FormulaItemName(uint16_t id) {
  switch (id) {
    case kItemPropHTMLHeadContent: return "$HTMLHeadTag";
    case kItemPropWebQueryOpen: return "$WEBQueryOpen";
    case kItemPropWebQuerySave: return "$WEBQuerySave";
    case kItemPropWindowTitle: return "$WindowTitle";
    default: return nullptr;
  }
}

}  // namespace

const PropertyDef_Info* FindItemPropertyDef(const char* name) { return FindPropertyDef(ItemPropertyTable, name); }

// An unknown name, a text property and a switch without a word all answer 0, so a caller cannot
// tell these from a switch that is off.
double TavloRTItem::GetPropertyNumber(const char* name) {
  const LibraryGuard guard;
  const PropertyDef_Info* row = FindItemPropertyDef(name);
  if (row == nullptr || row->ValueType != kPropertyNumber) return 0;
  switch (row->PropertyId) {
    // Callers see inches while the field holds twips: 2160 reads as 1.5.
    case kItemPropDefaultTableWidth: return DefaultTableWidth / kTwipsPerInch;
    case kItemPropHandle: return NoteHandle;
    default: break;
  }
  const uint16_t* word = SwitchWord(this, row->PropertyId);
  // The word is read as signed: 0xFFFF in the field answers -1, not 65535.
  return word != nullptr ? static_cast<int16_t>(*word) : 0;
}

// Every path returns 0, so the result does not say whether the value was stored.
uint16_t TavloRTItem::SetPropertyNumber(const char* name, double value) {
  const LibraryGuard guard;
  const PropertyDef_Info* row = FindItemPropertyDef(name);
  if (row == nullptr) return 0;
  // Tested before the value type, so that a number written to a read-only text property such as
  // Server also brings up the message.
  if (row->ReadOnly != 0) {
    ShowReadOnlyPropertyMessage(Session, row->Name);
    return 0;
  }
  if (row->ValueType != kPropertyNumber) return 0;
  if (row->PropertyId == kItemPropDefaultTableWidth) {
    // The width is held in twips in 16 bits: a wider one is the widest that fits, never a wrapped one.
    const int32_t twips = TruncatePropertyNumber(value * kTwipsPerInch);
    // For example, 50 inches are 72000 twips and are stored as 65535, which reads back as about
    // 45.51 inches; a negative width is stored as 0.
    DefaultTableWidth = static_cast<uint16_t>(twips < 0 ? 0 : twips > 0xFFFF ? 0xFFFF : twips);
    return 0;
  }
  uint16_t* word = SwitchWord(this, row->PropertyId);
  // Only the low 16 bits decide, and the word becomes exactly 0 or 1: -1 has them all set and
  // stores 1, while 65536 has none set and stores 0.
  if (word != nullptr) *word = (TruncatePropertyNumber(value) & 0xFFFF) != 0 ? 1 : 0;
  return 0;
}

// Returns the number of bytes placed in the buffer, without the terminating zero. The buffer is
// emptied before the lookup, so an unknown name or an unset property leaves an empty string.
uint16_t TavloRTItem::GetPropertyText(const char* name, char* buffer, uint16_t capacity) {
  const LibraryGuard guard;
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  const PropertyDef_Info* row = FindItemPropertyDef(name);
  if (row == nullptr) return 0;
  const auto answer = [&](const char* text) -> uint16_t {
    if (text == nullptr) return 0;
    // One byte is kept for the terminating zero, and a longer text is cut: with a capacity of 4,
    // "Document" gives "Doc" and the answer 3.
    const size_t n = strnlen(text, capacity - 1u);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<uint16_t>(n);
  };
  char text[64];
  // Number properties finish here, switches included: a switch that is on reads "1.000000" and a
  // width of 2160 twips "1.500000".
  if (row->ValueType == kPropertyNumber) {
    // The number's text, in the form the chunk's number properties read as text.
    std::snprintf(text, sizeof text, "%f", GetPropertyNumber(row->Name));
    return answer(text);
  }
  if (char** field = FontText(this, row->PropertyId)) return answer(*field);
  // Formula texts are not held in the item but fetched from the note, so without a note handle the
  // answer is empty.
  if (const char* itemName = FormulaItemName(row->PropertyId))
    return NoteHandle != 0 ? ::GetFormulaItem(this, itemName, buffer, capacity) : 0;
  switch (row->PropertyId) {
    case kItemPropClientPreference:
      // Without a state block the answer is "Notes".
      return answer(State != nullptr && State->ClientPreference == 0 ? "Web" : "Notes");
    case kItemPropContainerType:
      // An item that is not connected has no container type to report, so the text stays empty.
      if (IsConnected == 0) return 0;
      return answer(State != nullptr && State->DesignBody != 0 ? "Design" : "Document");
    case kItemPropFilePath: return answer(DatabasePath);
    case kItemPropServer: return answer(Server);
    case kItemPropNoteID:
      // Zero stands for no note and gives empty text, not "0". Other ids are upper-case
      // hexadecimal without leading zeros: 2302 reads "8FE".
      if (NoteID == 0) return 0;
      std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(NoteID));
      return answer(text);
    case kItemPropImportExportFile: return answer(ImportExportFile);
    default: return 0;
  }
}

// Returns 1 when the value was accepted and 0 otherwise. A length of 0 means the whole value up to
// its terminating zero, at most 65535 bytes.
uint16_t TavloRTItem::SetPropertyText(const char* name, const char* value, uint16_t length) {
  const LibraryGuard guard;
  // The name goes to strchr and strcasecmp below, neither of which takes a null pointer.
  if (name == nullptr) return 0;
  if (value == nullptr) return std::strchr(name, '=') != nullptr ? 1 : 0;
  // A length reaches no further than the value's terminating zero.
  length = static_cast<uint16_t>(strnlen(value, length == 0 ? 0xFFFF : length));
  const PropertyDef_Info* row = nullptr;
  // The row with the null name closes the table and has to stay last, since this scan stops there.
  // Case is ignored, so "filepath" finds FilePath.
  for (size_t i = 0; i < kMaxPropertyScan && ItemPropertyTable[i].Name != nullptr; ++i) {
    if (strcasecmp(ItemPropertyTable[i].Name, name) == 0) {
      row = &ItemPropertyTable[i];
      break;
    }
  }
  if (row == nullptr) return 0;
  if (row->ReadOnly != 0) {
    ShowReadOnlyPropertyMessage(Session, row->Name);
    return 0;
  }
  if (row->Local == 0 && row->SetAction == 0) {
    ShowNoHandlerPropertyMessage(Session, row->Name);
    return 0;
  }

  if (char** field = FontText(this, row->PropertyId)) {
    // The old text is released before its pointer is overwritten. The new one takes only the first
    // length bytes: "Arial" with a length of 3 stores "Ari".
    FreeText(*field);
    *field = CopyText(std::string_view(value, length));
    return 1;
  }
  if (const char* itemName = FormulaItemName(row->PropertyId)) {
    // The value goes straight to the note's item, and any status other than kRTOk is reduced to 0.
    return ::SetFormulaItem(this, itemName, value, length) == kRTOk ? 1 : 0;
  }
  switch (row->PropertyId) {
    case kItemPropClientPreference: {
      // Only the three letters "Web", in any case, select 0; every other value, the empty one
      // included, selects 1.
      const uint32_t preference = length == 3 && strncasecmp(value, "Web", 3) == 0 ? 0 : 1;
      // The preference is kept in two places that have to agree; GetPropertyText reads the one in
      // the state block.
      if (State != nullptr) State->ClientPreference = preference;
      ClientPreferenceFlag = preference;
      return 1;
    }
    case kItemPropImportExportFile: return 1;
    // Number properties end here too: "AutoSave" given as text answers 0 and leaves the switch as
    // it was.
    default: return 0;
  }
}
