// The tag table: for each element name its HTML versions, its content model, the routine that parses
// its content and the routine that checks its attributes. 117 built-in rows, more through the tag
// options; looked up through 397 hash buckets.
#include <cstring>

#include "htmlparser/htmlparser.h"
#include "htmlparser/nametable.h"

// The built-in rows in installation order. nolayer and ilayer stand twice with the same values; the
// second install changes nothing.
const TagRow_Info TagRows[kTagRowCount] = {
    {"html", 0x1F, ModelHtml | ModelOptionalEnd | ModelOptionalStart, ParseHtmlElement, CheckHtmlAttributes},
    {"head", 0x1F, ModelHtml | ModelOptionalEnd | ModelOptionalStart, ParseHeadElement, nullptr},
    {"title", 0x1F, ModelHead, ParseTitleElement, nullptr},
    {"base", 0x1F, ModelEmpty | ModelHead, nullptr, nullptr},
    {"link", 0x1F, ModelEmpty | ModelHead, nullptr, CheckLinkAttributes},
    {"meta", 0x1F, ModelEmpty | ModelHead, nullptr, nullptr},
    {"style", 0x1E, ModelHead, ParseScriptContent, CheckStyleAttributes},
    {"script", 0x1E, ModelHead | ModelBlock | ModelInline | ModelMixed, ParseScriptContent, CheckScriptAttributes},
    {"server", 0x40, ModelHead | ModelBlock | ModelInline | ModelMixed, ParseScriptContent, nullptr},
    {"body", 0x1F, ModelHtml | ModelOptionalEnd | ModelOptionalStart, ParseBodyElement, nullptr},
    {"frameset", 0x10, ModelHtml | ModelFrames, ParseFramesetElement, nullptr},
    {"p", 0x1F, ModelBlock | ModelOptionalEnd | ModelLineBlock, ParseInlineContent, nullptr},
    {"h1", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"h2", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"h3", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"h4", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"h5", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"h6", 0x1F, ModelBlock | ModelHeading | ModelLineBlock, ParseInlineContent, nullptr},
    {"ul", 0x1F, ModelBlock | ModelLineBlock, ParseListElement, nullptr},
    {"ol", 0x1F, ModelBlock | ModelLineBlock, ParseListElement, nullptr},
    {"dl", 0x1F, ModelBlock, ParseDefinitionList, nullptr},
    {"dir", 0x1A, ModelBlock | ModelObsolete, ParseListElement, nullptr},
    {"menu", 0x1A, ModelBlock | ModelObsolete, ParseListElement, nullptr},
    {"pre", 0x1F, ModelBlock | ModelLineBlock, ParsePreformatted, nullptr},
    {"listing", 0x1F, ModelBlock | ModelObsolete, ParsePreformatted, nullptr},
    {"xmp", 0x1F, ModelBlock | ModelObsolete, ParsePreformatted, nullptr},
    {"plaintext", 0x1F, ModelBlock | ModelObsolete, ParsePreformatted, nullptr},
    {"address", 0x1F, ModelBlock, ParseBlockContent, nullptr},
    {"blockquote", 0x1F, ModelBlock | ModelLineBlock, ParseBlockContent, nullptr},
    {"form", 0x1F, ModelBlock, ParseBlockContent, nullptr},
    {"isindex", 0x1A, ModelEmpty | ModelBlock, nullptr, nullptr},
    {"fieldset", 0x1C, ModelBlock, ParseBlockContent, nullptr},
    {"table", 0x1E, ModelBlock, ParseTableElement, CheckTableAttributes},
    {"hr", 0x1F, ModelEmpty | ModelBlock, nullptr, CheckRuleAttributes},
    {"div", 0x1E, ModelBlock | ModelLineBlock, ParseBlockContent, nullptr},
    {"multicol", 0x40, ModelBlock, ParseBlockContent, nullptr},
    {"nosave", 0x40, ModelBlock, ParseBlockContent, nullptr},
    {"layer", 0x40, ModelBlock, ParseBlockContent, nullptr},
    {"ilayer", 0x40, ModelInline, ParseInlineContent, nullptr},
    {"nolayer", 0x40, ModelBlock | ModelInline | ModelMixed, ParseBlockContent, nullptr},
    {"align", 0x40, ModelBlock | ModelLineBlock, ParseBlockContent, nullptr},
    {"center", 0x1A, ModelBlock | ModelLineBlock, ParseBlockContent, nullptr},
    {"ins", 0x1C, ModelBlock | ModelInline | ModelMixed, ParseInlineContent, nullptr},
    {"del", 0x1C, ModelBlock | ModelInline | ModelMixed, ParseInlineContent, nullptr},
    {"li", 0x1F, ModelList | ModelOptionalEnd | ModelNoIndent, ParseBlockContent, nullptr},
    {"dt", 0x1F, ModelDefList | ModelOptionalEnd | ModelNoIndent, ParseInlineContent, nullptr},
    {"dd", 0x1F, ModelDefList | ModelOptionalEnd | ModelNoIndent, ParseBlockContent, nullptr},
    {"caption", 0x1E, ModelTable, ParseInlineContent, CheckCaptionAttributes},
    {"colgroup", 0x1C, ModelTable | ModelOptionalEnd, ParseColumnGroup, nullptr},
    {"col", 0x1C, ModelEmpty | ModelTable, nullptr, nullptr},
    {"thead", 0x1C, ModelTable | ModelRowGroup | ModelOptionalEnd, ParseRowGroup, nullptr},
    {"tfoot", 0x1C, ModelTable | ModelRowGroup | ModelOptionalEnd, ParseRowGroup, nullptr},
    {"tbody", 0x1C, ModelTable | ModelRowGroup | ModelOptionalEnd, ParseRowGroup, nullptr},
    {"tr", 0x1E, ModelTable | ModelOptionalEnd, ParseTableRow, nullptr},
    {"td", 0x1E, ModelRow | ModelOptionalEnd | ModelNoIndent, ParseBlockContent, CheckCellAttributes},
    {"th", 0x1E, ModelRow | ModelOptionalEnd | ModelNoIndent, ParseBlockContent, CheckCellAttributes},
    {"q", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"a", 0x1F, ModelInline, ParseInlineContent, CheckAnchorAttributes},
    {"br", 0x1F, ModelEmpty | ModelInline, nullptr, nullptr},
    {"img", 0x1F, ModelEmpty | ModelInline | ModelImage, nullptr, CheckImageAttributes},
    {"object", 0x1C, ModelHead | ModelInline | ModelObject | ModelParamContainer | ModelImage, ParseBlockContent, nullptr},
    {"applet", 0x1A, ModelInline | ModelObject | ModelParamContainer | ModelImage, ParseBlockContent, nullptr},
    {"servlet", 0x100, ModelInline | ModelObject | ModelParamContainer | ModelImage, ParseBlockContent, nullptr},
    {"param", 0x1E, ModelEmpty | ModelInline, nullptr, nullptr},
    {"embed", 0x40, ModelEmpty | ModelInline | ModelImage, nullptr, nullptr},
    {"noembed", 0x40, ModelInline, ParseInlineContent, nullptr},
    {"iframe", 0x8, ModelInline, ParseBlockContent, nullptr},
    {"frame", 0x10, ModelEmpty | ModelFrames, nullptr, nullptr},
    {"noframes", 0x18, ModelBlock | ModelFrames, ParseNoFramesElement, nullptr},
    {"noscript", 0x1C, ModelBlock | ModelInline | ModelMixed, ParseBlockContent, nullptr},
    {"b", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"i", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"u", 0x1A, ModelInline, ParseInlineContent, nullptr},
    {"tt", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"s", 0x1A, ModelInline, ParseInlineContent, nullptr},
    {"strike", 0x1A, ModelInline, ParseInlineContent, nullptr},
    {"big", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"small", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"sub", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"sup", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"em", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"strong", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"dfn", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"code", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"samp", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"kbd", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"var", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"cite", 0x1F, ModelInline, ParseInlineContent, nullptr},
    {"abbr", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"acronym", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"span", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"mark", 0x1E, ModelInline, ParseInlineContent, nullptr},
    {"blink", 0x1C0, ModelInline, ParseInlineContent, nullptr},
    {"nobr", 0x1C0, ModelInline, ParseInlineContent, nullptr},
    {"wbr", 0x1C0, ModelEmpty | ModelInline, nullptr, nullptr},
    {"marquee", 0x80, ModelInline | ModelOptionalEnd, ParseInlineContent, nullptr},
    {"bgsound", 0x80, ModelEmpty | ModelHead, nullptr, nullptr},
    {"comment", 0x80, ModelInline, ParseInlineContent, nullptr},
    {"spacer", 0x40, ModelEmpty | ModelInline, nullptr, nullptr},
    {"keygen", 0x40, ModelEmpty | ModelInline, nullptr, nullptr},
    {"nolayer", 0x40, ModelBlock | ModelInline | ModelMixed, ParseBlockContent, nullptr},
    {"ilayer", 0x40, ModelInline, ParseInlineContent, nullptr},
    {"map", 0x1E, ModelInline, ParseBlockContent, CheckMapAttributes},
    {"area", 0x1F, ModelEmpty | ModelBlock, nullptr, CheckAreaAttributes},
    {"input", 0x1F, ModelEmpty | ModelInline | ModelImage, nullptr, nullptr},
    {"select", 0x1F, ModelInline | ModelField, ParseSelectElement, nullptr},
    {"option", 0x1F, ModelField | ModelOptionalEnd, ParseTextContent, nullptr},
    {"optgroup", 0x1C, ModelField | ModelOptionalEnd, ParseOptionGroup, nullptr},
    {"textarea", 0x1F, ModelInline | ModelField, ParseTextContent, nullptr},
    {"label", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"legend", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"button", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"basefont", 0x1A, ModelEmpty | ModelInline, nullptr, nullptr},
    {"font", 0x1A, ModelInline, ParseInlineContent, nullptr},
    {"bdo", 0x1C, ModelInline, ParseInlineContent, nullptr},
    {"v:imagedata", 0x1F, ModelEmpty | ModelInline | ModelImage | ModelOfficeTag, nullptr, nullptr},
    {"w:wrap", 0x1F, ModelEmpty | ModelInline | ModelImage | ModelOfficeTag, nullptr, nullptr},
};

// These point at the table's own entries, so the tree code tells elements apart by comparing
// node->tagDef with them and needs no string compare. They are null before InitTagTable and after
// FreeTagTable, and a null one equals the tagDef of a node without a descriptor, so no tree may be
// built in that state.
const TagDef_Info *TagHtml, *TagHead, *TagBody, *TagFrameset, *TagFrame, *TagNoframes, *TagMeta, *TagTitle, *TagBase,
    *TagHr, *TagPre, *TagListing, *TagH1, *TagH2, *TagH3, *TagH4, *TagH5, *TagH6, *TagP, *TagUl, *TagOl, *TagDir,
    *TagLi, *TagDl, *TagDt, *TagDd, *TagTd, *TagTh, *TagTr, *TagCol, *TagBr, *TagA, *TagLink, *TagB, *TagI,
    *TagStrong, *TagEm, *TagBig, *TagSmall, *TagParam, *TagOption, *TagOptgroup, *TagImg, *TagMap, *TagArea,
    *TagInput, *TagNobr, *TagWbr, *TagFont, *TagTt, *TagSpacer, *TagLayer, *TagCenter, *TagStyle, *TagScript,
    *TagNoscript, *TagTable, *TagCaption, *TagForm, *TagTextarea, *TagBlockquote, *TagApplet, *TagObject, *TagDiv,
    *TagSpan, *TagTbody, *TagThead, *TagTfoot, *TagColgroup, *TagVImagedata, *TagWWrap;
// The read-only view of gXmlGenericTag for other code. It is set last in InitTagTable, and
// AssignTagDef tests it before use, so with inputXml set but no table installed the lookup by name
// still runs.
const TagDef_Info* TagXmlGeneric = nullptr;

namespace {

// The table links its entries through TagDef_Info::hashNext and picks the bucket with HashTagName,
// so an entry can be in this one table only. The descriptors live here; the Tag pointers and the
// nodes merely refer to them.
NameTable<TagDef_Info, &TagDef_Info::hashNext, kTagBucketCount, HashTagName> gTags;
// Held outside gTags, so FindTagDef never returns it and CountTagDefs does not count it. For the
// same reason FreeTagTable has to free it on its own.
TagDef_Info* gXmlGenericTag = nullptr;

// Ties one of the global pointers to the element name it stands for, so that InitTagTable can fill
// them and FreeTagTable can clear them from the same list.
struct TagReference {
  // The address of the global, not its value: the loops write through it, and the table of
  // references itself can stay constant.
  const TagDef_Info** variable;
  // Must be spelled exactly as in TagRows. A name that has no entry leaves its pointer null
  // without an error from InitTagTable.
  const char* name;
};

// The 71 descriptors the parser keeps at hand.
const TagReference kTagReferences[] = {
    {&TagHtml, "html"},         {&TagHead, "head"},         {&TagBody, "body"},       {&TagFrameset, "frameset"},
    {&TagFrame, "frame"},       {&TagNoframes, "noframes"}, {&TagMeta, "meta"},       {&TagTitle, "title"},
    {&TagBase, "base"},         {&TagHr, "hr"},             {&TagPre, "pre"},         {&TagListing, "listing"},
    {&TagH1, "h1"},             {&TagH2, "h2"},             {&TagH3, "h3"},           {&TagH4, "h4"},
    {&TagH5, "h5"},             {&TagH6, "h6"},             {&TagP, "p"},             {&TagUl, "ul"},
    {&TagOl, "ol"},             {&TagDir, "dir"},           {&TagLi, "li"},           {&TagDl, "dl"},
    {&TagDt, "dt"},             {&TagDd, "dd"},             {&TagTd, "td"},           {&TagTh, "th"},
    {&TagTr, "tr"},             {&TagCol, "col"},           {&TagBr, "br"},           {&TagA, "a"},
    {&TagLink, "link"},         {&TagB, "b"},               {&TagI, "i"},             {&TagStrong, "strong"},
    {&TagEm, "em"},             {&TagBig, "big"},           {&TagSmall, "small"},     {&TagParam, "param"},
    {&TagOption, "option"},     {&TagOptgroup, "optgroup"}, {&TagImg, "img"},         {&TagMap, "map"},
    {&TagArea, "area"},         {&TagInput, "input"},       {&TagNobr, "nobr"},       {&TagWbr, "wbr"},
    {&TagFont, "font"},         {&TagTt, "tt"},             {&TagSpacer, "spacer"},   {&TagLayer, "layer"},
    {&TagCenter, "center"},     {&TagStyle, "style"},       {&TagScript, "script"},   {&TagNoscript, "noscript"},
    {&TagTable, "table"},       {&TagCaption, "caption"},   {&TagForm, "form"},       {&TagTextarea, "textarea"},
    {&TagBlockquote, "blockquote"}, {&TagApplet, "applet"}, {&TagObject, "object"},   {&TagDiv, "div"},
    {&TagSpan, "span"},         {&TagTbody, "tbody"},       {&TagThead, "thead"},     {&TagTfoot, "tfoot"},
    {&TagColgroup, "colgroup"}, {&TagVImagedata, "v:imagedata"}, {&TagWWrap, "w:wrap"},
};
// Makes whoever adds or removes a reference change the number too. It checks only how many there
// are, not that the names occur in TagRows or that a pointer is listed once.
static_assert(std::size(kTagReferences) == 71);

TagDef_Info* FindEntry(std::string_view name) { return gTags.Find(name); }

}  // namespace

// Multiplies by 31 for each character and takes the rest by the bucket count. "hr" gives 31 * 104
// + 114 = 3338, which modulo 397 is 162. "h1" gives 3273 and so 97, the same bucket as "a", which
// is why entries need a chain and a name compare. Case counts: "A" gives 65, "a" gives 97.
uint32_t HashTagName(std::string_view name) {
  uint32_t h = 0;
  // The cast through signed char gives bytes from 0x80 up the same value whether plain char is
  // signed or not: 0xE9 is added as -23. The sum is unsigned, so it wraps without undefined
  // behaviour on long names.
  for (char c : name) h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % kTagBucketCount;
}

// Returns null for a name that is neither built in nor declared. The result is const because the
// descriptor is shared by each node of that name; changes go through InstallTagDef.
const TagDef_Info* FindTagDef(std::string_view name) { return FindEntry(name); }

// Adds an entry or changes the one already there in place, so Tag pointers and nodes that refer to
// it see the new values at once. Returns null when no entry could be made.
const TagDef_Info* InstallTagDef(std::string_view name, HTMLVersionFlags versions, uint32_t model,
                                 ParseContentRoutine parser, CheckAttributesRoutine checker) {
  TagDef_Info* def = gTags.FindOrAdd(name);
  if (def == nullptr) return nullptr;
  def->versions = versions;
  // The model bits add up, while versions, parser and checker are replaced. Declaring the built-in
  // "div" as inline leaves it with both the block and the inline bit, and a name declared twice
  // has the bits of both declarations but the parser of the last one.
  def->model |= model;
  def->parseContent = parser;
  // A declared tag passes null here, so declaring "table" takes CheckTableAttributes away from it.
  def->checkAttributes = checker;
  return def;
}

// Nodes keep plain pointers to these descriptors, so trees have to be freed, or at least no longer
// looked at, before this runs. It can be called at any stage of a half-finished InitTagTable,
// which uses it to back out.
void FreeTagTable() {
  gTags.Clear();
  FreeParserMemory(gXmlGenericTag);
  gXmlGenericTag = nullptr;
  TagXmlGeneric = nullptr;
  // Without this the globals would go on pointing at freed entries.
  for (const TagReference& ref : kTagReferences) *ref.variable = nullptr;
}

// Builds the table in three steps: the rows, then the pointers into them, then the generic XML
// descriptor. When memory runs out in the first or last step, what exists is freed and the table
// is left empty, not half filled.
RTStatus InitTagTable() {
  // Starting from an empty table matters because InstallTagDef only adds model bits: bits from
  // earlier declarations would otherwise survive on the built-in names. It also removes declared
  // tags, so tag options have to be applied after this call.
  FreeTagTable();
  for (const TagRow_Info& row : TagRows) {
    if (InstallTagDef(row.name, row.versions, row.model, row.parseContent, row.checkAttributes) == nullptr) {
      FreeTagTable();
      return kRTNoMemory;
    }
  }
  // Runs after the whole row loop, since a reference can only be resolved once its row is
  // installed.
  for (const TagReference& ref : kTagReferences) *ref.variable = FindEntry(ref.name);
  gXmlGenericTag = static_cast<TagDef_Info*>(AllocParserMemory(sizeof(TagDef_Info)));
  if (gXmlGenericTag == nullptr) {
    FreeTagTable();
    return kRTNoMemory;
  }
  // The fields not set below stay zero: the descriptor has no name, no content parser and no
  // attribute checker.
  std::memset(gXmlGenericTag, 0, sizeof *gXmlGenericTag);
  gXmlGenericTag->versions = kVersionsStandard;
  gXmlGenericTag->model = ModelBlock;
  TagXmlGeneric = gXmlGenericTag;
  return kRTOk;
}

// Right after InitTagTable this is 115: the 117 rows less the second nolayer and the second
// ilayer, which meet their existing entries.
size_t CountTagDefs() { return gTags.Count(); }

// Returns false, leaving node->tagDef as it was, when the node has no name or the name is unknown.
bool AssignTagDef(HTMLNode_Info* node) {
  // In XML mode the name is not looked up, so an XML element called "table" gets the generic
  // descriptor and none of the HTML content rules. This also holds for nodes without a name.
  if (ParserOptions.inputXml && TagXmlGeneric != nullptr) {
    node->tagDef = TagXmlGeneric;
    return true;
  }
  if (node->elementName == nullptr) return false;
  const TagDef_Info* def = FindEntry(node->elementName);
  if (def == nullptr) return false;
  node->tagDef = def;
  return true;
}

// Looks the name up itself instead of reading node->tagDef, so it answers by the HTML table even
// for XML nodes, whose tagDef is the generic one; PreservesXMLWhitespace relies on that. Null
// means either an unknown name or an element without a parser, such as br.
ParseContentRoutine FindTagParser(const HTMLNode_Info* node) {
  if (node->elementName == nullptr) return nullptr;
  const TagDef_Info* def = FindEntry(node->elementName);
  return def != nullptr ? def->parseContent : nullptr;
}

// ModelDeclared marks entries that come from the options. ParseBlockContent is set here as for
// inline and block tags, so an empty tag differs from those two by its model bits alone.
const TagDef_Info* DeclareEmptyTag(std::string_view name) {
  return InstallTagDef(name, kVersionsProprietary, ModelEmpty | ModelNoIndent | ModelDeclared, ParseBlockContent, nullptr);
}

// If the name is also declared as a block, both bits remain, and ParseBodyElement, which asks for
// inline without block, then treats it as a block.
const TagDef_Info* DeclareInlineTag(std::string_view name) {
  return InstallTagDef(name, kVersionsProprietary, ModelInline | ModelNoIndent | ModelDeclared, ParseBlockContent, nullptr);
}

// Gives the block bit but not ModelLineBlock, which built-in rows such as p and div carry as well.
const TagDef_Info* DeclareBlockTag(std::string_view name) {
  return InstallTagDef(name, kVersionsProprietary, ModelBlock | ModelNoIndent | ModelDeclared, ParseBlockContent, nullptr);
}

// Differs from DeclareBlockTag only in the parser. That parser is also what PreservesXMLWhitespace
// compares with, so a tag declared this way keeps its white space in XML input too.
const TagDef_Info* DeclarePreTag(std::string_view name) {
  return InstallTagDef(name, kVersionsProprietary, ModelBlock | ModelNoIndent | ModelDeclared, ParsePreformatted, nullptr);
}
