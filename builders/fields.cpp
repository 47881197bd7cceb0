// The field builder: a form field's records, kept in the chunk state's five event blocks while the
// field is made, and written with a name unique in the note, "$Fields", a placeholder item and the
// field's LotusScript and JavaScript events.
#include "builders/fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "builders/buildutil.h"
#include "platform/bytes.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/textlist.h"
#include "store/altercontext.h"
#include "store/appender.h"
#include "store/csslength.h"
#include "store/fontspec.h"
#include "store/propstr.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"

using buildutil::Append;
using buildutil::Option;

namespace {

// The size of each event block (a record of up to the appender's largest size).
constexpr uint32_t kFieldBlockSize = 65406;

// Field record offsets.
constexpr size_t kFieldFlagsAt = 4;
// For the number, date and text types the low bit tells a list from a single value: 769 is a list
// of numbers, 768 a single one. BuildFieldRecords reads that bit back when it rebuilds a field.
constexpr size_t kFieldTypeAt = 6;
// Two halves in one word: the low 12 bits are a set of input delimiters, the top 4 bits number the
// display delimiter. Step 14 of BuildFieldRecords masks them with 0x0FFF and 0xF000.
constexpr size_t kFieldDelimitersAt = 8;
constexpr size_t kFieldDigitsAt = 10;
constexpr size_t kFieldFormatAt = 11;
constexpr size_t kFieldAttributesAt = 12;
constexpr size_t kFieldDateAt = 14;
constexpr size_t kFieldTimeAt = 15;
constexpr size_t kFieldZoneAt = 16;
constexpr size_t kFieldStructureAt = 17;
constexpr size_t kFieldFontAt = 18;
constexpr size_t kFieldDefaultLengthAt = 22;
constexpr size_t kFieldTranslationLengthAt = 24;
constexpr size_t kFieldTabOrderAt = 26;
constexpr size_t kFieldValidationLengthAt = 28;
constexpr size_t kFieldNameLengthAt = 30;
constexpr size_t kFieldDescriptionLengthAt = 32;
constexpr size_t kFieldChoicesLengthAt = 34;
// After the fixed part come six parts without gaps or separators: default, translation and
// validation formula, name, description, choices. Only the length words tell where one ends and
// the next begins.
constexpr size_t kFieldFixedSize = 36;
// Extended field record.
constexpr size_t kExtFieldSize = 20;
constexpr size_t kExtFlags1At = 4;
constexpr size_t kExtFlags2At = 8;
// Lengths of two names that lie right after the 20 fixed bytes. A computed HTML formula is stored
// behind both, so its place depends on these two words.
constexpr size_t kExtDatabaseNameLengthAt = 14;
constexpr size_t kExtViewNameLengthAt = 16;
// Second extended field record.
constexpr size_t kExt2FieldSize = 80;
// An odd offset, so the DWORD here is unaligned; it is written with plat::PutU32 and not through a
// uint32_t pointer.
constexpr size_t kExt2CountryAt = 35;
constexpr uint32_t kDefaultCountry = 840;
// Embedded control record.
constexpr size_t kControlSize = 36;
constexpr size_t kControlFlagsAt = 4;
constexpr size_t kControlLayoutAt = 8;
constexpr size_t kControlWidthAt = 10;
constexpr size_t kControlHeightAt = 12;
constexpr size_t kControlMaxCharsAt = 18;
constexpr size_t kControlMaxLinesAt = 20;
constexpr size_t kControlPercentAt = 22;
// A bit of the layout word. Set, the width is the percent word at 22; clear, it is the twips word
// at 10.
constexpr uint16_t kLayoutPercent = 0x20;

constexpr uint16_t kPlaceholderItemFlags = 0x0100;
constexpr uint16_t kScriptItemFlags = 0x0001;
// Four digits at most, so with the underscore a suffix has no more than 5 characters and fits the
// candidate buffer of UniqueName.
constexpr int kMaxNameNumber = 9999;

constexpr size_t kEventSize = 32;
constexpr uint16_t kFieldBlobMaximum = 16000;
constexpr uint16_t kActionJavaScript = 4;

constexpr char kEnteringPrefix[] = "LotusScript:Entering:";
constexpr char kExitingPrefix[] = "LotusScript:Exiting:";
constexpr char kJavaScriptPrefix[] = "Javascript:";

// JavaScript event names and their event codes, compared over the name's own length in this order.
struct EventName {
  const char* Name;
  uint16_t Code;
};
// The first entry that the event text begins with wins. No name here is the beginning of another,
// so the order decides nothing yet; a longer name that begins with an existing one would have to
// stand before it.
constexpr EventName kJavaScriptEvents[] = {
    {"OnClick", 1},     {"OnDblClick", 2}, {"OnMouseDown", 3}, {"OnMouseUp", 4}, {"OnMouseOver", 5},
    {"OnMouseMove", 6}, {"OnMouseOut", 7}, {"OnKeyPress", 8},  {"OnKeyDown", 9}, {"OnKeyUp", 10},
    {"OnFocus", 11},    {"OnBlur", 12},    {"OnLoad", 13},     {"OnUnload", 14}, {"Header", 15},
    {"OnSubmit", 16},   {"OnReset", 17},   {"OnChange", 18},   {"OnError", 19},  {"OnHelp", 20},
    {"OnSelect", 21},
};

// A record in an event block: present when its first word is its signature and its length not 0.
struct Block {
  uint8_t* Data = nullptr;
  CDRecordSignature Signature = 0;
  // Clearing the first word is enough to take a record out of what EmitField writes; its other
  // bytes stay in the block. The null test comes first because a chunk may lack the block.
  bool Present() const { return Data != nullptr && plat::GetU16(Data) == Signature && plat::GetU16(Data + 2) != 0; }
  uint16_t Length() const { return Present() ? plat::GetU16(Data + 2) : 0; }
};

// Views into the chunk state's blocks, each paired with the signature its record must carry.
// Nothing is owned here, so a FieldBlocks must not outlive the chunk's blocks.
struct FieldBlocks {
  Block Field{nullptr, kSigField};
  Block Extended{nullptr, kSigExtField};
  Block Extended2{nullptr, kSigExt2Field};
  Block Control{nullptr, kSigEmbeddedControl};
  Block HTML{nullptr, kSigHTMLAttributes};
};

// A null chunk or state gives blocks without data. Present() then answers false for each of them,
// and both EmitField and BuildFieldRecords turn that into kRTBadArgument.
FieldBlocks BlocksOf(const TavloRTChunk* chunk) {
  FieldBlocks b;
  if (chunk == nullptr || chunk->State == nullptr) return b;
  uint8_t* const* blocks = chunk->State->EventBlocks;
  b.Field.Data = blocks[kFieldBlockField];
  b.Extended.Data = blocks[kFieldBlockExtended];
  b.Extended2.Data = blocks[kFieldBlockExtended2];
  b.Control.Data = blocks[kFieldBlockControl];
  b.HTML.Data = blocks[kFieldBlockHTML];
  return b;
}

// The record has no word for the name's offset; it follows from the three formula lengths.
// Formulas of 10, 0 and 6 bytes put the name at 36 + 10 + 0 + 6 = 52. An offset taken before a
// formula changes is stale afterwards.
size_t NameAt(const uint8_t* field) {
  return kFieldFixedSize + plat::GetU16(field + kFieldDefaultLengthAt) +
         plat::GetU16(field + kFieldTranslationLengthAt) + plat::GetU16(field + kFieldValidationLengthAt);
}

// The bytes of the field record from the name on: name, description, choices.
size_t TailLength(const uint8_t* field) {
  // Added to NameAt this gives the end of the record's contents, which EmitField checks against
  // the length in the record's header.
  return plat::GetU16(field + kFieldNameLengthAt) + plat::GetU16(field + kFieldDescriptionLengthAt) +
         plat::GetU16(field + kFieldChoicesLengthAt);
}

// Replaces the part of the field record at `at` of `oldLength` bytes (name, description or choices,
// as the length word says) by the text; what follows moves. False when the record would not fit.
bool ReplacePart(uint8_t* field, size_t at, size_t lengthWordAt, std::string_view text) {
  // Example: the name at 52 is 3 bytes long and the contents end at 60. A 5-byte name gives a new
  // end of 60 - 3 + 5 = 62, and the 5 bytes from 55 on move to 57.
  const size_t oldLength = plat::GetU16(field + lengthWordAt);
  const size_t end = NameAt(field) + TailLength(field);
  const size_t newEnd = end - oldLength + text.size();
  // One byte of the block stays free, because AppendEven writes a zero behind a record of odd
  // length. The test comes before any write, so a refused text leaves the record as it was.
  if (newEnd > kFieldBlockSize - 1 || text.size() > UINT16_MAX) return false;
  // The old and new places can overlap, hence memmove. It must run before the copy below, or a
  // longer text would overwrite the start of the part that follows.
  std::memmove(field + at + text.size(), field + at + oldLength, end - at - oldLength);
  if (!text.empty()) std::memcpy(field + at, text.data(), text.size());
  plat::PutU16(field + lengthWordAt, static_cast<uint16_t>(text.size()));
  plat::PutU16(field + 2, static_cast<uint16_t>(newEnd));
  return true;
}

// The name must not point into the record itself, since the move in ReplacePart could shift its
// bytes before they are copied. EmitField passes a string of its own.
bool SetName(uint8_t* field, std::string_view name) {
  return ReplacePart(field, NameAt(field), kFieldNameLengthAt, name);
}

// Bits outside the mask are dropped, so that platform results can be compared with kRTOk and
// returned like the builder's own statuses.
RTStatus LowBits(plat::Status st) { return static_cast<RTStatus>(st & plat::kStatusMask); }

// A record appended with its length raised to even (a zero byte added).
RTStatus AppendEven(AlterContext_Info* context, const Block& block, bool evenHeader) {
  // Example: a record of 101 bytes goes out as 102 with 102 in its header when evenHeader is set.
  // Otherwise header and call keep 101, and only the byte behind the record is zeroed. The block
  // must be present.
  uint32_t length = block.Length();
  if ((length & 1u) != 0) {
    // The zero is written at index `length`, so the block must have room for one byte more than
    // the record's length says.
    if (length + 1 > kFieldBlockSize) return kRTNoMemory;
    block.Data[length] = 0;
    if (evenHeader) {
      ++length;
      plat::PutU16(block.Data + 2, static_cast<uint16_t>(length));
    }
  }
  return Append(context, block.Data, block.Signature, length);
}

// The name made unique in the note: the name with a number from 1 ("_" first when it ends in a
// digit), at most 63 characters. 260 when all 9,999 are taken.
RTStatus UniqueName(plat::NoteHandle note, const std::string& base, std::string* out) {
  // The underscore keeps the number apart from digits of the name itself: "Total" becomes
  // "Total1", but "Line2" becomes "Line2_1" and not "Line21". The last character of the uncut name
  // decides.
  const bool digit = !base.empty() && base.back() >= '0' && base.back() <= '9';
  char candidate[kMaxFieldName + 16];
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    // With a null buffer and size 0, snprintf writes nothing and returns the length the suffix
    // would have.
    const int suffix = std::snprintf(nullptr, 0, digit ? "_%d" : "%d", n);
    // The name gives way to the number, not the reverse. With a limit of 63, a name of 63
    // characters and the number 10 keep the first 61 characters.
    const int keep = static_cast<int>(std::min<size_t>(base.size(), kMaxFieldName - static_cast<size_t>(suffix)));
    std::snprintf(candidate, sizeof candidate, digit ? "%.*s_%d" : "%.*s%d", keep, base.c_str(), n);
    if (!plat::ItemIsPresent(note, candidate)) {
      *out = candidate;
      return kRTOk;
    }
  }
  return kRTTargetExists;
}

// The last event string of the chunk that begins with the prefix (no regard to case); null if none.
const char* LastEvent(const TavloRTChunk* chunk, const char* prefix) {
  // The loop runs on after a match, so a later string replaces an earlier one. The result points
  // into the chunk's own string; a prefix with nothing after it gives an empty text, not null, and
  // still counts as an event.
  const char* found = nullptr;
  for (const char* e : chunk->EventRetStrings)
    if (e != nullptr && plat::TextStartsWithNoCase(e, prefix)) found = e + std::strlen(prefix);
  return found;
}

// Code that already contains "Sub Entering" or "Sub Exiting", in any case and at any place, is
// taken as a complete procedure. Other code is wrapped: "x = 1" becomes "Sub Exiting(Source As
// Field)", that line, and "End Sub".
void AppendSub(std::string* s, const char* event, const char* code) {
  *s += "\n\n'++LotusScript Development Environment:2:2:";
  *s += event;
  *s += ":1:12\n";
  const std::string sub = std::string("Sub ") + event;
  if (FindNoCase(code, sub.c_str()) != nullptr) {
    *s += code;
  } else {
    *s += sub + "(Source As Field)\n";
    *s += code;
    *s += "\nEnd Sub";
  }
}

// A null argument means that the event has no script, while an empty string still gets a Sub.
std::string ScriptText(const char* entering, const char* exiting) {
  std::string s =
      "'++LotusScript Development Environment:2:5:(Options):0:66\n\n"
      "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
      "Declare Sub Entering(Source As Field)\n\n"
      "'++LotusScript Development Environment:2:5:(Declarations):0:2\n\n"
      "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
      "Private Sub BindEvents(Byval Objectname_ As String)\n"
      "  Static Source As FIELD\n"
      "  Set Source = Bind(Objectname_)";
  // An event is bound here under the same test that appends its Sub below. The two pairs of tests
  // must stay in step, so that BindEvents calls no handler that has no body.
  if (entering != nullptr) s += "\n  On Event Entering From Source Call Entering";
  if (exiting != nullptr) s += "\n  On Event Exiting From Source Call Exiting";
  s += "\nEnd Sub";
  if (entering != nullptr) AppendSub(&s, "Entering", entering);
  if (exiting != nullptr) AppendSub(&s, "Exiting", exiting);
  return s;
}

// A field "Total" has its script in the item "$$Total"; "$Total_O" is deleted with it and not
// written again. The size is checked before the deletions, so a script that is too long leaves
// both items alone.
RTStatus WriteScriptItem(plat::NoteHandle note, std::string_view name, const std::string& script) {
  if (script.size() > plat::kMaxTextListSize) return kRTNoMemory;
  const std::string objectName = "$" + std::string(name) + "_O";
  const std::string scriptName = "$$" + std::string(name);
  // The results are not looked at, since a field without an earlier script has neither item to
  // delete.
  plat::ItemDelete(note, objectName);
  plat::ItemDelete(note, scriptName);
  return LowBits(plat::ItemAppend(note, kScriptItemFlags, scriptName, plat::kTypeText, script.data(),
                                  static_cast<uint32_t>(script.size())));
}

// One JavaScript event: the event record and the code with its terminating zero in script parts
// of at most 16,000 bytes.
RTStatus AppendJavaScriptEvent(AlterContext_Info* context, uint16_t code, std::string_view script) {
  // The terminating zero counts as data, so even an empty script has a length of 1.
  const size_t actionLength = script.size() + 1;
  uint8_t event[kEventSize] = {};
  plat::PutU16(event, kSigEvent);
  plat::PutU16(event + 2, kEventSize);
  plat::PutU16(event + 8, code);
  plat::PutU16(event + 10, kActionJavaScript);
  plat::PutU32(event + 12, static_cast<uint32_t>(actionLength));
  // The event record has to precede its blob parts, which name kSigEvent as their owner and carry
  // only the code.
  const RTStatus st = Append(context, event, kSigEvent, sizeof event);
  if (st != kRTOk) return st;
  // The code with its terminating zero.
  const std::string terminated(script);
  // The view need not end in a zero, but c_str() of the copy does, which makes actionLength bytes
  // readable. The copy has to live until the call returns.
  return buildutil::AppendBlobParts(context, kSigBlobPart, kSigEvent, kFieldBlobMaximum,
                                    reinterpret_cast<const uint8_t*>(terminated.c_str()), actionLength);
}

// Unlike LastEvent, which keeps one string, this writes an event for every matching string, in the
// chunk's order, so the same event given twice is written twice.
RTStatus AppendJavaScriptEvents(AlterContext_Info* context, const TavloRTChunk* chunk) {
  for (const char* e : chunk->EventRetStrings) {
    if (e == nullptr || !plat::TextStartsWithNoCase(e, kJavaScriptPrefix)) continue;
    // Example: "Javascript:OnClick:alert(1)" leaves "OnClick:alert(1)" here, which gives code 1
    // and the script "alert(1)".
    const char* rest = e + std::strlen(kJavaScriptPrefix);
    const EventName* known = nullptr;
    for (const EventName& name : kJavaScriptEvents) {
      if (plat::TextStartsWithNoCase(rest, name.Name)) {
        known = &name;
        break;
      }
    }
    // An event name outside the table is passed over without an error.
    if (known == nullptr) continue;
    const char* code = rest + std::strlen(known->Name);
    // The test keeps the pointer on the terminating zero when nothing follows the name.
    if (*code != '\0') ++code;  // the one separator character
    const RTStatus st = AppendJavaScriptEvent(context, known->Code, code);
    if (st != kRTOk) return st;
  }
  return kRTOk;
}

}  // namespace

// Writes the records BuildFieldRecords left in the blocks, in this order: begin, control, second
// extended, extended, field, JavaScript events, HTML attributes, end, and an empty text run. The
// note's items are written on the way. A null name means the one in the record, and null
// properties leave the record's font alone.
RTStatus EmitField(const char* name, const char* properties, int bracket, const char* typeText,
                   AlterContext_Info* context) {
  if (!buildutil::ContextReady(context) || context->chunk == nullptr) return kRTBadArgument;
  TavloRTChunk* chunk = context->chunk;
  TavloRTItem* item = context->writer.Item;
  const FieldBlocks b = BlocksOf(chunk);
  // The length words must agree with the header's length before the name is read through them;
  // otherwise the copy below could run past the record.
  if (!b.Field.Present() || NameAt(b.Field.Data) + TailLength(b.Field.Data) > b.Field.Length())
    return kRTBadArgument;
  uint8_t* field = b.Field.Data;
  OutputStream_Info* w = &context->writer;
  // The brackets carry the signature of the outermost record: the control when the field has one,
  // else the field itself. Begin and end must use the same value.
  const CDRecordSignature wrapped = b.Control.Present() ? kSigEmbeddedControl : kSigField;
  RTStatus st = kRTOk;
  if (bracket != 0 && (st = AppendBeginRecord(wrapped, 0, w)) != kRTOk) return st;
  for (const Block* companion : {&b.Control, &b.Extended2, &b.Extended})
    if (companion->Present() && (st = AppendEven(context, *companion, false)) != kRTOk) return st;

  // A copy in either case, because SetName moves bytes inside the record.
  std::string fieldName = name != nullptr ? std::string(name)
                                          : std::string(reinterpret_cast<const char*>(field + NameAt(field)),
                                                        plat::GetU16(field + kFieldNameLengthAt));
  if (fieldName.size() > kMaxFieldName) fieldName.resize(kMaxFieldName);
  const plat::NoteHandle note = item->NoteHandle;
  // An exact, case-sensitive comparison. When modifying, the field's items are expected in the
  // note already, so the name is neither made unique nor entered again.
  const bool modify = typeText != nullptr && std::strcmp(typeText, "Modify") == 0;
  if (!modify) {
    // If the note already has an item "Total", the field becomes "Total1", and the record,
    // "$Fields" and the script item below all use that name.
    if (plat::ItemIsPresent(note, fieldName)) {
      std::string unique;
      if ((st = UniqueName(note, fieldName, &unique)) != kRTOk) return st;
      fieldName = unique;
    }
    if (!SetName(field, fieldName)) return kRTNoMemory;
    if ((st = LowBits(plat::ItemAppendTextListEntryOnce(note, "$Fields", fieldName))) != kRTOk) return st;
    // The item has no type and no data; it occupies the name, so that the presence test above
    // finds it when another field of the same name is made.
    if ((st = LowBits(plat::ItemAppend(note, kPlaceholderItemFlags, fieldName, 0, nullptr, 0))) != kRTOk) return st;
  }
  if (properties != nullptr) {
    // The font starts again from the item's template, and the context's font text is then laid
    // over it. An empty property string gives the plain template font; a null one skips both
    // steps.
    std::memcpy(field + kFieldFontAt, item->State->TextTemplate + kTextRunFontIDAt, kFontIDSize);
    if (properties[0] != '\0' && context->text2 != nullptr) {
      ParseFontSpec(context->text2, nullptr, item, &context->fontSpec[2], &context->fontMask[2]);
      ApplyFontSpec(field + kFieldFontAt, nullptr, nullptr, &context->fontSpec[2], &context->fontMask[2]);
    }
  }
  // Only the field record has an odd length raised in its header too; its companions keep the odd
  // length there.
  if ((st = AppendEven(context, b.Field, true)) != kRTOk) return st;

  const char* entering = LastEvent(chunk, kEnteringPrefix);
  const char* exiting = LastEvent(chunk, kExitingPrefix);
  // One event is enough to write the item. With neither, script items already in the note are not
  // touched.
  if ((entering != nullptr || exiting != nullptr) &&
      (st = WriteScriptItem(note, fieldName, ScriptText(entering, exiting))) != kRTOk)
    return st;
  if ((st = AppendJavaScriptEvents(context, chunk)) != kRTOk) return st;
  if (b.HTML.Present() && (st = AppendEven(context, b.HTML, false)) != kRTOk) return st;
  if (bracket != 0 && (st = AppendEndRecord(wrapped, 0, w)) != kRTOk) return st;
  // The closing run uses the item's template and not the field's font, and it is written with or
  // without brackets.
  return AppendTextRecord("", 0, item->State->TextTemplate, w);
}

namespace {

// Values of a key: the text and the number it stands for.
struct Word {
  // Some tables below use the same pair for a whole key, such as "SignField=", and the bit it
  // switches.
  const char* Text;
  uint32_t Value;
};

// The value of the key found among the words (compared without regard to case, or case-sensitively
// past the first word when firstOnlyNoCase); -1 when the key is absent or the value unknown.
long WordValue(const Option& option, std::initializer_list<Word> words, bool caseSensitive = false) {
  // 0 is a real value, as for "General", so callers must test for v >= 0 before they store the
  // result.
  if (!option.Present()) return -1;
  for (const Word& w : words) {
    const bool same = caseSensitive ? std::strcmp(option.Text(), w.Text) == 0
                                    : plat::TextEqualNoCase(option.Text(), w.Text);
    if (same) return static_cast<long>(w.Value);
  }
  return -1;
}

// IsYes and IsNo are not opposites: an absent key, or a value that is neither word, is false for
// both. Callers use that to leave a setting as it stands.
bool IsYes(const Option& option) { return option.Present() && plat::TextEqualNoCase(option.Text(), "Yes"); }
bool IsNo(const Option& option) { return option.Present() && plat::TextEqualNoCase(option.Text(), "No"); }

// Reads one key of the field's property string; a failed copy is kept for the caller.
class Keys {
 public:
  explicit Keys(const char* properties) : properties_(properties) {}
  // The references stay valid while more keys are read, because a list does not move its elements;
  // callers hold several of them at once. They end with the Keys object.
  const Option& operator[](const char* key) {
    options_.emplace_back();
    Option& o = options_.back();
    // A failure does not interrupt the caller. It has to ask Failed() once its keys are read and
    // before it relies on the result.
    if (o.Read(properties_, key) != kRTOk) failed_ = true;
    return o;
  }
  bool Failed() const { return failed_; }

 private:
  const char* properties_;
  std::list<Option> options_;
  bool failed_ = false;
};

// `bit` may hold several bits at once; all the others in the DWORD keep their value. SetBit16 and
// SetBit8 work the same way.
void SetBit32(uint8_t* at, uint32_t bit, bool on) {
  const uint32_t v = plat::GetU32(at);
  plat::PutU32(at, on ? (v | bit) : (v & ~bit));
}
void SetBit16(uint8_t* at, uint16_t bit, bool on) {
  const uint16_t v = plat::GetU16(at);
  plat::PutU16(at, static_cast<uint16_t>(on ? (v | bit) : (v & ~bit)));
}
void SetBit8(uint8_t* at, uint8_t bit, bool on) { *at = static_cast<uint8_t>(on ? (*at | bit) : (*at & ~bit)); }

// Compiles a formula; *compiled receives its bytes (empty for an empty text).
RTStatus Compile(const char* text, size_t length, std::string* compiled) {
  // A length of 0 means that the text is zero-terminated and is measured here. No text at all
  // counts as success with an empty result.
  compiled->clear();
  if (text == nullptr) return kRTOk;
  if (length == 0) length = std::strlen(text);
  if (length == 0) return kRTOk;
  plat::MemHandle handle = plat::kNullHandle;
  uint16_t size = 0;
  const plat::Status st = plat::FormulaCompile(text, length, &handle, &size);
  if (st != plat::kOK) return LowBits(st);
  if (const void* data = plat::MemLock(plat::MemFamily::Block, handle)) {
    // The bytes are copied out because the compiled block is freed before returning.
    compiled->assign(static_cast<const char*>(data), size);
    plat::MemUnlock(plat::MemFamily::Block, handle);
  }
  plat::MemFree(plat::MemFamily::Block, handle);
  return kRTOk;
}

// Choices as a text list: comma-separated pieces, ending at the text's end, at two commas in a row or
// at a trailing comma.
std::string ChoicesList(std::string_view text) {
  // The result is a count word, one length word for each entry, then the texts without separators.
  // "Red,Blue" gives 2, 3, 4 and "RedBlue", 13 bytes in all. Spaces are kept; an empty text gives
  // only a count of 0.
  std::vector<std::string_view> entries;
  size_t at = 0;
  while (at < text.size()) {
    const size_t comma = text.find(',', at);
    const size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (end == at && comma != std::string_view::npos) break;  // two commas in a row
    entries.push_back(text.substr(at, end - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  std::string out(2 + 2 * entries.size(), '\0');
  plat::PutU16(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    // The pointer is taken anew each time round, since the append below may move the string's
    // storage.
    plat::PutU16(reinterpret_cast<uint8_t*>(out.data()) + 2 + 2 * i, static_cast<uint16_t>(entries[i].size()));
    out.append(entries[i]);
  }
  return out;
}

// Adds the delimiter bits of every word found in the value.
uint16_t DelimiterBits(const char* value, std::initializer_list<Word> words) {
  // The words are searched for anywhere in the value, so their order and what separates them do
  // not matter: "COMMA, SPACE" with the input words gives 2 | 1 = 3.
  uint16_t bits = 0;
  for (const Word& w : words)
    if (FindNoCase(value, w.Text) != nullptr) bits |= static_cast<uint16_t>(w.Value);
  return bits;
}

// The texts behind the formulas: name, description, choices, rebuilt whole.
struct FieldTail {
  std::string Name, Description, Choices;
};

// The parts are copied, not viewed, because WriteBody writes over the place they come from.
FieldTail TailOf(const uint8_t* field) {
  const char* at = reinterpret_cast<const char*>(field + NameAt(field));
  FieldTail t;
  const size_t n = plat::GetU16(field + kFieldNameLengthAt), d = plat::GetU16(field + kFieldDescriptionLengthAt),
               c = plat::GetU16(field + kFieldChoicesLengthAt);
  t.Name.assign(at, n);
  t.Description.assign(at + n, d);
  t.Choices.assign(at + n + d, c);
  return t;
}

// Writes the formulas and the tail from 36 and the lengths; false when they do not fit.
bool WriteBody(uint8_t* field, const std::string formulas[3], const FieldTail& tail) {
  // Formulas and tail must be copies outside the record, as it is overwritten from offset 36 on.
  // The order of the parts is the one NameAt and TailOf count on.
  const size_t total = kFieldFixedSize + formulas[0].size() + formulas[1].size() + formulas[2].size() +
                       tail.Name.size() + tail.Description.size() + tail.Choices.size();
  // This bound also keeps every part below 65,536 bytes, so the casts to 16 bits lose nothing.
  // When it fails, the record has not been touched.
  if (total > kFieldBlockSize - 1) return false;
  uint8_t* at = field + kFieldFixedSize;
  for (const std::string* part : {&formulas[0], &formulas[1], &formulas[2], &tail.Name, &tail.Description,
                                  &tail.Choices}) {
    if (!part->empty()) std::memcpy(at, part->data(), part->size());
    at += part->size();
  }
  plat::PutU16(field + kFieldDefaultLengthAt, static_cast<uint16_t>(formulas[0].size()));
  plat::PutU16(field + kFieldTranslationLengthAt, static_cast<uint16_t>(formulas[1].size()));
  plat::PutU16(field + kFieldValidationLengthAt, static_cast<uint16_t>(formulas[2].size()));
  plat::PutU16(field + kFieldNameLengthAt, static_cast<uint16_t>(tail.Name.size()));
  plat::PutU16(field + kFieldDescriptionLengthAt, static_cast<uint16_t>(tail.Description.size()));
  plat::PutU16(field + kFieldChoicesLengthAt, static_cast<uint16_t>(tail.Choices.size()));
  plat::PutU16(field + 2, static_cast<uint16_t>(total));
  return true;
}

// Compiled formulas can contain zero bytes, so the length comes from the record and not from a
// terminator.
std::string Formula(const uint8_t* field, size_t at, size_t lengthAt) {
  return std::string(reinterpret_cast<const char*>(field + at), plat::GetU16(field + lengthAt));
}

}  // namespace

// Fills the chunk's blocks only; EmitField writes them to the stream. With create the records
// start from zero; without it, whatever the definition and the keys leave out keeps its old value.
// A failing status can come after some blocks have changed, so they must not be emitted then.
RTStatus BuildFieldRecords(bool create, TavloRTItem* item, const FieldDefinition_Info& d, TavloRTChunk* chunk) {
  FieldBlocks b = BlocksOf(chunk);
  // The HTML block is not required; step 4 is skipped without it.
  if (b.Field.Data == nullptr || b.Extended.Data == nullptr || b.Extended2.Data == nullptr ||
      b.Control.Data == nullptr)
    return kRTBadArgument;
  uint8_t* field = b.Field.Data;
  uint8_t* ext = b.Extended.Data;
  uint8_t* ext2 = b.Extended2.Data;
  uint8_t* control = b.Control.Data;
  Keys keys(d.Properties);
  const auto text = [](const char* t) { return t != nullptr ? std::string_view(t) : std::string_view(); };

  // 1. List or single value.
  const Option& multiple = keys["Multiple="];
  const bool oldList = !create && (plat::GetU16(field + kFieldTypeAt) & 1) != 0;
  // `list` and `single` are not opposites. Without "Multiple=", a new field is single, while a
  // rebuilt one follows its old type bit and has `single` false, so that step 14 still accepts
  // delimiters for it.
  const bool list = IsYes(multiple) || (!multiple.Present() && oldList);
  const bool single = IsNo(multiple) || (create && !multiple.Present());

  // 2. Record heads.
  std::string formulas[3];
  FieldTail tail;
  if (create) {
    // Clearing the fixed part zeroes all six length words, so bytes left behind it by an earlier
    // field no longer count.
    std::memset(field, 0, kFieldFixedSize);
    std::memset(ext, 0, kExtFieldSize);
    std::memset(ext2, 0, kExt2FieldSize);
    plat::PutU16(field, kSigField);
    plat::PutU16(ext, kSigExtField);
    // The length stays when the signature is cleared further down; step 17 then has only the
    // signature to restore.
    plat::PutU16(ext + 2, kExtFieldSize);
    plat::PutU16(ext2, kSigExt2Field);
    plat::PutU16(ext2 + 2, kExt2FieldSize);
    plat::PutU32(ext2 + kExt2CountryAt, kDefaultCountry);
    // The extended records carry their signatures only when a key asks for them (step 17).
    plat::PutU16(ext, 0);
    plat::PutU16(ext2, 0);
  } else {
    formulas[0] = Formula(field, kFieldFixedSize, kFieldDefaultLengthAt);
    // Each formula begins where the one before it ends. The old parts are taken out first because
    // WriteBody writes the whole body again, changed or not.
    formulas[1] = Formula(field, kFieldFixedSize + formulas[0].size(), kFieldTranslationLengthAt);
    formulas[2] = Formula(field, kFieldFixedSize + formulas[0].size() + formulas[1].size(), kFieldValidationLengthAt);
    tail = TailOf(field);
  }
  // These are only ever raised. A rebuilt field that already has a signed extended record keeps it
  // even when no key asks for it.
  bool extWanted = false, ext2Wanted = false;

  // 3. The native look.
  const Option& osStyle = keys["OSStyle="];
  // "Notes" removes the control from new and rebuilt fields alike. "Native" makes one only for a
  // new field; a rebuild with any value but "Notes" keeps the control block as it is.
  if (plat::TextEqualNoCase(osStyle.Text(), "Notes")) {
    std::memset(control, 0, kControlSize);
  } else if (create) {
    std::memset(control, 0, kControlSize);
    if (plat::TextEqualNoCase(osStyle.Text(), "Native")) {
      plat::PutU16(control, kSigEmbeddedControl);
      plat::PutU16(control + 2, kControlSize);
      plat::PutU32(control + kControlFlagsAt, 0x80000000u);
    }
  }
  // Taken after the block was cleared or filled, as step 6 must see the new state.
  const bool hasControl = plat::GetU16(control) == kSigEmbeddedControl && plat::GetU16(control + 2) != 0;

  // 4. HTML attributes.
  if (d.Properties != nullptr && FindNoCase(d.Properties, "FieldHTML") != nullptr && b.HTML.Data != nullptr) {
    uint8_t* html = b.HTML.Data;
    // The old texts are loaded first, so a key that is absent keeps its text and one that is
    // present but empty removes it.
    std::string parts[6];
    if (!create && b.HTML.Present()) {
      size_t at = kHTMLAttributesTextAt;
      for (size_t i = 0; i < 6; ++i) {
        const size_t n = plat::GetU16(html + kHTMLAttributesLengthAt + 2 * i);
        parts[i].assign(reinterpret_cast<const char*>(html + at), n);
        at += n;
      }
    }
    // The order is that of the length words and texts in the record, so it cannot be changed
    // freely.
    static constexpr const char* kHTMLKeys[6] = {"FieldHTMLID=",    "FieldHTMLClass=", "FieldHTMLStyle=",
                                                 "FieldHTMLTitle=", "FieldHTMLOther=", "FieldHTMLName="};
    size_t length = kHTMLAttributesTextAt;
    for (size_t i = 0; i < 6; ++i) {
      const Option& o = keys[kHTMLKeys[i]];
      if (o.Present()) parts[i] = o.Text();
      length += parts[i].size();
    }
    // Checked before the head is cleared, so attributes that are too long leave the old record
    // whole.
    if (length > kFieldBlockSize - 1) return kRTBadArgument;
    std::memset(html, 0, kHTMLAttributesTextAt);
    plat::PutU16(html, kSigHTMLAttributes);
    plat::PutU16(html + 2, static_cast<uint16_t>(length));
    uint8_t* at = html + kHTMLAttributesTextAt;
    for (size_t i = 0; i < 6; ++i) {
      plat::PutU16(html + kHTMLAttributesLengthAt + 2 * i, static_cast<uint16_t>(parts[i].size()));
      if (!parts[i].empty()) std::memcpy(at, parts[i].data(), parts[i].size());
      at += parts[i].size();
    }
  }

  // 5. The name.
  if (d.Name != nullptr) {
    tail.Name = d.Name;
    if (tail.Name.size() > kMaxFieldName) tail.Name.resize(kMaxFieldName);
  }

  // Flags, type and delimiters are worked on as copies and stored in step 17, so an earlier
  // failing return leaves these three words of the record unchanged.
  uint16_t flags = plat::GetU16(field + kFieldFlagsAt);
  uint16_t type = plat::GetU16(field + kFieldTypeAt);
  uint16_t delimiters = plat::GetU16(field + kFieldDelimitersAt);
  const std::string_view typeText = text(d.TypeText);
  // 6. Layout: the control's size and the type's records.
  if (d.Layout) {
    if (hasControl) {
      SetBit32(ext + kExtFlags2At, 0x80, true);
      const Option& width = keys["Width="];
      const Option& unit = keys["Unit="];
      if (width.Given()) {
        const double value = LeadingDecimalNumber(width.Text());
        const std::string_view v = width.View();
        const bool inches = v.size() >= 3 && plat::EqualNoCase(v.substr(v.size() - 2), "in");
        // "3in" is inches and "50%" percent, whatever the unit says. A bare number above 14 counts
        // as percent unless the unit is INCH: "20" is 20 percent, "10" is 10 inches, or 14,400
        // twips.
        const bool percent = !inches && ((v.size() >= 2 && v.back() == '%') || plat::TextEqualNoCase(unit.Text(), "PERCENT") ||
                                         (value > 14 && !plat::TextEqualNoCase(unit.Text(), "INCH")));
        if (percent) {
          // A percentage below 2, including text without a number, becomes 100.
          const uint16_t p = value < 2 ? 100 : static_cast<uint16_t>(std::min(value, 65535.0));
          plat::PutU16(control + kControlPercentAt, p);
          SetBit16(control + kControlLayoutAt, kLayoutPercent, true);
        } else {
          const double twips = value * 1440.0;
          // Less than 2 twips becomes 1440, one inch. The upper limit matters because converting a
          // double beyond the range of uint16_t is undefined: 50 inches would be 72,000 twips and
          // are stored as 65,535.
          plat::PutU16(control + kControlWidthAt, twips < 2 ? 1440 : static_cast<uint16_t>(std::min(twips, 65535.0)));
          SetBit16(control + kControlLayoutAt, kLayoutPercent, false);
        }
      }
      const Option& dynamic = keys["DynamicSize="];
      // Only "YES" in capitals switches this on; any other value that is present switches it off,
      // and an absent key changes nothing. The other keys compared with strcmp against "YES" are
      // just as strict.
      if (dynamic.Present()) SetBit32(ext + kExtFlags2At, 0x200, std::strcmp(dynamic.Text(), "YES") == 0);
      const Option& height = keys["Height="];
      if (height.Given()) {
        const double twips = LeadingDecimalNumber(height.Text()) * 1440.0;
        // The fallback of 288 twips is a fifth of an inch.
        plat::PutU16(control + kControlHeightAt, twips < 2 ? 288 : static_cast<uint16_t>(std::min(twips, 65535.0)));
      }
      const Option& maxChars = keys["MaxChars="];
      if (maxChars.Given()) plat::PutU16(control + kControlMaxCharsAt, static_cast<uint16_t>(std::atoi(maxChars.Text())));
      const Option& maxLines = keys["MaxLines="];
      if (maxLines.Given()) plat::PutU16(control + kControlMaxLinesAt, static_cast<uint16_t>(std::atoi(maxLines.Text())));
    }
    // Does nothing for a field without a control, so the branches below need not ask.
    auto controlBit = [&](uint32_t bit) {
      if (hasControl) SetBit32(control + kControlFlagsAt, bit, true);
    };
    // Clearing comes last and wins where both masks name a bit. Listbox and Combo use this to take
    // away each other's top bit when a rebuild changes the type.
    auto extFirst = [&](uint32_t add, uint32_t clear) {
      plat::PutU32(ext + kExtFlags1At, (plat::GetU32(ext + kExtFlags1At) | add) & ~clear);
    };
    if (typeText == "Number") {
      if (list) {
        type = 769;
        // 0x3006 reads by the words of step 14: input comma (2) and semicolon (4), display
        // semicolon (0x3000). A list that already has delimiters keeps them.
        if (delimiters == 0) delimiters = 0x3006;
      } else {
        type = 768;
        delimiters = 0;
      }
      const Option& format = keys["NumberFormat="];
      const long f = WordValue(format, {{"Currency", 3}, {"Fixed", 1}, {"Scientific", 2}, {"General", 0}});
      if (f >= 0) field[kFieldFormatAt] = static_cast<uint8_t>(f);
      if (format.Present()) {
        static constexpr Word kAttributeKeys[] = {
            {"NumberPercent=", 4}, {"ParensWhenNegative=", 2}, {"ThousandsPunctuated=", 1}, {"VaryingDecimal=", 8}};
        for (const Word& k : kAttributeKeys) {
          const Option& o = keys[k.Text];
          // A value that is neither Yes nor No leaves the bit alone.
          if (IsYes(o) || IsNo(o)) SetBit8(field + kFieldAttributesAt, static_cast<uint8_t>(k.Value), IsYes(o));
        }
        static constexpr Word kCurrencyKeys[] = {
            {"CurrencySymFollows=", 1}, {"CurrencySpaceAfter=", 2}, {"CurrencyISOSym=", 4}};
        for (const Word& k : kCurrencyKeys) {
          const Option& o = keys[k.Text];
          if (IsYes(o)) {
            SetBit8(ext2 + 30, static_cast<uint8_t>(k.Value), true);
            ext2[28] = 1;
            ext2Wanted = true;
          } else if (IsNo(o)) {
            SetBit8(ext2 + 30, static_cast<uint8_t>(k.Value), false);
            ext2Wanted = true;
          }
        }
      }
      const Option& country = keys["ISOCountry="];
      if (country.Given()) {
        plat::PutU32(ext2 + kExt2CountryAt, static_cast<uint32_t>(std::strtoul(country.Text(), nullptr, 10)));
        ext2Wanted = true;
      }
      const Option& digits = keys["NumberDigits="];
      if (digits.Given()) field[kFieldDigitsAt] = static_cast<uint8_t>(std::atoi(digits.Text()));
      const Option& attribs = keys["NumberAttribs="];
      if (attribs.Present()) {
        // Replaces the bits set by the single keys above. The words are tried in the order below
        // and the first one found is the only one stored, so a value naming both Paren and Percent
        // gives 2.
        field[kFieldAttributesAt] = 0;
        for (const Word& w : {Word{"Punctuated", 1}, Word{"Paren", 2}, Word{"Percent", 4}, Word{"Vary", 8}}) {
          if (FindNoCase(attribs.Text(), w.Text) != nullptr) {
            field[kFieldAttributesAt] = static_cast<uint8_t>(w.Value);
            break;
          }
        }
      }
    } else if (typeText == "Date/Time" || typeText == "Date" || typeText == "Time") {
      if (list) {
        type = 1025;
        if (delimiters == 0) delimiters = 0x3006;
        controlBit(4);
      } else {
        type = 1024;
        delimiters = 0;
        controlBit(plat::TextEqualNoCase(keys["TimeStyle="].Text(), "Calendar") ? 1 : 2);
      }
      // Words holds no copy of its values; it refers to an array the compiler makes for the inner
      // braces. That array lives as long as the table only because the tables are initialised in
      // place.
      struct ByteKey {
        const char* Key;
        size_t At;
        std::initializer_list<Word> Words;
      };
      const ByteKey formatKeys[] = {
          {"DateFormat=", kFieldDateAt,
           {{"YYMMDD", 0}, {"yyMMDD", 1}, {"MMDD", 2}, {"YYMM", 3}, {"YYYYMMDD", 4}, {"yyyyMMDD", 5}, {"YYYYMM", 6}}},
          {"TimeFormat=", kFieldTimeAt, {{"HHMMSS", 0}, {"HHMM", 1}, {"HH", 2}}},
          {"TimeZone=", kFieldZoneAt, {{"NEVER", 0}, {"SOMETIMES", 1}, {"ALWAYS", 2}}},
          {"TimeDateDisplay=", kFieldStructureAt, {{"DATE", 0}, {"TIME", 1}, {"Date&Time", 2}, {"CDATE&TIME", 3}}},
      };
      for (const ByteKey& k : formatKeys) {
        const Option& o = keys[k.Key];
        // Case matters here because "YYMMDD" (0) and "yyMMDD" (1) differ in nothing else. "yymmdd"
        // matches neither exactly and then gets 0 through the test below.
        long v = WordValue(o, k.Words, true);
        // The first value of each key is compared without regard to case.
        if (v < 0 && o.Present() && plat::TextEqualNoCase(o.Text(), k.Words.begin()->Text)) v = k.Words.begin()->Value;
        if (v >= 0) field[k.At] = static_cast<uint8_t>(v);
      }
      // Called with each change to the date display bytes, so that step 17 signs the second
      // extended record and EmitField writes it.
      auto mark = [&] {
        ext2[47] = 1;
        ext2Wanted = true;
      };
      for (const Word& k : {Word{"Input4DigitYear=", 1}, Word{"InputAlphaMonth=", 2}}) {
        const Option& o = keys[k.Text];
        // The comma operator puts both calls under the one `if`; with a semicolon, mark() would
        // run regardless of the key.
        if (IsYes(o)) SetBit32(ext2 + 48, 0x8000 | k.Value, true), mark();
        else if (IsNo(o)) SetBit32(ext2 + 48, k.Value, false), mark();
      }
      const ByteKey displayKeys[] = {
          {"DTYearFormat=", 57,
           {{"YY", 1}, {"YYYY", 2}, {"GE", 3}, {"GEE", 4}, {"GGE", 5}, {"GGEE", 6}, {"GGGE", 7}, {"GGGEE", 8}}},
          {"DTMonthFormat=", 57, {{"M", 1}, {"MM", 2}, {"MMM", 3}, {"MMMM", 4}}},
          {"DTDayFormat=", 57, {{"D", 1}, {"DD", 2}}},
          {"DTDayOfWeekFormat=", 56, {{"WWW", 1}, {"WWWW", 2}, {"WWWP", 3}, {"WWWWP", 4}}},
          {"DTDateDisplay=", 64,
           {{"ALL", 1}, {"YM", 2}, {"WMD", 3}, {"W", 4}, {"M", 5}, {"MD", 6}, {"MDY", 7}, {"D", 8}, {"Y", 9}}},
          {"DTTimeDisplay=", 66, {{"ALL", 4}, {"HM", 2}, {"HMS", 3}, {"H", 1}}},
      };
      for (const ByteKey& k : displayKeys) {
        const long v = WordValue(keys[k.Key], k.Words);
        if (v >= 0) ext2[k.At] = static_cast<uint8_t>(v), mark();
      }
      const Option& today = keys["DTDateToday="];
      if (IsYes(today) || IsNo(today)) SetBit8(ext2 + 65, 1, IsYes(today)), mark();
      const Option& output4 = keys["Output4DigitYear="];
      // Bits 2 and 4 of this byte exclude each other: "Always" and "OtherCentury" each set their
      // own and clear the other's.
      if (plat::TextEqualNoCase(output4.Text(), "Always")) SetBit8(ext2 + 65, 2, true), SetBit8(ext2 + 65, 4, false), mark();
      else if (plat::TextEqualNoCase(output4.Text(), "OtherCentury")) SetBit8(ext2 + 65, 4, true), SetBit8(ext2 + 65, 2, false), mark();
      else if (IsNo(output4)) SetBit8(ext2 + 65, 2, false), mark();
      const Option& hideYear = keys["DTHideCurrentYear="];
      if (IsYes(hideYear) || IsNo(hideYear)) SetBit8(ext2 + 65, 8, IsYes(hideYear)), mark();
    } else if (plat::StartsWithNoCase(typeText, "Rich")) {
      type = 1;
      flags = 0x0080;
      delimiters = 0;
    } else if (typeText == "Formula") {
      type = 1536;
    } else if (plat::StartsWithNoCase(typeText, "Radio")) {
      type = 1280;
      // These flags contain 0x0200, the bit step 11 asks for before it reads choices. So do those
      // of Check, Listbox, Combo and Dialog, but not the ones set for Text or Password.
      flags = 0x8280;
    } else if (plat::StartsWithNoCase(typeText, "Check")) {
      type = 1281;
      flags = 0x4280;
    } else if (!typeText.empty()) {
      // Any other type name ends up here as text. A name that none of the tests below know sets
      // only the type and delimiters; an empty one does not get here and keeps the record's type.
      if (list) {
        type = 1281;
        if (delimiters == 0) delimiters = 0x3006;
      } else {
        type = 1280;
        delimiters = 0;
      }
      // Password sets this bit; the types that call this drop it, so a rebuilt password field does
      // not keep it.
      auto clearSecond20 = [&] { SetBit32(ext + kExtFlags2At, 0x20, false); };
      if (typeText == "Text") {
        flags = 0x0080;
        if (hasControl) {
          SetBit32(control + kControlFlagsAt, 1, std::strcmp(keys["MultiLine="].Text(), "YES") == 0);
          if (std::strcmp(keys["VertScroll="].Text(), "YES") == 0) SetBit32(control + kControlFlagsAt, 2, true);
        }
      } else if (typeText == "Names") {
        // Names, Author and Reader share 0x0084; Author adds 0x0001 and Reader 0x0010. Each mask
        // clears what the others add, together with 0x0200, 0x4000 and 0x8000, so that one type
        // can be turned into another.
        flags = static_cast<uint16_t>((flags | 0x0084) & 0x3DEE);
        clearSecond20();
      } else if (plat::StartsWithNoCase(typeText, "Author")) {
        flags = static_cast<uint16_t>((flags | 0x0085) & 0x3DEF);
        extFirst(0x80040000, 0);
        clearSecond20();
        extWanted = true;
      } else if (plat::StartsWithNoCase(typeText, "Reader")) {
        flags = static_cast<uint16_t>((flags | 0x0094) & 0x3DFE);
        extFirst(0x80040000, 0);
        clearSecond20();
        extWanted = true;
      } else if (typeText == "Listbox") {
        flags = 0x0280;
        extFirst(0x80040000, 0x40000000);
        clearSecond20();
        controlBit(2);
        extWanted = true;
      } else if (plat::StartsWithNoCase(typeText, "Combo")) {
        flags = 0xC280;
        extFirst(0x40040000, 0x80010000);
        clearSecond20();
        controlBit(1);
        extWanted = true;
      } else if (typeText == "Password") {
        flags = 0x2080;
        extFirst(0x80040000, 0);
        SetBit32(ext + kExtFlags2At, 0x20, true);
        controlBit(4);
        extWanted = true;
      } else if (plat::StartsWithNoCase(typeText, "Dialog") || plat::StartsWithNoCase(typeText, "Keyword")) {
        flags = 0x0280;
        plat::PutU32(ext + kExtFlags1At, 0);
      }
    }
  }

  // 7. The kind.
  const std::string_view kind = text(d.KindText);
  // Runs after step 6, because many types replace the flags whole. Only the beginning counts for
  // the first two kinds, so "Computed when composed" matches. A null or unknown kind is treated as
  // editable.
  if (plat::StartsWithNoCase(kind, "Computed when")) flags &= static_cast<uint16_t>(~0x010A);
  else if (plat::StartsWithNoCase(kind, "Computed for")) flags = static_cast<uint16_t>((flags | 0x0100) & ~0x000A);
  else if (plat::EqualNoCase(kind, "Computed")) flags = static_cast<uint16_t>((flags | 0x0108) & ~0x0002);
  else flags |= 0x008A;

  // 8. Formulas.
  const char* sources[3] = {d.DefaultFormula, d.TranslationFormula, d.ValidationFormula};
  const uint16_t lengths[3] = {d.DefaultFormulaLength, d.TranslationFormulaLength, d.ValidationFormulaLength};
  for (size_t i = 0; i < 3; ++i) {
    // A null or empty source keeps the old formula of a rebuilt field. A length of 0 with a
    // non-empty text is allowed: Compile then measures it.
    if (sources[i] == nullptr || (lengths[i] == 0 && sources[i][0] == '\0')) continue;
    const RTStatus st = Compile(sources[i], lengths[i], &formulas[i]);
    if (st != kRTOk) return st;
  }

  // 9. Font.
  if (!create && d.FontText != nullptr && d.FontText[0] != '\0') {
    // Only for a rebuild: the font text changes the font already in the record. A new field gets
    // its font in EmitField, from the item's template.
    FontSpec_Info specs[2] = {};
    FontSpecMask_Info masks[2] = {};
    ParseFontSpec(d.FontText, nullptr, item, specs, masks);
    ApplyFontSpec(field + kFieldFontAt, nullptr, nullptr, &specs[0], &masks[0]);
  }
  // 10. Description.
  if (d.Description != nullptr) tail.Description = d.Description;

  // 11. Keyword choices.
  uint32_t extFlags1 = plat::GetU32(ext + kExtFlags1At);
  // The extended flags were loaded just above because step 6 writes them straight into the record.
  // They are stored again before step 12, which also works on the record.
  if ((flags & 0x0200) != 0) {
    const Option& style = keys["ChoiceStyle="];
    // A length that is given is an upper limit, as the text ends earlier at a zero byte. Without a
    // length the text must be zero-terminated.
    const std::string_view choices =
        d.Choices == nullptr ? std::string_view()
                             : d.ChoicesLength != 0 ? std::string_view(d.Choices, strnlen(d.Choices, d.ChoicesLength))
                                                    : std::string_view(d.Choices);
    // With any style but LIST or FORMULA the choices stay as they were, even when the definition
    // brings a new text.
    if (plat::TextEqualNoCase(style.Text(), "LIST")) {
      tail.Choices = ChoicesList(choices);
    } else if (plat::TextEqualNoCase(style.Text(), "FORMULA")) {
      std::string compiled;
      const RTStatus st = Compile(choices.data(), choices.size(), &compiled);
      if (st != kRTOk) return st;
      // Two zero bytes stand where a list has its entry count, and the compiled formula follows
      // them.
      tail.Choices = compiled.empty() ? std::string() : std::string(2, '\0') + compiled;
    }
    const Option& columns = keys["NumberKeywordColumns="];
    if (columns.Given()) {
      const long n = std::clamp(std::atol(columns.Text()), 0L, 8L);
      // Bits 25 to 27 hold the number of columns less one: 3 columns give 2 << 25 = 0x04000000,
      // and 8 fill all three bits. 0 and 1 are both stored as 0.
      extFlags1 = (extFlags1 & ~(7u << 25)) | (static_cast<uint32_t>(n > 0 ? n - 1 : 0) << 25);
    }
    const Option& border = keys["KeywordBorder="];
    if (border.Present()) {
      extFlags1 &= ~0x1Cu;
      if (plat::TextEqualNoCase(border.Text(), "Single")) extFlags1 |= 0x10000000;
      else if (plat::TextEqualNoCase(border.Text(), "None")) extFlags1 |= 0x20000000;
    }
  }
  plat::PutU32(ext + kExtFlags1At, extFlags1);

  // 12. Extended field keys.
  struct ExtKey {
    const char* Key;
    size_t At;
    uint32_t Bit;
  };
  // At selects which of the two flag words the bit is in. Each key that is present also asks for
  // the extended record, even when it switches its bit off.
  static constexpr ExtKey kExtKeys[] = {{"HideDelimiters=", kExtFlags2At, 4},
                                        {"RefreshFields=", kExtFlags1At, 0x20000},
                                        {"RefreshChoices=", kExtFlags2At, 1},
                                        {"DisplayEntryHelper=", kExtFlags1At, 0x40000},
                                        {"LookupNamesByChar=", kExtFlags1At, 0x10000}};
  for (const ExtKey& k : kExtKeys) {
    const Option& o = keys[k.Key];
    if (!o.Present()) continue;
    SetBit32(ext + k.At, k.Bit, std::strcmp(o.Text(), "YES") == 0);
    extWanted = true;
  }
  // 13. Choices not in the list.
  const Option& notInList = keys["ChoicesNotInList="];
  if (notInList.Present()) flags = std::strcmp(notInList.Text(), "YES") == 0 ? (flags | 0xC000) : (flags & 0x3FFF);

  // 14. Delimiters.
  const Option& input = keys["InputDelimiters="];
  const Option& display = keys["DisplayDelimiter="];
  // Either key starts both halves anew, so giving only one of them drops the other's old value.
  // For a field known to be single both blocks below are skipped and the word ends as 0.
  if (input.Present() || display.Present()) delimiters = 0;
  if (input.Present() && !single) {
    delimiters &= 0xF000;
    // "COMMA NEWLINE" gives 2 | 8 = 0x000A. If no known word is found, a field with Multiple=Yes
    // falls back to comma and semicolon, 6.
    delimiters |= DelimiterBits(input.Text(), {{"SPACE", 1}, {"COMMA", 2}, {"SEMICOLON", 4}, {"NEWLINE", 8},
                                               {"BLANKLINE", 16}});
    if (IsYes(multiple) && (delimiters & 0x0FFF) == 0) delimiters = 6;
  }
  if (display.Present() && !single) {
    delimiters &= 0x0FFF;
    // The top digit numbers the display delimiter from 1 to 5, and the low bits repeat the input
    // bit of the same delimiter: COMMA gives 0x2002.
    delimiters |= DelimiterBits(display.Text(), {{"SPACE", 0x1001}, {"COMMA", 0x2002}, {"SEMICOLON", 0x3004},
                                                 {"NEWLINE", 0x4008}, {"BLANKLINE", 0x5010}});
    // Below 0x1000 no display delimiter was found. With input "COMMA" and an empty display value,
    // 0x0002 becomes 0x3006.
    if (IsYes(multiple) && delimiters < 0x1000) delimiters |= 0x3004;
  }

  // 15. Computed HTML.
  const Option& computedHTML = keys["ComputedHTML="];
  if (computedHTML.Present()) {
    // The formula's length DWORD and its bytes go behind the two names, which must be skipped and
    // kept.
    const size_t names = plat::GetU16(ext + kExtDatabaseNameLengthAt) + plat::GetU16(ext + kExtViewNameLengthAt);
    std::string compiled;
    if (computedHTML.Given()) {
      const RTStatus st = Compile(computedHTML.Text(), computedHTML.Length(), &compiled);
      if (st != kRTOk) return st;
    }
    if (!compiled.empty() && kExtFieldSize + names + 4 + compiled.size() <= kFieldBlockSize) {
      plat::PutU32(ext + kExtFieldSize + names, static_cast<uint32_t>(compiled.size()));
      std::memcpy(ext + kExtFieldSize + names + 4, compiled.data(), compiled.size());
      // 24 is the fixed 20 bytes plus the length DWORD. Without names, a formula of 50 bytes gives
      // a record of 74.
      plat::PutU16(ext + 2, static_cast<uint16_t>(24 + names + compiled.size()));
      SetBit32(ext + kExtFlags2At, 2, true);
    } else {
      // An empty value removes the formula: the length goes back to the end of the names and the
      // flag is cleared.
      plat::PutU16(ext + 2, static_cast<uint16_t>(kExtFieldSize + names));
      SetBit32(ext + kExtFlags2At, 2, false);
    }
    extWanted = true;
  }

  // 16. Further switches.
  const Option& applet = keys["UseApplet="];
  if (applet.Present()) SetBit32(ext + kExtFlags2At, 0x40, std::strcmp(applet.Text(), "YES") == 0), extWanted = true;
  const Option& defaultField = keys["DefaultField="];
  if (defaultField.Present())
    SetBit32(ext + kExtFlags1At, 0x100000, std::strcmp(defaultField.Text(), "YES") == 0), extWanted = true;
  const Option& tabOrder = keys["TabOrder="];
  if (tabOrder.Given()) plat::PutU16(field + kFieldTabOrderAt, static_cast<uint16_t>(std::atoi(tabOrder.Text())));
  // These come after steps 6 and 7 so that a type's flags cannot undo them. Without its key a bit
  // from the type stays, such as the 0x2000 in Password's flags.
  for (const Word& k : {Word{"RestrictToEditor=", 0x0400}, Word{"SignField=", 0x1000}, Word{"EncryptField=", 0x2000}}) {
    const Option& o = keys[k.Text];
    if (o.Present())
      flags = std::strcmp(o.Text(), "YES") == 0 ? static_cast<uint16_t>(flags | k.Value)
                                                 : static_cast<uint16_t>(flags & ~k.Value);
  }
  // One test for all the keys read above. It must stand before step 17, which writes the field
  // record from their values.
  if (keys.Failed()) return kRTNoMemory;

  // 17. Lengths and signatures.
  plat::PutU16(field + kFieldFlagsAt, flags);
  plat::PutU16(field + kFieldTypeAt, type);
  plat::PutU16(field + kFieldDelimitersAt, delimiters);
  if (!WriteBody(field, formulas, tail)) return kRTBadArgument;
  if (extWanted) {
    plat::PutU16(ext, kSigExtField);
    // A length already there is kept, because step 15 may have made the record longer than its
    // fixed part.
    if (plat::GetU16(ext + 2) == 0) plat::PutU16(ext + 2, kExtFieldSize);
  }
  if (ext2Wanted) {
    plat::PutU16(ext2, kSigExt2Field);
    // The length is the fixed 80 bytes plus what the words at 6, 10, 14 and 31 and the bytes at 60
    // to 63 say. In a new field these are all 0, which gives 80.
    if (plat::GetU16(ext2 + 2) > 1)
      plat::PutU16(ext2 + 2, static_cast<uint16_t>(kExt2FieldSize + plat::GetU16(ext2 + 6) + plat::GetU16(ext2 + 10) +
                                                   plat::GetU16(ext2 + 14) + plat::GetU16(ext2 + 31) + ext2[60] +
                                                   ext2[61] + ext2[62] + ext2[63]));
  }
  return kRTOk;
}

// Makes the blocks a field needs, turns the property string into a definition and builds the
// records; EmitField must follow to write them. The blocks belong to the chunk state and are used
// again for its next field.
RTStatus BuildFieldFromProperties(const char* properties, const char* fontText, AlterContext_Info* context) {
  if (context == nullptr || context->chunk == nullptr || context->chunk->State == nullptr || properties == nullptr)
    return kRTBadArgument;
  RTChunkState* state = context->chunk->State;
  // Blocks 1-4: a new field has no HTML attributes yet (only a rebuild fills the fifth block).
  for (size_t i = 0; i + 1 < kChunkEventBlocks; ++i) {
    if (state->EventBlocks[i] != nullptr) continue;
    plat::MemHandle handle = plat::kNullHandle;
    if (plat::MemAllocate(plat::MemFamily::Block, plat::kMemTypeMovable, kFieldBlockSize, &handle) != plat::kOK)
      return kRTNoMemory;
    auto* data = static_cast<uint8_t*>(plat::MemLock(plat::MemFamily::Block, handle));
    if (data == nullptr) {
      // The state does not know the handle yet, so it has to be freed here. Blocks made in earlier
      // rounds stay in the state, and a later call skips them.
      plat::MemFree(plat::MemFamily::Block, handle);
      return kRTNoMemory;
    }
    // A zeroed block has neither signature nor length, so Present() is false until a record is
    // built in it.
    std::memset(data, 0, kFieldBlockSize);
    state->EventBlockHandles[i] = handle;
    // The block stays locked, since the state keeps its address and the builders write through it.
    state->EventBlocks[i] = data;
  }
  // The definition below only points into the texts held here, so this object has to live until
  // BuildFieldRecords has returned.
  Keys keys(properties);
  const Option& name = keys["Name="];
  const Option& type = keys["Type="];
  const Option& kind = keys["Kind="];
  const Option& defaultValue = keys["Default="];
  const Option& translation = keys["Translation="];
  const Option& validation = keys["Validation="];
  const Option& choices = keys["Choices="];
  const Option& description = keys["Description="];
  if (keys.Failed()) return kRTNoMemory;
  if (!name.Given()) return kRTBadArgument;
  FieldDefinition_Info d{};
  d.Name = name.Text();
  d.TypeText = type.Given() ? type.Text() : "Text";
  d.KindText = kind.Given() ? kind.Text() : "Editable";
  // An absent key gives an empty text, which step 8 skips. The lengths stay 0 from the
  // initialisation of `d`, so each formula is measured when it is compiled.
  d.DefaultFormula = defaultValue.Text();
  d.TranslationFormula = translation.Text();
  d.ValidationFormula = validation.Text();
  d.FontText = fontText;
  d.Choices = choices.Text();
  d.Description = description.Text();
  d.Properties = properties;
  // Without this, step 6 is skipped and the type text has no effect on the records.
  d.Layout = true;
  return BuildFieldRecords(true, context->writer.Item, d, context->chunk);
}
