// The import's three front ends: each makes the context, reads the import options into it, diverts
// the walk's records into it, runs its parser driver and the conversion driver, and releases it. The
// diversion is cleared on every way out, so that a failed import never leaves the appender writing
// into a freed context.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "htmlimport/htmlimport.h"
#include "htmlimport/internal.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "store/altercontext.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/signatures.h"

namespace {

constexpr const char* kDefaultResourcePrefix = "/images/";
constexpr const char* kDefaultImageView = "$QVIV";
constexpr const char* kDefaultBlankAlt = "*";
constexpr const char* kParserWords = "indent";
constexpr size_t kOptionValueMax = 512;
constexpr uint8_t kImportTextPoints = 10;

// The option's value when the key is present (cut to the buffer); absent leaves *present false.
std::string Option(const char* options, const char* key, bool* present = nullptr) {
  char value[kOptionValueMax] = {};
  const bool found = options != nullptr && GetOptionValue(options, key, value) != 0;
  if (present != nullptr) *present = found;
  return found ? std::string(value) : std::string();
}

bool IsYes(const std::string& value) { return plat::EqualNoCase(value, "Yes"); }
bool IsNo(const std::string& value) { return plat::EqualNoCase(value, "NO"); }

// A fixed text field takes the value cut to its room, never past it.
void CopyField(char* field, size_t capacity, const std::string& value) {
  const size_t n = value.size() < capacity - 1 ? value.size() : capacity - 1;
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

// A context of one import, zero-filled, or null without memory.
HTMLImport_Info* MakeContext() {
  void* block = plat::HeapAllocate(sizeof(HTMLImport_Info));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(HTMLImport_Info));
  return static_cast<HTMLImport_Info*>(block);
}

void SetNoSource(AlterContext_Info* walk) {
  if (walk->chunk != nullptr) walk->chunk->ErrorNumber = kImportNoSourceError;
}

// Steps 1 to 4 of the defaults: the start font, the font sizes, the base paragraph definition, the
// resource prefix, the image view and whether image notes are kept.
RTStatus SetDefaults(HTMLImport_Info* import, const char* options, AlterContext_Info* walk, uint16_t basePABID) {
  TavloRTItem* item = walk->writer.Item;
  uint8_t font[4] = {1, 0, 0, kImportTextPoints};
  if (item != nullptr && item->State != nullptr) {
    uint8_t* textTemplate = item->State->TextTemplate;
    std::memcpy(textTemplate + 4, font, sizeof font);
  }
  std::memcpy(import->FontStack[0], font, sizeof font);
  import->FontStackDepth = 0;

  std::memcpy(import->FontSizes, kImportDefaultFontSizes, sizeof kImportDefaultFontSizes);
  for (size_t i = 1; i < kImportFontSizeSlots; ++i) {
    const std::string key = "Size" + std::to_string(i) + "=";
    const std::string value = Option(options, key.c_str());
    // A point size is 8 bits: a value outside 1 to 255 keeps the default.
    const long points = value.empty() ? 0 : std::strtol(value.c_str(), nullptr, 10);
    if (points >= 1 && points <= 255) import->FontSizes[i] = static_cast<uint8_t>(points);
  }
  import->BasePABID = basePABID != 0 ? basePABID : 1;

  std::string prefix = Option(options, "LocalResourcePrefix=");
  if (prefix.empty()) prefix = kDefaultResourcePrefix;
  plat::HeapFree(import->LocalResourcePrefix);
  import->LocalResourcePrefix = CopyOwnedText(prefix.c_str(), prefix.size());
  if (import->LocalResourcePrefix == nullptr) return kRTNoMemory;
  std::string view = Option(options, "ImageView=");
  if (view.empty()) view = kDefaultImageView;
  CopyField(import->ImageView, sizeof import->ImageView, view);
  import->PreserveImageNotes = IsYes(Option(options, "PreserveImageNotes=")) ? 1 : 0;
  return kRTOk;
}

// Step 5: the caller's options, with a suffix when given.
RTStatus KeepOptions(HTMLImport_Info* import, const char* options, const char* suffix) {
  std::string text = options != nullptr ? options : "";
  if (suffix != nullptr) text += suffix;
  plat::HeapFree(import->OptionsText);
  import->OptionsText = CopyOwnedText(text.c_str(), text.size());
  return import->OptionsText != nullptr ? kRTOk : kRTNoMemory;
}

// "AutoAttachFiles=": on unless given, then on only for "Yes".
uint32_t AutoAttach(const char* options) {
  bool present = false;
  const std::string value = Option(options, "AutoAttachFiles=", &present);
  return !present || IsYes(value) ? 1 : 0;
}

// "QuorEditor=": resources and doclinks resolved; the FCKeditor's own prefix unless one is given.
RTStatus ReadEditorOption(HTMLImport_Info* import, const char* options) {
  bool present = false;
  const std::string editor = Option(options, "QuorEditor=", &present);
  if (!present) return kRTOk;
  import->ResolveLocalResources = 1;
  import->ResolveDoclinks = 1;
  if (plat::EqualNoCase(editor, "FCKeditor") && Option(options, "LocalResourcePrefix=").empty()) {
    const std::string prefix = "/" + editor + "/";
    plat::HeapFree(import->LocalResourcePrefix);
    import->LocalResourcePrefix = CopyOwnedText(prefix.c_str(), prefix.size());
    if (import->LocalResourcePrefix == nullptr) return kRTNoMemory;
  }
  return kRTOk;
}

// "Yes" turns the flag on, "NO" off; anything else leaves it.
void ReadSwitch(const char* options, const char* key, uint32_t* flag) {
  const std::string value = Option(options, key);
  if (IsYes(value)) *flag = 1;
  if (IsNo(value)) *flag = 0;
}

// The conversion driver's result as the front ends report it.
RTStatus Reported(RTStatus converted) {
  if (converted == kConvertWarned) return kRTOk;
  if (converted == kConvertErrors) return kRTErrorNumberSet;
  return converted;
}

// A parse or conversion step whose memory ran out as an exception ends like one that answered
// kRTNoMemory: the front end releases its context and the walk drops what the import wrote, instead
// of the exception leaving the context and its pending records behind.
template <typename Step>
RTStatus Guarded(Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return kRTNoMemory;
  }
}

// The three paragraph-definition templates the field import starts from: 1,440-twip margins.
void ResetFieldTemplates(AlterContext_Info* walk) {
  for (auto& image : walk->importPABTemplates) {
    std::memset(image, 0, sizeof image);
    plat::PutU16(image, kSigPABDefinition);
    plat::PutU16(image + 2, 82);
    plat::PutU16(image + 4, 1);
    plat::PutU16(image + 14, 1440);
    plat::PutU16(image + 18, 1440);
    plat::PutU16(image + 22, 720);
    plat::PutU16(image + 62, 0x0100);
    plat::PutU16(image + 68, 0x0494);
    plat::PutU16(image + 70, 1440);
    plat::PutU16(image + 74, 1440);
    plat::PutU16(image + 80, 100);
  }
}

// Frees the context after its contents; the walk's stream no longer points at it.
void DeleteContext(AlterContext_Info* walk, HTMLImport_Info* import) {
  ClearDiversion(walk);
  ReleaseImportContents(import);
  plat::HeapFree(import);
}

}  // namespace

char* CopyOwnedText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(plat::HeapAllocate(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void SetDiversion(AlterContext_Info* walk, HTMLImport_Info* import) {
  walk->writer.ImportContext = import;
  walk->writer.AppendPendingRecord = &AppendPendingRecord;
}

void ClearDiversion(AlterContext_Info* walk) {
  if (walk == nullptr) return;
  walk->writer.ImportContext = nullptr;
  walk->writer.AppendPendingRecord = nullptr;
}

void ReleaseImportContents(HTMLImport_Info* import) {
  if (import == nullptr) return;
  DropParse(import);
  ReleaseRules(import);
  FreePendingList(import);
  for (char** text : {&import->OptionsText, &import->BlankAltString, &import->LocalResourcePrefix,
                      &import->PassthruStart, &import->PassthruEnd, &import->DoclinkText}) {
    plat::HeapFree(*text);
    *text = nullptr;
  }
  plat::HeapFree(import->PaperColorRecord);
  import->PaperColorRecord = nullptr;
  plat::HeapFree(import->TableGrids);
  import->TableGrids = nullptr;
  import->PaperColorLength = 0;
}

RTStatus ImportHTMLFile(const char* path, const char* options, AlterContext_Info* walk) {
  if (walk == nullptr) return kRTBadArgument;
  HTMLImport_Info* import = MakeContext();
  if (import == nullptr) return kRTNoMemory;
  import->Session = walk->session;
  import->FileImport = 1;
  import->ReceivedMail = walk->ImportReceivedMail != 0 ? 1 : 0;
  RTStatus status = SetDefaults(import, options, walk, walk->writer.CurrentPABID);
  if (status == kRTOk) status = KeepOptions(import, options, nullptr);
  if (status == kRTOk) {
    import->ResolveDoclinks = IsYes(Option(options, "ResolveDoclinks=")) ? 1 : 0;
    import->AllowZeroSize = IsYes(Option(options, "AllowZeroSize=")) ? 1 : 0;
    import->AutoAttachFiles = AutoAttach(options);
    SetDiversion(walk, import);
    status = Guarded([&] { return ParseHTMLFile(path, kParserWords, import); });
    if (status == kRTFileOpenFailed) SetNoSource(walk);
  }
  if (status == kRTOk) {
    // Relative resources are found beside the file.
    const char* slash = std::strrchr(path, '\\');
    if (slash == nullptr) slash = std::strrchr(path, '/');
    CopyField(import->BasePathname, sizeof import->BasePathname,
              slash != nullptr ? std::string(path, static_cast<size_t>(slash - path) + 1) : std::string());
    status = Guarded([&] { return Reported(ConvertParsedHTML(kParserWords, walk, import)); });
  }
  DeleteContext(walk, import);
  return status;
}

RTStatus ImportHTMLText(const char* text, uint32_t length, const char* options, AlterContext_Info* walk,
                        HTMLImport_Info* kept, ImportMode mode) {
  if (walk == nullptr) return kRTBadArgument;
  if (mode != ImportMode::ParseAndConvert && mode != ImportMode::ParseOnly && mode != ImportMode::ConvertKept)
    return kRTBadArgument;
  if (mode == ImportMode::ConvertKept && kept == nullptr) return kRTBadArgument;
  HTMLImport_Info* import = kept != nullptr ? kept : MakeContext();
  if (import == nullptr) return kRTNoMemory;

  RTStatus status = kRTOk;
  if (mode != ImportMode::ConvertKept) {
    // A context handed in again starts from nothing: what it held is freed first.
    if (kept != nullptr) ReleaseImportContents(import);
    std::memset(static_cast<void*>(import), 0, sizeof *import);
    import->Session = walk->session;
    import->ResolveDoclinks = 1;
    import->ReceivedMail = walk->ImportReceivedMail != 0 ? 1 : 0;  // the parse reads mail by its rules too
    import->RefusedPicture = walk->ImportRefusedPicture;
    status = KeepOptions(import, options, nullptr);
    if (status == kRTOk) status = Guarded([&] { return ParseHTMLText(text, length, kParserWords, import); });
    if (status == kRTFileOpenFailed && mode == ImportMode::ParseAndConvert) SetNoSource(walk);
    if (status != kRTOk) {
      ReleaseImportContents(import);
      if (kept == nullptr) plat::HeapFree(import);
      return status;
    }
    if (mode == ImportMode::ParseOnly) return kRTOk;
  }

  // Whoever parsed it, the conversion knows whether the page came in as mail.
  import->ReceivedMail = walk->ImportReceivedMail != 0 ? 1 : 0;
  status = SetDefaults(import, options, walk, 1);
  if (status == kRTOk) {
    import->AllowZeroSize = IsYes(Option(options, "AllowZeroSize=")) ? 1 : 0;
    status = ReadEditorOption(import, options);
  }
  if (status == kRTOk) {
    std::string base = Option(options, "BasePathname=");
    for (char& c : base)
      if (c == '\\') c = '/';
    CopyField(import->BasePathname, sizeof import->BasePathname, base);
    ReadSwitch(options, "ResolveLocalResources=", &import->ResolveLocalResources);
    ReadSwitch(options, "ResolveDoclinks=", &import->ResolveDoclinks);
    import->AutoAttachFiles = AutoAttach(options);
    std::string blank = Option(options, "BlankAltString=");
    import->BlankAltAsked = blank.empty() ? 0 : 1;
    if (blank.empty()) blank = kDefaultBlankAlt;
    plat::HeapFree(import->BlankAltString);
    import->BlankAltString = CopyOwnedText(blank.c_str(), blank.size());
    if (import->BlankAltString == nullptr) status = kRTNoMemory;
  }
  if (status == kRTOk) {
    SetDiversion(walk, import);
    status = Guarded([&] { return Reported(ConvertParsedHTML(kParserWords, walk, import)); });
  }
  ClearDiversion(walk);
  ReleaseImportContents(import);
  if (kept == nullptr) plat::HeapFree(import);
  return status;
}

RTStatus ImportHTMLField(CDRecordList_Info* source, int32_t value, const char* options, AlterContext_Info* walk) {
  if (walk == nullptr) return kRTBadArgument;
  HTMLImport_Info* import = MakeContext();
  if (import == nullptr) return kRTNoMemory;
  import->Session = walk->session;
  import->ReceivedMail = walk->ImportReceivedMail != 0 ? 1 : 0;
  RTStatus status = SetDefaults(import, options, walk, 1);
  if (status == kRTOk) {
    ResetFieldTemplates(walk);
    import->SourceList = source;
    import->SourceValue = value;
    SetDiversion(walk, import);
    status = KeepOptions(import, options, " indent");
  }
  if (status == kRTOk) {
    status = Guarded([&] { return ParseHTMLFromField(source, value, import->OptionsText, import); });
    if (status == kRTFileOpenFailed) SetNoSource(walk);
  }
  if (status == kRTOk) {
    const char* opts = import->OptionsText;
    status = ReadEditorOption(import, opts);
  }
  if (status == kRTOk) {
    const char* opts = import->OptionsText;
    // The field's base path is taken as written.
    CopyField(import->BasePathname, sizeof import->BasePathname, Option(opts, "BasePathname="));
    ReadSwitch(opts, "ResolveLocalResources=", &import->ResolveLocalResources);
    ReadSwitch(opts, "ResolveDoclinks=", &import->ResolveDoclinks);
    import->AllowZeroSize = IsYes(Option(opts, "AllowZeroSize=")) ? 1 : 0;
    import->AutoAttachFiles = AutoAttach(opts);
    status = Guarded([&] { return Reported(ConvertParsedHTML(import->OptionsText, walk, import)); });
  }
  DeleteContext(walk, import);
  return status;
}
