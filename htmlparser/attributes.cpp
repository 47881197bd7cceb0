// The attribute table and the attribute checks that run as the lexer finishes each start tag: they
// narrow the versions the document can still be, report repeated, proprietary, unknown and missing
// attributes, and repair a few values.
#include <cstring>
#include <string>
#include <unordered_map>

#include "htmlparser/htmlparser.h"
#include "htmlparser/nametable.h"

// The 150 built-in rows, grouped by versions and value check, in installation order.
const AttrRow_Info AttrRows[kAttrRowCount] = {
    // 0x1C, no value check
    {"abbr", 0x1C, nullptr},
    {"accept-charset", 0x1C, nullptr},
    {"accesskey", 0x1C, nullptr},
    {"archive", 0x1C, nullptr},
    {"axis", 0x1C, nullptr},
    {"char", 0x1C, nullptr},
    {"charoff", 0x1C, nullptr},
    {"charset", 0x1C, nullptr},
    {"class", 0x1C, nullptr},
    {"codetype", 0x1C, nullptr},
    {"datetime", 0x1C, nullptr},
    {"dir", 0x1C, nullptr},
    {"for", 0x1C, nullptr},
    {"frame", 0x1C, nullptr},
    {"headers", 0x1C, nullptr},
    {"hreflang", 0x1C, nullptr},
    {"label", 0x1C, nullptr},
    {"lang", 0x1C, nullptr},
    {"media", 0x1C, nullptr},
    {"rules", 0x1C, nullptr},
    {"scheme", 0x1C, nullptr},
    {"scope", 0x1C, nullptr},
    {"span", 0x1C, nullptr},
    {"standby", 0x1C, nullptr},
    {"style", 0x1C, nullptr},
    {"summary", 0x1C, nullptr},
    {"tabindex", 0x1C, nullptr},
    {"target", 0x1C, nullptr},
    {"title", 0x1C, nullptr},
    {"valuetype", 0x1C, nullptr},
    // 0x1F, no value check
    {"accept", 0x1F, nullptr},
    {"alt", 0x1F, nullptr},
    {"content", 0x1F, nullptr},
    {"enctype", 0x1F, nullptr},
    {"height", 0x1F, nullptr},
    {"hspace", 0x1F, nullptr},
    {"http-equiv", 0x1F, nullptr},
    {"maxlength", 0x1F, nullptr},
    {"method", 0x1F, nullptr},
    {"rel", 0x1F, nullptr},
    {"rev", 0x1F, nullptr},
    {"rows", 0x1F, nullptr},
    {"rowspan", 0x1F, nullptr},
    {"start", 0x1F, nullptr},
    {"value", 0x1F, nullptr},
    {"version", 0x1F, nullptr},
    {"width", 0x1F, nullptr},
    {"xmlns", 0x1F, nullptr},
    // 0x1C, CheckScriptValue
    {"onblur", 0x1C, CheckScriptValue},
    {"onchange", 0x1C, CheckScriptValue},
    {"onclick", 0x1C, CheckScriptValue},
    {"ondblclick", 0x1C, CheckScriptValue},
    {"onkeydown", 0x1C, CheckScriptValue},
    {"onkeypress", 0x1C, CheckScriptValue},
    {"onkeyup", 0x1C, CheckScriptValue},
    {"onload", 0x1C, CheckScriptValue},
    {"onmousedown", 0x1C, CheckScriptValue},
    {"onmousemove", 0x1C, CheckScriptValue},
    {"onmouseout", 0x1C, CheckScriptValue},
    {"onmouseover", 0x1C, CheckScriptValue},
    {"onmouseup", 0x1C, CheckScriptValue},
    {"onsubmit", 0x1C, CheckScriptValue},
    {"onreset", 0x1C, CheckScriptValue},
    {"onselect", 0x1C, CheckScriptValue},
    {"onunload", 0x1C, CheckScriptValue},
    // 0x1A, no value check
    {"alink", 0x1A, nullptr},
    {"bgcolor", 0x1A, nullptr},
    {"clear", 0x1A, nullptr},
    {"code", 0x1A, nullptr},
    {"color", 0x1A, nullptr},
    {"face", 0x1A, nullptr},
    {"language", 0x1A, nullptr},
    {"link", 0x1A, nullptr},
    {"prompt", 0x1A, nullptr},
    {"size", 0x1A, nullptr},
    {"text", 0x1A, nullptr},
    {"vlink", 0x1A, nullptr},
    {"vspace", 0x1A, nullptr},
    // 0x80, CheckScriptValue
    {"onafterupdate", 0x80, CheckScriptValue},
    {"onbeforeupdate", 0x80, CheckScriptValue},
    {"onerrorupdate", 0x80, CheckScriptValue},
    {"onrowenter", 0x80, CheckScriptValue},
    {"onrowexit", 0x80, CheckScriptValue},
    {"onbeforeunload", 0x80, CheckScriptValue},
    {"ondatasetchanged", 0x80, CheckScriptValue},
    {"ondataavailable", 0x80, CheckScriptValue},
    {"ondatasetcomplete", 0x80, CheckScriptValue},
    // 0x80, no value check
    {"bordercolor", 0x80, nullptr},
    {"bottommargin", 0x80, nullptr},
    {"datafld", 0x80, nullptr},
    {"dataformatas", 0x80, nullptr},
    {"datapagesize", 0x80, nullptr},
    {"leftmargin", 0x80, nullptr},
    {"rightmargin", 0x80, nullptr},
    {"topmargin", 0x80, nullptr},
    // 0x1F, CheckBooleanValue
    {"border", 0x1F, CheckBooleanValue},
    {"checked", 0x1F, CheckBooleanValue},
    {"compact", 0x1F, CheckBooleanValue},
    {"ismap", 0x1F, CheckBooleanValue},
    {"multiple", 0x1F, CheckBooleanValue},
    {"selected", 0x1F, CheckBooleanValue},
    {"usemap", 0x1F, CheckBooleanValue},
    // 0x1E, no value check
    {"cellpadding", 0x1E, nullptr},
    {"cellspacing", 0x1E, nullptr},
    {"colspan", 0x1E, nullptr},
    {"coords", 0x1E, nullptr},
    {"shape", 0x1E, nullptr},
    {"type", 0x1E, nullptr},
    // 0x1C, CheckURLValue
    {"cite", 0x1C, CheckURLValue},
    {"classid", 0x1C, CheckURLValue},
    {"codebase", 0x1C, CheckURLValue},
    {"data", 0x1C, CheckURLValue},
    {"longdesc", 0x1C, CheckURLValue},
    {"profile", 0x1C, CheckURLValue},
    // 0x40, no value check
    {"add_date", 0x40, nullptr},
    {"last_modified", 0x40, nullptr},
    {"last_visit", 0x40, nullptr},
    {"wrap", 0x40, nullptr},
    // 0x1C0, no value check
    {"bgproperties", 0x1C0, nullptr},
    {"framespacing", 0x1C0, nullptr},
    {"gridx", 0x1C0, nullptr},
    {"gridy", 0x1C0, nullptr},
    // 0x18, no value check
    {"cols", 0x18, nullptr},
    {"marginheight", 0x18, nullptr},
    {"marginwidth", 0x18, nullptr},
    {"scrolling", 0x18, nullptr},
    // 0x1C, CheckBooleanValue
    {"declare", 0x1C, CheckBooleanValue},
    {"defer", 0x1C, CheckBooleanValue},
    {"disabled", 0x1C, CheckBooleanValue},
    {"readonly", 0x1C, CheckBooleanValue},
    // 0x1F, CheckURLValue
    {"action", 0x1F, CheckURLValue},
    {"href", 0x1F, CheckURLValue},
    {"src", 0x1F, CheckURLValue},
    // 0x1C0, CheckBooleanValue
    {"showgrid", 0x1C0, CheckBooleanValue},
    {"showgridx", 0x1C0, CheckBooleanValue},
    {"showgridy", 0x1C0, CheckBooleanValue},
    // 0x1A, CheckBooleanValue
    {"noshade", 0x1A, CheckBooleanValue},
    {"nowrap", 0x1A, CheckBooleanValue},
    // 0x1F, CheckAlignValue
    {"align", 0x1F, CheckAlignValue},
    // 0x1A, CheckURLValue
    {"background", 0x1A, CheckURLValue},
    // 0x80, CheckURLValue
    {"datasrc", 0x80, CheckURLValue},
    // 0x10, no value check
    {"frameborder", 0x10, nullptr},
    // 0x1C, CheckIdValue
    {"id", 0x1C, CheckIdValue},
    // 0x1C0, CheckURLValue
    {"lowsrc", 0x1C0, CheckURLValue},
    // 0x1F, CheckNameValue
    {"name", 0x1F, CheckNameValue},
    // 0x1E, CheckBooleanValue
    {"nohref", 0x1E, CheckBooleanValue},
    // 0x10, CheckBooleanValue
    {"noresize", 0x10, CheckBooleanValue},
    // 0x8, no value check
    {"object", 0x8, nullptr},
    // 0x1E, CheckVAlignValue
    {"valign", 0x1E, CheckVAlignValue},
    // 0x20, no value check
    {"xml:lang", 0x20, nullptr},
};

// These point into gAttrs and are null until InitAttributeTable fills them and again after
// FreeAttributeTable. Code tells an attribute by comparing its entry with one of them, so a null
// entry must be ruled out first, or it would match an unset pointer.
const AttrDef_Info *AttrHref, *AttrSrc, *AttrId, *AttrName, *AttrSummary, *AttrAlt, *AttrLongdesc, *AttrUsemap,
    *AttrIsmap, *AttrLanguage, *AttrType, *AttrTitle, *AttrXmlns, *AttrDatafld, *AttrValue, *AttrContent,
    *AttrWidth, *AttrHeight;

namespace {

// One table serves every lexer, so a change to an entry, such as a set literal flag, shows in all
// later look-ups. Entries are chained through their own hashNext field.
NameTable<AttrDef_Info, &AttrDef_Info::hashNext, kAttrBucketCount, HashAttributeName> gAttrs;

struct AttrReference {
  const AttrDef_Info** variable;
  const char* name;
};
// Each name here also has a row in AttrRows; a name without one would leave its pointer null after
// InitAttributeTable, and comparisons with it would quietly stop matching.
const AttrReference kAttrReferences[] = {
    {&AttrHref, "href"},         {&AttrSrc, "src"},         {&AttrId, "id"},           {&AttrName, "name"},
    {&AttrSummary, "summary"},   {&AttrAlt, "alt"},         {&AttrLongdesc, "longdesc"}, {&AttrUsemap, "usemap"},
    {&AttrIsmap, "ismap"},       {&AttrLanguage, "language"}, {&AttrType, "type"},     {&AttrTitle, "title"},
    {&AttrXmlns, "xmlns"},       {&AttrDatafld, "datafld"}, {&AttrValue, "value"},     {&AttrContent, "content"},
    {&AttrWidth, "width"},       {&AttrHeight, "height"},
};
// Ties the list to the 18 pointers declared above: a new pointer needs its pair here and a new
// count, or it would stay null.
static_assert(std::size(kAttrReferences) == 18);

AttrDef_Info* FindEntry(std::string_view name) { return gAttrs.Find(name); }

// The name must not be null, since it goes straight into std::string; callers test Counts first.
// The cast to unsigned char keeps bytes above 0x7F from reaching ToLowerChar as negative numbers.
std::string LowerName(const char* name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(ToLowerChar(static_cast<unsigned char>(c)));
  return lower;
}

// Values that hold an ASP or PHP node, or have no name, take no part in the repeat check, neither
// as the repeated value nor as the later one.
bool Counts(const HTMLAttr_Info* value) {
  return value->aspNode == nullptr && value->phpNode == nullptr && value->name != nullptr;
}

// One pass over a node's list in order that tells, for each value, whether a later value has the
// same name (any case): the repeated-attribute check in linear time, however many attributes a tag
// holds.
class RepeatTally {
 public:
  // Counting stops at 17, enough to know the list is long, so the first loop stays short for huge
  // tags. Above 16 values a second walk tallies each lower-cased name, and PassHasLater then works
  // from those tallies.
  explicit RepeatTally(const HTMLNode_Info* node) {
    size_t n = 0;
    for (const HTMLAttr_Info* v = node->attributes; v != nullptr && n <= kShortList; v = v->next) ++n;
    // A short list is searched directly (no allocation for the tags of ordinary pages).
    if (n <= kShortList) return;
    counted_ = true;
    for (const HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) {
      if (Counts(v)) ++left_[LowerName(v->name)];
    }
  }
  // In counted mode this uses up one occurrence per call, so call it once for each value, in list
  // order, and build a new tally for another pass. In short mode it keeps no state and just looks
  // ahead.
  bool PassHasLater(const HTMLAttr_Info* value) {
    if (!Counts(value)) return false;
    if (!counted_) {
      for (const HTMLAttr_Info* v = value->next; v != nullptr; v = v->next) {
        if (Counts(v) && CompareTextNoCase(v->name, value->name) == 0) return true;
      }
      return false;
    }
    // With three values named class the tally starts at 3: the calls leave 2, 1 and 0 and answer
    // true, true, false, as the direct search would. The test for 0 keeps the unsigned count from
    // wrapping if a value is passed too often.
    auto it = left_.find(LowerName(value->name));
    if (it == left_.end() || it->second == 0) return false;
    return --it->second > 0;
  }

 private:
  // At this limit the direct search makes at most 16 * 15 / 2 = 120 name comparisons.
  static constexpr size_t kShortList = 16;
  bool counted_ = false;
  std::unordered_map<std::string, uint32_t> left_;
};

// The shared step behind CheckAttribute and the whole-list checks. It reports a repeat, narrows
// the lexer's versions, runs the value check and returns the table entry, or null for an unknown
// name, so a caller can note which attributes it has seen.
const AttrDef_Info* CheckOne(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value, RepeatTally* tally) {
  if (tally != nullptr) {
    // With a tally the repeat test costs one step per value on long lists; without one,
    // CountRepeatedAttribute scans the rest of the list for this single value.
    if (tally->PassHasLater(value)) ReportAttributeError(lexer, node, value->name, kAttrRepeated);
  } else if (value->aspNode == nullptr && value->phpNode == nullptr) {
    CountRepeatedAttribute(lexer, node, value);
  }
  const AttrDef_Info* def = FindAttrDefForValue(value);
  if (def != nullptr) {
    // On these two elements title narrows by kVersionsStandard rather than by its own row, which
    // would allow only 0x1C.
    if (def == AttrTitle && node->tagDef != nullptr && (node->tagDef == TagA || node->tagDef == TagLink)) {
      lexer->versions &= kVersionsStandard;
    } else if ((def->versions & kVersionXML) != 0) {
      // An attribute with the XML bit leaves versions alone, so its row does not rule out the HTML
      // versions. It is reported only when neither input nor output is XML.
      if (!ParserOptions.inputXml && !ParserOptions.outputXml) ReportAttributeError(lexer, node, value->name, kAttrXmlAttribute);
    } else {
      // Versions only lose bits here. From 0x1F, bgcolor (0x1A) leaves 0x1A, and abbr (0x1C) after
      // it leaves 0x18; the order of the attributes does not change the result.
      lexer->versions &= def->versions;
    }
    // Runs after the narrowing, and may narrow further, as CheckVAlignValue does for proprietary
    // values.
    if (def->checkValue != nullptr) def->checkValue(lexer, node, value);
  } else if (!ParserOptions.inputXml && node->tagDef != nullptr && value->aspNode == nullptr &&
             (node->tagDef->versions & kVersionsProprietary) == 0 && value->name != nullptr) {
    // Unknown names are reported only for known elements that are not proprietary themselves, and
    // not for XML input, where names outside the table are to be expected.
    ReportAttributeError(lexer, node, value->name, kAttrUnknownAttribute);
  }
  return def;
}

// The repeated-attribute check and CheckAttribute on every value, as the html, img, area and table
// checkers do.
void CheckEachValue(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  // ReportRepeatedAttributes counted down a tally of its own, so this pass needs a fresh one.
  RepeatTally tally(node);
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) CheckOne(lexer, node, v, &tally);
}

// A node without a tag definition counts as no image.
bool IsImageElement(const HTMLNode_Info* node) {
  return node->tagDef != nullptr && (node->tagDef->model & ModelImage) != 0;
}

// A missing value matches no text, so callers that must tell missing from wrong test for null
// before this.
bool ValueIs(const HTMLAttr_Info* value, const char* text) {
  return value->value != nullptr && CompareTextNoCase(value->value, text) == 0;
}

// Compares only the length of the prefix, so "JavaScript1.2" starts with "javascript". Null text
// gives false.
bool StartsNoCase(const char* text, const char* prefix) {
  return text != nullptr && CompareTextNoCaseN(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

uint32_t HashAttributeName(std::string_view name) { return HashTagName(name); }

const AttrDef_Info* FindAttributeDef(std::string_view name) { return FindEntry(name); }

// Accepts a null value or a value without a name and answers null for both, so callers need not
// test first.
const AttrDef_Info* FindAttrDefForValue(const HTMLAttr_Info* value) {
  return value != nullptr && value->name != nullptr ? FindEntry(value->name) : nullptr;
}

// A name already in the table has its versions and check replaced, and its noWrap and literal
// marks cleared, so set those marks after installing. Null means that no entry could be made.
const AttrDef_Info* InstallAttributeDef(std::string_view name, HTMLVersionFlags versions, CheckValueRoutine checker) {
  AttrDef_Info* def = gAttrs.FindOrAdd(name);
  if (def == nullptr) return nullptr;
  def->versions = versions;
  def->checkValue = checker;
  def->noWrap = 0;
  def->literal = 0;
  return def;
}

void FreeAttributeTable() {
  gAttrs.Clear();
  // The pointers are cleared together with the table so that none is left referring to a removed
  // entry.
  for (const AttrReference& ref : kAttrReferences) *ref.variable = nullptr;
}

RTStatus InitAttributeTable() {
  // Starting from an empty table lets this be called again. It also drops names added by
  // DeclareLiteralAttribute, which must then be declared anew.
  FreeAttributeTable();
  for (const AttrRow_Info& row : AttrRows) {
    if (InstallAttributeDef(row.name, row.versions, row.checkValue) == nullptr) {
      // A failure part way leaves an empty table and null pointers rather than half the rows.
      FreeAttributeTable();
      return kRTNoMemory;
    }
  }
  // The pointers can be looked up only once the rows are in, and the three SetAttributeNoWrap
  // calls need the pointers: with null they would do nothing.
  for (const AttrReference& ref : kAttrReferences) *ref.variable = FindEntry(ref.name);
  SetAttributeNoWrap(AttrAlt);
  SetAttributeNoWrap(AttrValue);
  SetAttributeNoWrap(AttrContent);
  return kRTOk;
}

size_t CountAttrDefs() { return gAttrs.Count(); }

// Look-ups hand out const entries; the cast is valid because the entries belong to the non-const
// gAttrs. Null is ignored.
void SetAttributeNoWrap(const AttrDef_Info* def) {
  if (def != nullptr) const_cast<AttrDef_Info*>(def)->noWrap = 1;
}

// A known attribute keeps its versions and value check and only gains the literal mark. A new name
// is installed as proprietary with no check, and if that fails nothing is marked.
void DeclareLiteralAttribute(std::string_view name) {
  const AttrDef_Info* def = FindEntry(name);
  if (def == nullptr) def = InstallAttributeDef(name, kVersionsProprietary, nullptr);
  if (def != nullptr) const_cast<AttrDef_Info*>(def)->literal = 1;
}

// The value check doubles as the attribute's kind: giving a row another routine in AttrRows also
// changes the answer here. The script and boolean tests work the same way.
bool IsURLAttribute(const char* name) {
  const AttrDef_Info* def = name != nullptr ? FindEntry(name) : nullptr;
  return def != nullptr && def->checkValue == CheckURLValue;
}

bool IsScriptAttribute(const char* name) {
  const AttrDef_Info* def = name != nullptr ? FindEntry(name) : nullptr;
  return def != nullptr && def->checkValue == CheckScriptValue;
}

bool IsLiteralAttribute(const char* name) {
  const AttrDef_Info* def = name != nullptr ? FindEntry(name) : nullptr;
  return def != nullptr && def->literal != 0;
}

// The answer follows the table rows, so border and usemap count as boolean too, though they often
// carry a value.
bool IsBooleanAttribute(const HTMLAttr_Info* value) {
  const AttrDef_Info* def = FindAttrDefForValue(value);
  return def != nullptr && def->checkValue == CheckBooleanValue;
}

// Returns the first match in list order. Case matters here, unlike in the repeat check: a value
// named "ALT" is not found by "alt".
HTMLAttr_Info* FindNodeAttributeByName(const HTMLNode_Info* node, const char* name) {
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) {
    if (v->name != nullptr && std::strcmp(v->name, name) == 0) return v;
  }
  return nullptr;
}

// Copies both strings, appends the new value at the end of the list and returns it, or null when
// memory fails. It does not look for an existing attribute of that name, so callers check first.
HTMLAttr_Info* AddNodeAttribute(HTMLNode_Info* node, const char* name, const char* value) {
  HTMLAttr_Info* attr = CreateAttributeValue();
  if (attr == nullptr) return nullptr;
  attr->name = DuplicateParserString(name);
  attr->value = DuplicateParserString(value);
  // A null value argument is allowed, so a null copy counts as failure only when there was text to
  // copy.
  if (attr->name == nullptr || (value != nullptr && attr->value == nullptr)) {
    // Memory failed: no half-made value joins the list.
    FreeAttributeValue(attr);
    return nullptr;
  }
  attr->quoteChar = '"';
  // The look-up reads attr->name, so it must come after the name is set.
  attr->attrDef = FindAttrDefForValue(attr);
  // Walking the links rather than the nodes makes an empty list no special case: the new value
  // then lands in node->attributes itself.
  HTMLAttr_Info** link = &node->attributes;
  while (*link != nullptr) link = &(*link)->next;
  *link = attr;
  node->styleRead = 0;  // a style attribute added is read on the next look-up
  return attr;
}

// For a single value. Calling it for each value of a long list would rescan the rest every time,
// which CheckAllAttributes avoids with one tally.
const AttrDef_Info* CheckAttribute(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value) {
  return CheckOne(lexer, node, value, nullptr);
}

void CheckAllAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  RepeatTally tally(node);
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) CheckOne(lexer, node, v, &tally);
}

// Every occurrence except the last is reported, so three equal names give two reports.
void ReportRepeatedAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  RepeatTally tally(node);
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) {
    if (tally.PassHasLater(v)) ReportAttributeError(lexer, node, v->name, kAttrRepeated);
  }
}

// Looks only at later values and stops at the first match, so one call makes at most one report,
// and the last occurrence makes none.
void CountRepeatedAttribute(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value) {
  if (!Counts(value)) return;
  for (const HTMLAttr_Info* v = value->next; v != nullptr; v = v->next) {
    if (Counts(v) && CompareTextNoCase(v->name, value->name) == 0) {
      ReportAttributeError(lexer, node, value->name, kAttrRepeated);
      return;
    }
  }
}

// ---- Value checks ----------------------------------------------------------------------------------

void CheckURLValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value) {
  // A URL attribute without a value is reported and left as it is; the loop below needs a string
  // to walk.
  if (value->value == nullptr) {
    ReportAttributeError(lexer, node, value->name, kAttrMissingValue);
    return;
  }
  if (ParserOptions.fixBackslash) {
    // Replaces in place, one character for one, so the length stays the same: images\a.gif becomes
    // images/a.gif. Backslashes in a query part are changed as well.
    for (char* p = value->value; *p != '\0'; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
}

void CheckAlignValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value) {
  // On image elements align takes the vertical set of values, so "middle" passes there while
  // "center" and "justify" are reported; elsewhere it is the other way round.
  if (IsImageElement(node)) {
    CheckVAlignValue(lexer, node, value);
    return;
  }
  if (value->value == nullptr) {
    ReportAttributeError(lexer, node, value->name, kAttrMissingValue);
    return;
  }
  if (!ValueIs(value, "left") && !ValueIs(value, "center") && !ValueIs(value, "right") && !ValueIs(value, "justify")) {
    ReportAttributeError(lexer, node, value->value, kAttrBadValue);
  }
}

void CheckVAlignValue(HTMLLexer_Info* lexer, HTMLNode_Info* node, HTMLAttr_Info* value) {
  if (value->value == nullptr) {
    ReportAttributeError(lexer, node, value->name, kAttrMissingValue);
    return;
  }
  if (ValueIs(value, "top") || ValueIs(value, "middle") || ValueIs(value, "bottom") || ValueIs(value, "baseline")) return;
  // These two are alignments for images only, which arrive here through CheckAlignValue; on other
  // elements they are bad values.
  if (ValueIs(value, "left") || ValueIs(value, "right")) {
    if (!IsImageElement(node)) ReportAttributeError(lexer, node, value->value, kAttrBadValue);
    return;
  }
  if (ValueIs(value, "texttop") || ValueIs(value, "absmiddle") || ValueIs(value, "absbottom") ||
      ValueIs(value, "textbottom")) {
    // Unlike a plain bad value, which is reported without touching versions, these values also
    // leave only the proprietary versions possible.
    lexer->versions &= kVersionsProprietary;
    ReportAttributeError(lexer, node, value->value, kAttrProprietaryValue);
    return;
  }
  ReportAttributeError(lexer, node, value->value, kAttrBadValue);
}

// The empty body still has a use: its address in AttrRows is what IsScriptAttribute tests for.
void CheckScriptValue(HTMLLexer_Info*, HTMLNode_Info*, HTMLAttr_Info*) {}
void CheckNameValue(HTMLLexer_Info*, HTMLNode_Info*, HTMLAttr_Info*) {}
void CheckIdValue(HTMLLexer_Info*, HTMLNode_Info*, HTMLAttr_Info*) {}
// Serves as the mark that IsBooleanAttribute tests for; the value itself is not examined.
void CheckBooleanValue(HTMLLexer_Info*, HTMLNode_Info*, HTMLAttr_Info*) {}

// ---- Tag checks ----------------------------------------------------------------------------------

void CheckHtmlAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  CheckEachValue(lexer, node);
  // The presence of xmlns is enough; its value is not looked at.
  if (FindNodeAttributeByName(node, "xmlns") != nullptr) lexer->isXHTML = 1;
}

// One pass checks each value and notes which of the key attributes are there; what is missing can
// be judged only after the whole list has been seen.
void CheckImageAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  bool alt = false, src = false, usemap = false, ismap = false, datafld = false;
  RepeatTally tally(node);
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) {
    const AttrDef_Info* def = CheckOne(lexer, node, v, &tally);
    // Unknown names have no entry and must not reach the comparisons below.
    if (def == nullptr) continue;
    alt |= def == AttrAlt;
    src |= def == AttrSrc;
    usemap |= def == AttrUsemap;
    ismap |= def == AttrIsmap;
    datafld |= def == AttrDatafld;
    // The table rows for width and height allow 0x1F on any element, so the narrowing for images
    // has to be done here.
    if (def == AttrWidth || def == AttrHeight) lexer->versions &= ~kVersionHTML20;
  }
  if (!alt) {
    // Each checker sets its own bit in accessFlags: 1 for an image without alt, 2 for an area
    // without alt, 4 for a table without summary.
    lexer->accessFlags |= 1;
    ReportAttributeError(lexer, node, "alt", kAttrMissingAttribute);
    // Added after the loop, so the supplied alt does not go through CheckOne. The report is made
    // whether or not a default text is set.
    if (ParserOptions.altText != nullptr) AddNodeAttribute(node, "alt", ParserOptions.altText);
  }
  // A datafld attribute is accepted in place of src.
  if (!src && !datafld) ReportAttributeError(lexer, node, "src", kAttrMissingAttribute);
  if (ismap && !usemap) ReportAttributeError(lexer, node, "ismap", kAttrMissingImageMap);
}

void CheckAreaAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  CheckEachValue(lexer, node);
  // Unlike for images, a missing alt is only flagged and reported; no default text is added.
  if (FindNodeAttributeByName(node, "alt") == nullptr) {
    lexer->accessFlags |= 2;
    ReportAttributeError(lexer, node, "alt", kAttrMissingAttribute);
  }
  if (FindNodeAttributeByName(node, "href") == nullptr) ReportAttributeError(lexer, node, "href", kAttrMissingAttribute);
}

void CheckTableAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  CheckEachValue(lexer, node);
  // The summary is not asked for when the doctype is exactly HTML 2.0 or 3.2. Other doctype
  // values, including none recognised, do ask for it.
  if (FindNodeAttributeByName(node, "summary") == nullptr && lexer->doctypeVersion != kVersionHTML20 &&
      lexer->doctypeVersion != kVersionHTML32) {
    lexer->accessFlags |= 4;
    ReportAttributeError(lexer, node, "summary", kAttrMissingAttribute);
  }
  if (ParserOptions.outputXml) {
    HTMLAttr_Info* border = FindNodeAttributeByName(node, "border");
    // XML does not allow an attribute without a value, so a bare border is written as border="1".
    // A border that has a value is kept.
    if (border != nullptr && border->value == nullptr) SetAttributeValueText(border, DuplicateParserString("1"));
  }
}

void CheckCellAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  // The rows for width and height do not exclude strict HTML 4.0, so that is done here for cells.
  // The single values are not checked by this routine.
  if (FindNodeAttributeByName(node, "width") != nullptr || FindNodeAttributeByName(node, "height") != nullptr) {
    lexer->versions &= ~kVersionHTML40Strict;
  }
}

void CheckCaptionAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  // Only the first align that has a value decides; one without a value is passed over and the
  // search goes on.
  for (HTMLAttr_Info* v = node->attributes; v != nullptr; v = v->next) {
    if (v->name == nullptr || std::strcmp(v->name, "align") != 0 || v->value == nullptr) continue;
    if (ValueIs(v, "left") || ValueIs(v, "right")) {
      lexer->versions &= kVersionHTML40Loose | kVersionHTML40Frames;
    } else if (ValueIs(v, "top") || ValueIs(v, "bottom")) {
      // Clears the lowest version bit and any above 0x10: 0x1F becomes 0x1E.
      lexer->versions &= 0x1E;
    } else {
      ReportAttributeError(lexer, node, v->value, kAttrBadValue);
    }
    break;
  }
}

void CheckScriptAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  // An existing type is kept even if language disagrees with it.
  if (FindNodeAttributeByName(node, "type") != nullptr) return;
  const HTMLAttr_Info* language = FindNodeAttributeByName(node, "language");
  // With no language the script is taken as JavaScript. A language such as "vbscript", or one
  // without a value, gets no type, since a guess could be wrong. The addition is made without a
  // report.
  if (language == nullptr || StartsNoCase(language->value, "javascript") || StartsNoCase(language->value, "jscript")) {
    AddNodeAttribute(node, "type", "text/javascript");
  }
}

void CheckStyleAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  // The report comes before the repair, so the missing type is still told although the output will
  // have one.
  if (FindNodeAttributeByName(node, "type") == nullptr) {
    ReportAttributeError(lexer, node, "type", kAttrMissingAttribute);
    AddNodeAttribute(node, "type", "text/css");
  }
}

void CheckLinkAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  const HTMLAttr_Info* rel = FindNodeAttributeByName(node, "rel");
  // The whole rel value must be exactly "stylesheet" in lower case; "alternate stylesheet" does
  // not match and gets no type.
  if (rel != nullptr && rel->value != nullptr && std::strcmp(rel->value, "stylesheet") == 0 &&
      FindNodeAttributeByName(node, "type") == nullptr) {
    ReportAttributeError(lexer, node, "type", kAttrMissingAttribute);
    AddNodeAttribute(node, "type", "text/css");
  }
}

void CheckRuleAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  // Any src here is reported as proprietary, whatever its value, and versions are left unchanged.
  if (FindNodeAttributeByName(node, "src") != nullptr) ReportAttributeError(lexer, node, "src", kAttrProprietaryValue);
}

void CheckAnchorAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  // Only repeats are looked for before the identity check; neither this routine nor
  // CheckMapAttributes runs CheckOne on the values.
  ReportRepeatedAttributes(lexer, node);
  CheckAnchorIdentity(lexer, node);
}

void CheckMapAttributes(HTMLLexer_Info* lexer, HTMLNode_Info* node) {
  ReportRepeatedAttributes(lexer, node);
  CheckAnchorIdentity(lexer, node);
}
