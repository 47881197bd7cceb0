// makesamples: writes the sample messages of samples/ as .CD files, and the sample pages of samples/html
// that the HTML import reads.
//
//   makesamples OUTDIR
//
// Each message is built the way the engine builds rich text: an item is connected to the "Body" of a
// note of an in-memory mail database, its faces are added to the note's "$Fonts", and every record (paragraph
// definitions and references, paragraph breaks, text runs) goes through the record appender, whose
// output list the item commits. The item is then written with its Export method. The output depends
// on nothing but this file, so running it again gives the same bytes.
//
// Tables, layers, pictures, fields, hotspots, popups and links are written by the element builders,
// with a walk context around the message's stream as the command engine sets one up; a table's column layout is made as AppendTable
// makes it. The builders give every row of a table its column's text; the rows of a price list then
// take their own texts, as a user fills the cells in (FillRows, below).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builders/builders.h"
#include "images/images.h"
#include "store/altercontext.h"
#include "store/rtchunk.h"
#include "objects/chunkmethods.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/views.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/outputstream.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "tools/bitmapruns.h"

namespace {

// LMBCS of UTF-8 text with the group forms chosen on purpose: a character of code page 850 as its one
// byte (group 1), every other non-ASCII character in the Unicode group (0x14, high byte first; a
// character beyond the BMP as its two surrogates).
std::string Lmbcs(std::string_view utf8) {
  std::string out;
  auto unicodeGroup = [&out](char32_t unit) {
    out.push_back('\x14');
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  };
  for (const char32_t c : plat::LmbcsDecode(plat::Utf8ToLmbcs(utf8))) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const std::string single = plat::LmbcsEncode(std::u32string(1, c));
    if (single.size() == 1 && static_cast<uint8_t>(single[0]) >= 0x80) {
      out += single;
    } else if (c <= 0xFFFF) {
      unicodeGroup(c);
    } else {
      unicodeGroup(0xD800 + ((c - 0x10000) >> 10));
      unicodeGroup(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// A font as a text run carries it: face id, attributes, colour index, point size.
struct Font {
  uint8_t Face = 1;
  uint8_t Attributes = 0;
  uint8_t Color = kColorBlack;
  uint8_t Size = 10;

  Font With(uint8_t attributes) const { return {Face, static_cast<uint8_t>(Attributes | attributes), Color, Size}; }
  Font InColor(uint16_t color) const { return {Face, Attributes, static_cast<uint8_t>(color), Size}; }
  Font InSize(uint8_t size) const { return {Face, Attributes, Color, size}; }
};

// A paragraph format: the fields of a paragraph definition the samples set. The margin words hold
// the margins unless Offset says otherwise (the editor writes 0 for a paragraph at its cell's edge).
struct Format {
  uint16_t Justify = kJustifyLeft;
  uint16_t LeftMargin = 1440;
  uint16_t FirstLine = 1440;
  uint16_t Flags = 0;
  uint16_t SpaceAfter = 0;
  uint16_t Flags2 = kPAB2LeftOffset | kPAB2FirstOffset | kPAB2RightPercent | kPAB2KeepRight;
  int32_t Offset = -1;
};

// One message under construction: its note, its "Body" item and the appender's stream into it.
class Message {
 public:
  Message(LSXLsiSession* session, plat::DbHandle db) : session_(session) {
    item_ = new TavloRTItem(session);
    context_ = std::make_unique<AlterContext_Info>();
    Check(plat::NoteCreate(db, &note_), "creating the note");
    // An empty rich-text item to connect to; the commit replaces it by the records appended.
    Check(plat::ItemAppend(note_, 0, "Body", plat::kTypeRichText, nullptr, 0), "creating the Body item");
    Check(item_->ConnectBackend(note_, "Body", 0), "connecting to the Body item");
    Prepare(context_.get(), session);
    Check(OpenOutputSegment(Stream()), "opening the output");
  }
  ~Message() {
    delete chunk_;
    delete item_;
    if (note_ != 0) plat::NoteClose(note_);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // The id of a face, added to the note's "$Fonts" on first use.
  uint8_t Face(const char* name) {
    const uint8_t id = ok_ ? DefineFont(item_, name) : 0;
    Check(id != 0 ? kRTOk : kRTBadArgument, "adding a face to $Fonts");
    return id;
  }

  void Definition(uint16_t id, const Format& format) {
    _CDPABDEFEXT def;
    def.Length = kPABDefinitionExtSize;
    def.PABID = id;
    def.JustifyMode = format.Justify;
    def.ParagraphSpacingAfter = format.SpaceAfter;
    def.LeftMargin = format.LeftMargin;
    def.FirstLineLeftMargin = format.FirstLine;
    def.Tab[0] = 720;
    def.Flags = format.Flags;
    def.Flags2 = format.Flags2;
    def.LeftMarginOffset = format.Offset >= 0 ? static_cast<uint16_t>(format.Offset) : format.LeftMargin;
    def.FirstLineLeftMarginOffset = format.Offset >= 0 ? static_cast<uint16_t>(format.Offset) : format.FirstLine;
    def.RightMarginPercent = (format.Flags2 & kPAB2RightPercent) != 0 ? 100 : 0;
    uint8_t record[kPABDefinitionMaxSize];
    Check(WritePABDefinition(def, record, sizeof record), "writing a paragraph definition");
    Append(record, kSigPABDefinition, def.Length);
    std::memcpy(definitions_[id], record, sizeof record);
    highestID_ = std::max(highestID_, id);
  }

  // A paragraph break and the reference to the paragraph's definition.
  // The definition becomes the one in force, as the walk keeps it for the builders.
  Message& Paragraph(uint16_t id) {
    Break();
    return Reference(id);
  }
  // A paragraph the way the editor writes the first one of a format: the break, then the format's
  // definition, then the reference to it.
  Message& Paragraph(uint16_t id, const Format& firstUse) {
    Break();
    Definition(id, firstUse);
    return Reference(id);
  }
  Message& Break() {
    const uint8_t paragraph[2] = {static_cast<uint8_t>(kSigParagraph), 2};
    Append(paragraph, kSigParagraph, sizeof paragraph);
    return *this;
  }
  Message& Reference(uint16_t id) {
    uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4};
    plat::PutU16(reference + 2, id);
    Append(reference, kSigPABReference, sizeof reference);
    OutputStream_Info* stream = Stream();
    std::memcpy(stream->PABRefTemplate, reference, sizeof reference);
    const auto held = definitions_.find(id);
    if (held != definitions_.end()) std::memcpy(stream->CurrentPABDefinition, held->second, kPABDefinitionMax);
    return *this;
  }

  // A table built by the table builder: the table's property string, and per column a property
  // string ("Text=" the header's text, the other keys its format). With body rows, the rows below the
  // first take their texts, without the first row's cell colour, coloured text and bold.
  Message& Table(const char* properties, uint16_t fitToWindow, const std::vector<const char*>& columns,
                 const std::vector<std::vector<std::string>>& body) {
    if (!ok_) return *this;
    const auto count = static_cast<uint16_t>(columns.size());
    const auto rows = static_cast<uint16_t>(body.size() + 1);
    Check(PrepareTableLayout(session_, item_, count, fitToWindow, properties, columns.data(), count),
          "preparing the table's columns");
    if (!ok_) return *this;
    // The builder numbers its paragraphs past those the item holds: the records written so far.
    RTItemState* state = item_->State;
    state->CachedRecords = state->OutputList;
    // The builder writes through a stream of its own whose records FillRows passes on.
    auto conduit = std::make_unique<AlterContext_Info>();
    Prepare(conduit.get(), session_);
    std::memcpy(conduit->writer.CurrentPABDefinition, Stream()->CurrentPABDefinition, kPABDefinitionMax);
    std::memcpy(conduit->writer.PABRefTemplate, Stream()->PABRefTemplate, 4);
    conduit->text1 = properties;
    RowFiller filler{Stream(), &conduit->writer, &body};
    conduit->writer.ImportContext = reinterpret_cast<HTMLImport_Info*>(&filler);
    conduit->writer.AppendPendingRecord = &FillRows;
    Check(EmitTable(count, rows, conduit.get()), "building a table");
    Check(filler.Status, "filling the table's rows");
    state->CachedRecords = nullptr;
    ReleaseTableLayout(session_, count);
    return *this;
  }

  // A positioned layer and a picture by URL, written by their builders.
  Message& Layer(uint16_t zIndex, const char* properties, const char* geometry) {
    context_->nextPABID = highestID_;
    if (ok_) Check(EmitLayer(zIndex, context_.get(), properties, geometry), "building a layer");
    highestID_ = context_->nextPABID;
    return *this;
  }
  // A picture embedded with its bytes (1 GIF, 2 JPEG) at its own size.
  Message& Image(const uint8_t* bytes, uint32_t length, uint16_t imageType) {
    if (ok_) Check(EmbedImageData(bytes, length, imageType, context_.get(), 0, 0, nullptr), "embedding a picture");
    return *this;
  }
  // A picture file embedded with its alternate text and border, in the wrapper the embedding writes.
  Message& ImageFile(const std::string& path, uint16_t imageType, const char* alt, const char* border) {
    if (ok_)
      Check(EmbedImageFile(path.c_str(), imageType, context_.get(), 0, 0, alt, nullptr, nullptr, nullptr, border,
                           nullptr),
            "embedding a picture file");
    return *this;
  }
  // A file attached under its name with the hotspot that names it; the .CD file keeps only the hotspot.
  Message& Attachment(const std::string& path, const char* name) {
    if (ok_) Check(EmitFileAttachment(path.c_str(), name, name, 0, "", context_.get()), "attaching a file");
    return *this;
  }
  Message& Picture(const char* url, const char* properties) {
    if (ok_) Check(EmitURLImage(2, url, properties, context_.get()), "building a picture");
    return *this;
  }

  // Form controls, written by their builders: a field from its property string (a chunk of the item
  // holds the field's records while it is made), a hotspot whose code is compiled or copied where the
  // hotspot action leaves it, popups and URL links with their text.
  Message& Field(const char* properties) {
    if (!ok_) return *this;
    if (chunk_ == nullptr) chunk_ = item_->DefineChunk("Paragraph 1");
    context_->chunk = chunk_;
    Check(chunk_ != nullptr ? kRTOk : kRTNoMemory, "making the field's chunk");
    if (ok_) Check(BuildFieldFromProperties(properties, nullptr, context_.get()), "building a field");
    if (ok_) Check(EmitField(nullptr, properties, 1, "Add", context_.get()), "writing a field");
    return *this;
  }
  Message& Hotspot(uint16_t kind, uint32_t runFlags, std::string_view code, const char* label, const char* properties) {
    if (!ok_) return *this;
    char* at = session_->TextBuffer + kHotspotCodeOffset;
    session_->TextLength = 0;
    if ((runFlags & kHotspotRunFormula) != 0) {
      plat::MemHandle compiled = plat::kNullHandle;
      uint16_t length = 0;
      Check(plat::FormulaCompile(code.data(), code.size(), &compiled, &length) == plat::kOK ? kRTOk : kRTBadArgument,
            "compiling a hotspot formula");
      if (!ok_) return *this;
      std::memcpy(at, plat::MemLock(plat::MemFamily::Block, compiled), length);
      plat::MemUnlock(plat::MemFamily::Block, compiled);
      plat::MemFree(plat::MemFamily::Block, compiled);
      session_->TextLength = length;
    } else {
      std::memcpy(at, code.data(), code.size());
      session_->TextLength = static_cast<uint16_t>(code.size());
    }
    Check(EmitHotspot(kind, runFlags, label, static_cast<uint16_t>(std::strlen(label)), properties, 0, context_.get()),
          "building a hotspot");
    session_->TextLength = 0;
    return *this;
  }
  Message& Popup(const char* visible, const char* popup, const char* properties) {
    if (ok_) Check(EmitPopupHotspot(visible, popup, properties, context_.get()), "building a popup");
    return *this;
  }
  // A document, view or database link as AppendLink hands it to the link builder: the target's replica
  // id, view and document ids (empty when the link stops short of them), its comment and server.
  Message& DocLink(const char* visible, const char* replica, const char* view, const char* document,
                   const char* comment, const char* server) {
    if (!ok_) return *this;
    if (chunk_ == nullptr) chunk_ = item_->DefineChunk("Paragraph 1");
    Check(chunk_ != nullptr ? kRTOk : kRTNoMemory, "making the link's chunk");
    if (!ok_) return *this;
    const char* slots[6] = {replica, view, document, comment, server, ""};
    for (int slot = 1; slot <= 6; ++slot)
      chunk_->SetEventRetString(slot, slots[slot - 1], static_cast<uint16_t>(std::strlen(slots[slot - 1])));
    chunk_->CallKind = 3;
    context_->chunk = chunk_;
    context_->number2 = context_->number3 = context_->number4 = 0;
    Check(EmitDocLinkHotspot(visible, static_cast<uint16_t>(std::strlen(visible)), context_.get(), 0),
          "building a document link");
    for (int slot = 1; slot <= 6; ++slot) chunk_->CleanupEventRetString(slot);
    return *this;
  }
  // The head of a collapsible section titled `title` with the section options (e.g. "BorderStyle="),
  // and the end that closes the section after its body.
  Message& Section(const char* title, const char* options) {
    if (!ok_) return *this;
    RTSessionState* state = session_->State;
    std::string held = options;
    state->OptionsText = held.data();
    const std::string text = Lmbcs(title);
    context_->text1 = text.c_str();
    context_->nextPABID = highestID_;
    Check(EmitCollapsibleSection(context_.get()), "building a section");
    highestID_ = std::max(highestID_, context_->nextPABID);
    context_->text1 = nullptr;
    state->OptionsText = nullptr;
    return *this;
  }
  Message& SectionEnd() {
    if (ok_) Check(EmitHotspotEnd(context_.get(), kSigV4HotspotEnd, 0), "closing a section");
    return *this;
  }
  Message& URLLink(const char* visible, const char* url) {
    if (ok_) Check(EmitURLLinkHotspot(visible, 0, url, 0, context_.get()), "building a link");
    return *this;
  }

  // Table records as the editor writes them: the begin record, a cell record before each cell's
  // content (row, column, margins, a column span of 1), the end record.
  Message& TableBegin() {
    uint8_t begin[14] = {static_cast<uint8_t>(kSigTableBegin), 14};
    Append(begin, kSigTableBegin, sizeof begin);
    return *this;
  }
  Message& Cell(uint8_t row, uint8_t column) {
    uint8_t cell[18] = {static_cast<uint8_t>(kSigTableCell), 18, row, column};
    plat::PutU16(cell + 4, 360);   // left margin
    plat::PutU16(cell + 6, 1800);  // right margin
    cell[15] = 1;                  // column span
    Append(cell, kSigTableCell, sizeof cell);
    return *this;
  }
  Message& TableEnd() {
    const uint8_t end[6] = {static_cast<uint8_t>(kSigTableEnd), 6};
    Append(end, kSigTableEnd, sizeof end);
    return *this;
  }
  // A cell as the editor writes it: a merged cell keeps its content and spans in its last position
  // (bottom right), the other positions of the merged area are flagged as covered (0x04 by a column
  // span, 0x08 by a row span). Borders: two bits a side (left, right, top, bottom from bit 0).
  struct CellFormat {
    uint16_t Left = 360, Right = 2520;
    uint8_t Borders = 0;
    uint8_t Flags = 0;
    uint8_t RowSpan = 1, ColumnSpan = 1;
    uint16_t Background = 0;
  };
  Message& Cell(uint8_t row, uint8_t column, const CellFormat& f) {
    uint8_t cell[18] = {static_cast<uint8_t>(kSigTableCell), 18, row, column};
    plat::PutU16(cell + 4, f.Left);
    plat::PutU16(cell + 6, f.Right);
    cell[10] = f.Borders;
    cell[11] = f.Flags;
    cell[14] = f.RowSpan;
    cell[15] = f.ColumnSpan;
    plat::PutU16(cell + 16, f.Background);
    Append(cell, kSigTableCell, sizeof cell);
    return *this;
  }
  // A table's HTML attributes: id, class, style, title, other attributes, name.
  Message& HtmlAttributes(const char* id, const char* other) {
    std::vector<uint8_t> record(26, 0);
    plat::PutU16(record.data(), kSigHTMLAttributes);
    const size_t idLength = std::strlen(id), otherLength = std::strlen(other);
    plat::PutU16(record.data() + 4, static_cast<uint16_t>(idLength));
    plat::PutU16(record.data() + 12, static_cast<uint16_t>(otherLength));
    record.insert(record.end(), id, id + idLength);
    record.insert(record.end(), other, other + otherLength);
    plat::PutU16(record.data() + 2, static_cast<uint16_t>(record.size()));
    Append(record.data(), kSigHTMLAttributes, static_cast<uint32_t>(record.size()));
    return *this;
  }
  // A cell's own colour (red, green, blue).
  Message& CellColor(uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t colour[8] = {static_cast<uint8_t>(kSigTableCellColor), 8, 0, 0, red, green, blue, 0};
    Append(colour, kSigTableCellColor, sizeof colour);
    return *this;
  }
  // A horizontal rule: width in twips, height in twips, colour index.
  Message& Rule(uint16_t width, uint16_t height, uint16_t color) {
    uint8_t rule[24] = {};
    plat::PutU16(rule, kSigHRule);
    plat::PutU16(rule + 2, sizeof rule);
    plat::PutU16(rule + 8, width);
    plat::PutU16(rule + 10, height);
    plat::PutU16(rule + 12, color);
    Append(rule, kSigHRule, sizeof rule);
    return *this;
  }
  // A named anchor.
  Message& Anchor(const char* name) {
    std::vector<uint8_t> anchor(10, 0);
    plat::PutU16(anchor.data(), kSigAnchor);
    plat::PutU16(anchor.data() + 4, static_cast<uint16_t>(std::strlen(name)));
    anchor.insert(anchor.end(), name, name + std::strlen(name));
    plat::PutU16(anchor.data() + 2, static_cast<uint16_t>(anchor.size()));
    Append(anchor.data(), kSigAnchor, static_cast<uint32_t>(anchor.size()));
    return *this;
  }
  // A form field of a data type (1 rich text, 1280 text) and name; no formulas.
  Message& Field(uint16_t type, const char* name) {
    std::vector<uint8_t> field(36, 0);
    plat::PutU16(field.data(), kSigField);
    plat::PutU16(field.data() + 6, type);
    plat::PutU16(field.data() + 30, static_cast<uint16_t>(std::strlen(name)));
    field.insert(field.end(), name, name + std::strlen(name));
    plat::PutU16(field.data() + 2, static_cast<uint16_t>(field.size()));
    Append(field.data(), kSigField, static_cast<uint32_t>(field.size()));
    return *this;
  }
  // Pass-through HTML: the begin record, the markup as a text run, the end record.
  Message& Passthrough(std::string_view html, const Font& font) {
    uint8_t begin[12] = {};
    plat::PutU16(begin, kSigHTMLBegin);
    plat::PutU16(begin + 2, sizeof begin);
    Append(begin, kSigHTMLBegin, sizeof begin);
    Text(html, font);
    uint8_t end[12] = {};
    plat::PutU16(end, kSigHTMLEnd);
    plat::PutU16(end + 2, sizeof end);
    Append(end, kSigHTMLEnd, sizeof end);
    return *this;
  }

  // A text run; the text is UTF-8 here and LMBCS in the record.
  Message& Text(std::string_view utf8, const Font& font) {
    const std::string text = Lmbcs(utf8);
    const uint8_t fontTemplate[8] = {0, 0, 0, 0, font.Face, font.Attributes, font.Color, font.Size};
    if (ok_)
      Check(AppendTextRecord(text.data(), static_cast<int>(text.size()), fontTemplate, Stream()),
            "appending a text run");
    return *this;
  }

  // Rich text of another note's item through the rich-text copy, as AppendRTItem has the engine do
  // it: the source note and item name in the session state, the item's highest paragraph id as the
  // base of the shift; the copy merges the source's faces into this note's "$Fonts".
  Message& AppendItem(plat::DbHandle db, plat::NoteHandle source, const char* itemName) {
    if (!ok_) return *this;
    RTSessionState* state = session_->State;
    TavloRTChunk chunk(session_, item_);
    context_->actionCode = kActionAppendRTItem;
    context_->chunk = &chunk;
    state->CachedDatabase = db;
    state->OpenNote = source;
    state->AppendSource = const_cast<char*>(itemName);
    Check(AppendRichTextSource(&chunk, context_.get(), highestID_), "appending another item's rich text");
    state->AppendSource = nullptr;
    state->OpenNote = 0;
    state->CachedDatabase = 0;
    context_->chunk = nullptr;
    context_->actionCode = 0;
    return *this;
  }

  // Any record as it stands (header included), through the appender.
  Message& Raw(const std::vector<uint8_t>& record) {
    Append(record.data(), record[0] == 0xFF || record.size() > 0xFF ? plat::GetU16(record.data()) : record[0],
           static_cast<uint32_t>(record.size()));
    return *this;
  }

  // A word-form record as it stands (header included), under its own signature.
  Message& WordForm(const std::vector<uint8_t>& record) {
    Append(record.data(), plat::GetU16(record.data()), static_cast<uint32_t>(record.size()));
    return *this;
  }

  // Commits the appended records as the item.
  bool Commit() {
    if (ok_) Check(CloseOutputSegment(Stream()), "closing the output");
    if (ok_) {
      RTItemState* state = item_->State;
      state->CachedRecords = state->OutputList;
      state->OutputList = nullptr;
      Check(item_->Commit(), "committing the records");
    }
    return ok_;
  }
  plat::NoteHandle Note() const { return note_; }

  // Commits the appended records as the item, lets `edit` change it through the item's chunks, and
  // writes the item as a .CD file.
  bool Write(const std::string& path, bool (*edit)(TavloRTItem* item) = nullptr) {
    Commit();
    if (ok_ && edit != nullptr) Check(edit(item_) ? kRTOk : kRTBadTarget, "editing the message");
    if (ok_) Check(item_->Export(path.c_str(), ""), "writing the file");
    if (!ok_)
      std::fprintf(stderr, "makesamples: %s: %s failed with status %u\n", path.c_str(), failedStep_, failedStatus_);
    return ok_;
  }

 private:
  // Passes the table builder's records on to the message, filling the rows below the first.
  struct RowFiller {
    OutputStream_Info* Target;
    OutputStream_Info* Conduit;
    const std::vector<std::vector<std::string>>* Body;
    int Row = -1;       // row of the cell being written; -1 outside the table
    uint8_t Column = 0;
    RTStatus Status = kRTOk;
  };
  static RTStatus FillRows(const uint8_t* record, uint16_t signature, uint32_t length, HTMLImport_Info* import) {
    auto* f = reinterpret_cast<RowFiller*>(import);
    // The builder's reference and definition ids reach the message's stream with the record.
    f->Target->NextPABID = f->Conduit->NextPABID;
    std::vector<uint8_t> copy(record, record + length);
    if (signature == kSigTableCell) {
      f->Row = record[2];
      f->Column = record[3];
      if (f->Row > 0) {
        copy[11] = static_cast<uint8_t>(copy[11] & ~0x01);  // no background colour
        plat::PutU16(copy.data() + 16, 0);
      }
    } else if (signature == kSigTableEnd) {
      f->Row = -1;
    } else if (f->Row > 0) {
      const bool wrapsText = (signature == kSigBegin || signature == kSigEnd) && plat::GetU16(record + 4) == kSigTextRun;
      if (wrapsText || signature == 0x00D3 || signature == 0x00D2) return kRTOk;
      if (signature == kSigTextRun) {
        const std::vector<std::string>& row = (*f->Body)[static_cast<size_t>(f->Row - 1)];
        const std::string text = f->Column < row.size() ? Lmbcs(row[f->Column]) : std::string();
        uint8_t font[8];
        std::memcpy(font, record, sizeof font);
        font[5] = 0;                 // attributes
        font[6] = kColorBlack;
        const RTStatus st = AppendTextRecord(text.data(), static_cast<int>(text.size()), font, f->Target);
        if (st != kRTOk && f->Status == kRTOk) f->Status = st;
        return st;
      }
    }
    const RTStatus st = AppendCDRecord(copy.data(), signature, length, f->Target);
    if (st != kRTOk && f->Status == kRTOk) f->Status = st;
    return st;
  }

  // A walk context as the command engine sets one up for an insertion.
  void Prepare(AlterContext_Info* context, LSXLsiSession* session) {
    context->session = session;
    context->noteHandle = note_;
    context->writer.Session = session;
    context->writer.Item = item_;
    context->writer.KeepCellMargins = 1;
    context->paragraphRecord[0] = static_cast<uint8_t>(kSigParagraph);
    context->paragraphRecord[1] = 2;
    const uint8_t textTemplate[8] = {0x85, 0xFF, 8, 0, 1, 0, kColorBlack, 10};
    std::memcpy(item_->State->TextTemplate, textTemplate, sizeof textTemplate);
  }
  OutputStream_Info* Stream() { return &context_->writer; }

  void Append(const uint8_t* record, CDRecordSignature signature, uint32_t length) {
    if (ok_) Check(AppendCDRecord(record, signature, length, Stream()), "appending a record");
  }
  // Keeps the first failure: the steps after it are skipped.
  void Check(RTStatus status, const char* step) {
    if (!ok_ || status == kRTOk) return;
    ok_ = false;
    failedStep_ = step;
    failedStatus_ = status;
  }

  LSXLsiSession* session_;
  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;
  TavloRTChunk* chunk_ = nullptr;
  std::unique_ptr<AlterContext_Info> context_;
  std::map<uint16_t, uint8_t[kPABDefinitionMax]> definitions_;
  uint16_t highestID_ = 0;
  bool ok_ = true;
  const char* failedStep_ = "";
  RTStatus failedStatus_ = 0;
};

const Font kBody{1, 0, kColorBlack, 10};

constexpr uint16_t kNormal = 1, kHeading = 2, kBullet = 3, kBullet2 = 4, kNumbered = 5, kRight = 6;
constexpr uint16_t kCellHeader = 7, kCellText = 8;

void Definitions(Message& m) {
  m.Definition(kNormal, {kJustifyLeft, 1440, 1440, 0, 0});
  m.Definition(kHeading, {kJustifyCenter, 1440, 1440, 0, 240});
  m.Definition(kBullet, {kJustifyLeft, 1800, 1800, kPABBulletList, 0});
  m.Definition(kBullet2, {kJustifyLeft, 2160, 2160, kPABBulletList, 0});
  m.Definition(kNumbered, {kJustifyLeft, 1800, 1800, kPABNumberedList, 0});
  m.Definition(kRight, {kJustifyRight, 1440, 1440, 0, 0});
}

// A short letter: a heading, paragraphs in several fonts, a bullet list and non-ASCII text.
void LetterBody(Message& m) {
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  const Font courier{m.Face("Courier New"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Quarterly update", arial.With(kAttrBold).InColor(kColorDarkBlue).InSize(16));
  m.Paragraph(kNormal).Text("Dear team,", kBody);
  m.Paragraph(kNormal)
      .Text("This message was written in the rich-text editor. It has ", kBody)
      .Text("bold", kBody.With(kAttrBold))
      .Text(", ", kBody)
      .Text("italic", kBody.With(kAttrItalic))
      .Text(", ", kBody)
      .Text("underlined", kBody.With(kAttrUnderline))
      .Text(" and ", kBody)
      .Text("red", kBody.InColor(kColorRed))
      .Text(" words, and a phrase in ", kBody)
      .Text("a monospaced face", courier)
      .Text(".", kBody);
  m.Paragraph(kNormal).Text("Three things happened this quarter:", kBody);
  m.Paragraph(kBullet).Text("We moved to the second floor.", kBody);
  m.Paragraph(kBullet).Text("The new build server is running.", kBody);
  m.Paragraph(kBullet).Text("Sales in Zürich grew by 12 %.", kBody);
  m.Paragraph(kNormal).Text("Grüße aus Zürich – the budget for März is € 12.500.", kBody);
  m.Paragraph(kNormal).Text("Kind regards,", kBody);
  m.Paragraph(kNormal).Text("Ana Müller", kBody.With(kAttrItalic));
}

bool Letter(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  LetterBody(m);
  return m.Write(dir + "/letter.cd");
}

// A forwarding note: a few lines of its own in its own faces, then the letter copied in from its
// note: the letter's faces join this note's font table under new ids, its paragraph definitions
// come after this note's, its references follow them.
bool Forward(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message letter(session, db);
  LetterBody(letter);
  if (!letter.Commit()) return false;
  Message m(session, db);
  const Font georgia{m.Face("Georgia"), 0, kColorBlack, 11};
  const Font grey = georgia.InColor(kColorGray).InSize(9);
  m.Definition(kNormal, {kJustifyLeft, 720, 720, 0, 120});
  m.Definition(kHeading, {kJustifyLeft, 720, 720, 0, 0});
  m.Paragraph(kNormal).Text("Hello Björn,", georgia);
  m.Paragraph(kNormal).Text("here is Ana's update for the board, as promised.", georgia);
  m.Paragraph(kHeading).Text("---------- Forwarded message ----------", grey);
  m.Paragraph(kHeading).Text("From: Ana Müller <ana.mueller@example.com>", grey);
  m.Paragraph(kHeading).Text("Subject: Quarterly update", grey);
  m.AppendItem(db, letter.Note(), "Body");
  return m.Write(dir + "/forward.cd");
}

// Faces, sizes, attributes and colours, one paragraph each.
bool Fonts(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  const Font times{m.Face("Times New Roman"), 0, kColorBlack, 10};
  const Font courier{m.Face("Courier New"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Fonts", arial.With(kAttrBold).InSize(18));
  m.Paragraph(kNormal)
      .Text("Arial, ", arial)
      .Text("Times New Roman, ", times)
      .Text("Courier New", courier)
      .Text(" and the default face.", kBody);
  m.Paragraph(kNormal)
      .Text("8 points, ", kBody.InSize(8))
      .Text("12 points, ", kBody.InSize(12))
      .Text("18 points, ", kBody.InSize(18))
      .Text("24 points.", kBody.InSize(24));
  m.Paragraph(kNormal)
      .Text("Bold", kBody.With(kAttrBold))
      .Text(", ", kBody)
      .Text("italic", kBody.With(kAttrItalic))
      .Text(", ", kBody)
      .Text("bold italic", kBody.With(kAttrBold | kAttrItalic))
      .Text(", ", kBody)
      .Text("underlined", kBody.With(kAttrUnderline))
      .Text(", ", kBody)
      .Text("struck through", kBody.With(kAttrStrikethrough))
      .Text(".", kBody);
  m.Paragraph(kNormal)
      .Text("E = mc", kBody)
      .Text("2", kBody.With(kAttrSuperscript))
      .Text(" and H", kBody)
      .Text("2", kBody.With(kAttrSubscript))
      .Text("O.", kBody);
  m.Paragraph(kNormal)
      .Text("Red, ", kBody.InColor(kColorRed))
      .Text("green, ", kBody.InColor(kColorDarkGreen))
      .Text("blue, ", kBody.InColor(kColorBlue))
      .Text("magenta ", kBody.InColor(kColorDarkMagenta))
      .Text("and gray.", kBody.InColor(kColorGray));
  m.Paragraph(kRight).Text("A right-aligned line in Times.", times.With(kAttrItalic));
  return m.Write(dir + "/fonts.cd");
}

// A bullet list with a nested level, and a numbered list.
bool Lists(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Lists", arial.With(kAttrBold).InSize(18));
  m.Paragraph(kNormal).Text("Before the trip:", kBody);
  m.Paragraph(kBullet).Text("Book the train", kBody);
  m.Paragraph(kBullet).Text("Pack", kBody);
  m.Paragraph(kBullet2).Text("a warm coat", kBody);
  m.Paragraph(kBullet2).Text("the ", kBody).Text("charger", kBody.With(kAttrBold));
  m.Paragraph(kBullet).Text("Water the plants", kBody);
  m.Paragraph(kNormal).Text("On the day:", kBody);
  m.Paragraph(kNumbered).Text("Lock the door.", kBody);
  m.Paragraph(kNumbered).Text("Walk to the station.", kBody);
  m.Paragraph(kNumbered).Text("Take the 8:15 train.", kBody);
  m.Paragraph(kNormal).Text("That is all.", kBody);
  return m.Write(dir + "/lists.cd");
}

// Text in code page 850 (group 1) and in the Unicode group.
bool International(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Grüße – Greetings – Приветствия", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("Deutsch: Äpfel, Öl und Übermut; größer, schöner, weiß.", kBody);
  m.Paragraph(kNormal).Text("Français : Ça a été un été très chaud à Besançon.", kBody);
  m.Paragraph(kNormal).Text("Español: ¿Dónde está el niño? ¡Mañana!", kBody);
  m.Paragraph(kNormal).Text("Dansk: Smørrebrød på Østerbro, blåbærsyltetøj.", kBody);
  m.Paragraph(kNormal).Text("Ελληνικά: Καλημέρα κόσμε.", kBody);
  m.Paragraph(kNormal).Text("Русский: Привет, мир!", kBody);
  m.Paragraph(kNormal).Text("日本語: こんにちは世界", kBody);
  m.Paragraph(kNormal).Text("Prices: 12,50 € · 9 £ · 1 000 ¥ — “quoted” and ‘single’…", kBody);
  m.Paragraph(kNormal).Text("Markup characters stay text: <b>, & and \"quotes\".", kBody.With(kAttrItalic));
  return m.Write(dir + "/international.cd");
}

// A fit-to-window price list (a coloured header row, cell borders, vertical alignment, a fixed-width
// column, fonts in cells) and a second, plain table.
bool Tables(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  m.Face("Courier New");
  Definitions(m);
  m.Paragraph(kHeading).Text("Price list", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("Our prices from 1 March, in euros:", kBody);
  m.Table("TableWidth=FIT_TO_WINDOW CellBorder=1 BorderStyle=SOLID", 1,
          {"Text=Article CellColor=Navy TextFont='Bold White Arial'",
           "Text=Description CellColor=Navy TextFont='Bold White Arial' VertAlign=Center",
           "Text=Price Width=-1.25 CellColor=Navy TextFont='Bold White' VertAlign=Bottom"},
          {{"A-100", "Notebook, squared, A5", "3,50 €"},
           {"A-210", "Fountain pen <Classic> & cartridges", "24,90 €"},
           {"B-015", "Ruler, 30 cm", "1,20 €"},
           {"C-302", "Desk lamp \"Zürich\"", "49,00 €"}});
  m.Paragraph(kNormal).Text("Opening hours:", kBody);
  m.Table("CellBorder=1", 0, {"Text=Weekday", "Text=Hours"}, {{"Monday to Friday", "8:00 - 18:00"}, {"Saturday", "9:00 - 13:00"}});
  m.Paragraph(kNormal).Text("Prices include VAT.", kBody.With(kAttrItalic));

  // A rule, an anchor, and a timetable as the editor writes it: a caption and an id, a header row,
  // a day merged over two rows, a note spanning two columns, bordered and coloured cells, and a
  // nested table.
  m.Paragraph(kNormal).Rule(7200, 30, kColorDarkBlue);
  m.Paragraph(kNormal).Anchor("timetable").Text("Timetable:", kBody.With(kAttrBold));
  m.Break().HtmlAttributes("timetable", "Caption='Courses & rooms' summary=Timetable").TableBegin();
  constexpr uint8_t kAround = 0x55;       // one pixel on every side
  constexpr uint8_t kCovered = 0x08;      // covered by a row span
  constexpr uint8_t kCoveredCols = 0x04;  // covered by a column span
  m.Cell(0, 0, {.Borders = kAround}).CellColor(0xdd, 0xee, 0xff).Reference(kNormal).Text("Day", kBody.With(kAttrBold));
  m.Cell(0, 1, {.Left = 2520, .Right = 4680, .Borders = kAround}).CellColor(0xdd, 0xee, 0xff).Reference(kNormal);
  m.Text("Course", kBody.With(kAttrBold));
  m.Cell(0, 2, {.Left = 4680, .Right = 6840, .Borders = kAround}).CellColor(0xdd, 0xee, 0xff).Reference(kNormal);
  m.Text("Room", kBody.With(kAttrBold));
  m.Cell(1, 0, {.Borders = kAround, .Flags = kCovered}).Reference(kNormal).Text("", kBody);
  m.Cell(1, 1, {.Left = 2520, .Right = 4680, .Borders = kAround}).Reference(kNormal).Text("Drawing", kBody);
  m.Cell(1, 2, {.Left = 4680, .Right = 6840, .Borders = kAround, .Background = kColorYellow}).Reference(kNormal);
  m.Text("Studio <2> & hall", kBody);
  m.Cell(2, 0, {.Borders = kAround, .RowSpan = 2}).Reference(kNormal).Text("Monday", kBody);
  m.Cell(2, 1, {.Left = 2520, .Right = 4680, .Borders = kAround}).Reference(kNormal).Text("Pottery", kBody);
  m.Cell(2, 2, {.Left = 4680, .Right = 6840, .Borders = kAround}).Reference(kNormal);
  m.TableBegin().Cell(0, 0, {.Left = 0, .Right = 1080}).Reference(kNormal).Text("Kiln", kBody);
  m.Cell(0, 1, {.Left = 1080, .Right = 2160}).Reference(kNormal).Text("Yard", kBody).TableEnd();
  m.Cell(3, 0, {.Borders = kAround, .Flags = kCoveredCols}).Reference(kNormal).Text("", kBody);
  m.Cell(3, 1, {.Borders = kAround, .Flags = kCoveredCols}).Reference(kNormal).Text("", kBody);
  m.Cell(3, 2, {.Left = 360, .Right = 6840, .Borders = kAround, .ColumnSpan = 3}).Reference(kNormal);
  m.Text("Bring an apron to every course.", kBody.With(kAttrItalic));
  m.TableEnd();
  m.Paragraph(kNormal).Text("Your name: ", kBody).Field(1280, "Name");
  m.Paragraph(kNormal).Passthrough("<b>Pass-through</b> markup, <i>as written</i>.", kBody);
  return m.Write(dir + "/tables.cd");
}

// A positioned layer with a background colour and text, and pictures by URL with alternative text and
// a caption, floated beside the text.
bool Layout(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Harbour festival", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("The festival opens on Saturday at the old harbour.", kBody);
  m.Layer(1, "BackgroundColor=LightYellow Text='Free entry for children under 12!' TextFont='Bold Red'",
          "40px;380px;220px;60px");
  m.Paragraph(kNormal);
  m.Picture("https://www.example.com/festival/harbour.jpg",
            "ImageWidth=240 ImageHeight=160 AltText='The old harbour at dusk' Caption='The old harbour' "
            "CaptionPosition=Center WrapText=WRAP_FLOAT_LEFT");
  m.Text("Boats, music and food stalls line the quay from noon until midnight.", kBody);
  m.Paragraph(kNormal);
  m.Picture("https://www.example.com/festival/map.png?size=small&lang=en",
            "AltText='Map: the quay, the market square & the pier' WrapText=WRAP_FLOAT_RIGHT LoadType=Deferred");
  m.Text("The map shows where the stages are.", kBody);
  m.Paragraph(kNormal).Text("See you there!", kBody);
  return m.Write(dir + "/layout.cd");
}

// The pictures of the pictures sample, our own: a GIF of three stripes and a JPEG of grey squares.
constexpr uint8_t kStripesGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x20, 0x00, 0x10, 0x00, 0x81, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
    0xC8, 0x1E, 0x1E, 0x1E, 0x3C, 0xC8, 0xF0, 0xC8, 0x28, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x02, 0x26, 0x8C, 0x8F, 0xA9,
    0xCB, 0xED, 0x0F, 0xA3, 0x9C, 0xB4, 0x2E, 0x81, 0xB3, 0xDE, 0xBC, 0xFB, 0x0F, 0x86, 0xE2, 0x48,
    0x96, 0xE6, 0x89, 0xA6, 0xD8, 0xC0, 0xB6, 0xEE, 0x0B, 0xC7, 0xF2, 0x4C, 0xD7, 0xF6, 0x8D, 0xE7,
    0xFA, 0x1E, 0x17, 0x00, 0x3B,
};
constexpr uint8_t kSquaresJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10,
    0x00, 0x20, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0x00, 0x02, 0x01, 0x03,
    0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00,
    0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
    0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF, 0xDA,
    0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFE, 0x4F, 0xEB, 0xFA, 0x80, 0xAF, 0xEA, 0x02,
    0xBF, 0x64, 0x28, 0xAF, 0xC6, 0xFA, 0xFE, 0x5F, 0xEB, 0xF9, 0x7F, 0xAF, 0xFF, 0xD9,
};

constexpr const char kAgendaName[] = "pictures-agenda.txt";
constexpr const char kAgendaText[] =
    "Harbour festival - agenda\n"
    "12:00  Stalls open on the quay\n"
    "15:00  Boat parade\n"
    "20:00  Music on the pier\n";

// A message with two embedded pictures, a GIF and a JPEG, and a file attached by its hotspot. The
// attached file is written beside the sample: a mail server holds it in the note, so tavlo is given
// it with --attach.
bool Pictures(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  const std::string agenda = dir + "/" + kAgendaName;
  FILE* file = std::fopen(agenda.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fputs(kAgendaText, file) >= 0;
  if (std::fclose(file) != 0 || !written) return false;
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Pictures from the harbour", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("The flags on the quay:", kBody);
  m.Paragraph(kNormal).Image(kStripesGif, sizeof kStripesGif, 1);
  m.Paragraph(kNormal).Text("The squares of the market, in grey:", kBody);
  m.Paragraph(kNormal).Image(kSquaresJpeg, sizeof kSquaresJpeg, 2);
  m.Paragraph(kNormal).Text("The agenda is attached: ", kBody).Attachment(agenda, kAgendaName);
  m.Paragraph(kNormal).Text("See you there!", kBody);
  return m.Write(dir + "/pictures.cd");
}

// A layout region of the form editor's kind, as the editor stores it: the region, a framed field with
// its text, and the region's end.
std::vector<uint8_t> LayoutRecord(uint8_t signature, std::initializer_list<uint16_t> words, uint32_t flags,
                                  size_t size) {
  std::vector<uint8_t> r(size, 0);
  r[0] = signature;
  r[1] = static_cast<uint8_t>(size);
  size_t at = 2;
  for (uint16_t w : words) {
    plat::PutU16(r.data() + at, w);
    at += 2;
  }
  if (size >= 26) plat::PutU32(r.data() + 22, flags);
  return r;
}

// Pictures with their alternate text and border, a layer over the text, and a layout region.
bool Gallery(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  const std::string gif = dir + "/gallery-flags.gif.tmp";
  FILE* file = std::fopen(gif.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(kStripesGif, 1, sizeof kStripesGif, file) == sizeof kStripesGif;
  if (std::fclose(file) != 0 || !written) return false;
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Gallery of the harbour", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("The flags, framed:", kBody);
  m.Paragraph(kNormal).ImageFile(gif, 1, "Flags on the quay & <pier>", "2");
  m.Layer(2, "BackgroundColor=LightBlue Text='Opening hours: 10 to 18' TextFont='Bold'", "10px;300px;200px;40px");
  m.Paragraph(kNormal).Text("The visitor card:", kBody);
  m.Raw(LayoutRecord(0xB7, {1440, 4320, 720}, 0, 28));
  m.Raw(LayoutRecord(0xBA, {1440, 144, 2880, 288, 1, 10 << 8}, 0x00000001, 28));
  m.Text("Name: Ana Müller", kBody);
  m.Raw(LayoutRecord(0xB9, {}, 0, 4));
  m.Paragraph(kNormal).Text("Enjoy the pictures!", kBody);
  std::remove(gif.c_str());
  return m.Write(dir + "/gallery.cd");
}

// A message in the editor's own record order: each paragraph definition right after the paragraph
// record that first uses it, the newer margin words in every definition (a cell's paragraphs at its
// edge), a table, a bullet list whose first letter is struck, German and French text.
bool Editor(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  constexpr uint16_t kNewerWords = kPAB2LeftOffset | kPAB2FirstOffset | kPAB2RightOffset;  // 0x0054
  constexpr uint16_t kKeptWords = kNewerWords | kPAB2KeepLeft | kPAB2KeepFirst | kPAB2KeepRight;  // 0x0754
  Format title{kJustifyCenter, 1440, 1440, 0, 240, kNewerWords};
  Format body{kJustifyLeft, 1440, 1440, 0, 0, kNewerWords};
  Format header{kJustifyLeft, 1440, 1440, 0, 0, kKeptWords, 0};
  Format cell{kJustifyLeft, 1440, 1440, 0, 0, kNewerWords, 0};
  Format bullet{kJustifyLeft, 1800, 1800, kPABBulletList, 0, kNewerWords};
  m.Paragraph(kHeading, title).Text("Protokoll – Compte rendu", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal, body).Text("Liebe Kolleginnen und Kollegen, hier ist die Übersicht für März.", kBody);
  m.Paragraph(kNormal).Text("Chères collègues, voici le résumé de la réunion à Besançon.", kBody);
  m.Break().TableBegin();
  m.Cell(0, 0);
  m.Definition(kCellHeader, header);
  m.Reference(kCellHeader).Text("Schlüssel", kBody.With(kAttrBold));
  m.Cell(0, 1).Reference(kCellHeader).Text("Größe", kBody.With(kAttrBold));
  m.Cell(1, 0);
  m.Definition(kCellText, cell);
  m.Reference(kCellText).Text("Straße", kBody);
  m.Cell(1, 1).Reference(kCellText).Text("Fußgängerzone", kBody);
  m.TableEnd();
  m.Paragraph(kNormal).Text("Points à retenir :", kBody);
  m.Paragraph(kBullet, bullet).Text("D", kBody.With(kAttrStrikethrough)).Text("ie Kantine öffnet früher.", kBody);
  m.Paragraph(kBullet).Text("Le café est gratuit le vendredi.", kBody);
  m.Paragraph(kNormal).Text("Mit freundlichen Grüßen – Cordialement, Élodie Weiß", kBody.With(kAttrItalic));
  return m.Write(dir + "/editor.cd");
}

// An order form: text, number, date and keyword fields, a button that computes with a formula, an
// action hotspot running JavaScript, a popup and a mouse-over popup, and URL links in a sentence.
bool Controls(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Order form", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("Customer: ", kBody);
  m.Field("Name='Customer' Type='Text' Description='Who orders'");
  m.Paragraph(kNormal).Text("Quantity: ", kBody);
  m.Field("Name='Quantity' Type='Number' NumberFormat='Fixed' NumberDigits='0' Default='1'");
  m.Paragraph(kNormal).Text("Delivery date: ", kBody);
  m.Field("Name='DeliveryDate' Type='Date/Time' DateFormat='YYYYMMDD' TimeDateDisplay='DATE'");
  m.Paragraph(kNormal).Text("Size: ", kBody);
  m.Field("Name='Size' Type='Keyword' ChoiceStyle='LIST' Choices='Small,Medium,Large'");
  m.Paragraph(kNormal);
  m.Hotspot(kHotspotKindButton, kHotspotRunFormula, "@Command([FileSave])", "Save order", "ButtonWidth='1.5'");
  m.Text(" ", kBody);
  m.Hotspot(kHotspotKindAction, kHotspotRunJavaScript, "alert('Thank you for your order!');", "Check the order",
            nullptr);
  m.Paragraph(kNormal).Text("Prices are ", kBody);
  m.Popup("net", "Without VAT and delivery.", nullptr);
  m.Text("; delivery is ", kBody);
  m.Popup("free", "Within the city, for orders over 50 EUR.", "Hotspot='Mouseover' Style='Highlight'");
  m.Text(" in town.", kBody);
  m.Paragraph(kNormal).Text("Read our ", kBody);
  m.URLLink("terms of sale", "https://www.example.com/terms?lang=en&print=1");
  m.Text(" and the ", kBody);
  m.URLLink("delivery calendar", "https://www.example.com/calendar");
  m.Text(" before you order.", kBody);
  return m.Write(dir + "/controls.cd");
}

// The records of a tabbed table as the editor writes them: its pre-table record (viewer 4, tabs) and a
// row's tab label.
std::vector<uint8_t> TabbedTableRecord(uint16_t signature) {
  std::vector<uint8_t> r(44, 0);
  plat::PutU16(r.data(), signature);
  plat::PutU16(r.data() + 2, 44);
  r[18] = 4;
  return r;
}
std::vector<uint8_t> TabLabel(const char* text) {
  std::vector<uint8_t> r(140, 0);
  plat::PutU16(r.data(), kSigTableLabel);
  plat::PutU16(r.data() + 2, 140);
  std::memcpy(r.data() + 4, text, std::min<size_t>(std::strlen(text), 127));
  plat::PutU16(r.data() + kTableLabelFlagsAt, 0x0002);
  return r;
}

// A message of links and sections (navigation.cd): document, view and database links in a sentence, a URL link, a
// section holding a second one, a reply section with its mail header, and a tabbed table.
bool Navigation(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Project links", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("See the ", kBody);
  m.DocLink("minutes", "85257A3C0051F2E1", "38D46BF5E8F08834852564B500129B2C", "8F2A4A1D0B3C11D6852571E0004F9C11",
            "Minutes of the kick-off", "");
  m.Text(", the ", kBody);
  m.DocLink("task list", "85257A3C0051F2E1", "38D46BF5E8F08834852564B500129B2C", "", "All tasks", "Mail/Acme");
  m.Text(" and the ", kBody);
  m.DocLink("project database", "85257A3C0051F2E1", "", "", "Project & planning", "");
  m.Text(", or the ", kBody);
  m.URLLink("wiki page", "https://wiki.example.com/projects/harbour?view=full&lang=en");
  m.Text(".", kBody);
  m.Section("Schedule", "BorderStyle='Single' ExpandReading='Auto-Expand'");
  m.Paragraph(kNormal).Text("Kick-off on 3 March, review on 28 April.", kBody);
  m.Section("Open questions", "BorderStyle='Double'");
  m.Paragraph(kBullet).Text("Who books the rooms?", kBody);
  m.Paragraph(kBullet).Text("Is the budget final?", kBody);
  m.SectionEnd();
  m.Paragraph(kNormal).Text("Dates may move by a week.", kBody);
  m.SectionEnd();
  m.Section("Ana Lund---Re: Project links---12.03.2026 09:14", "BorderStyle='PostReply'");
  m.Paragraph(kNormal).Text("Thanks, the dates work for me.", kBody);
  m.SectionEnd();
  m.Paragraph(kNormal).Text("Rooms by weekday:", kBody);
  m.Break().Raw(TabbedTableRecord(0xFFFB)).TableBegin();
  const char* days[] = {"Monday", "Tuesday", "Wednesday"};
  const char* rooms[] = {"Pottery in the studio", "Drawing in the hall", "Printing in room 2"};
  for (uint8_t row = 0; row < 3; ++row) {
    m.Cell(row, 0).Raw(TabLabel(days[row])).Reference(kNormal).Text(rooms[row], kBody);
  }
  m.TableEnd();
  m.Paragraph(kNormal).Text("Kind regards, Ana", kBody.With(kAttrItalic));
  return m.Write(dir + "/navigation.cd");
}

// A word-form record: signature, length, payload.
std::vector<uint8_t> WordRecord(uint16_t signature, const std::vector<uint8_t>& payload) {
  // Sized once: GCC 12 warns falsely about growing a 4-byte vector by insert.
  std::vector<uint8_t> r(4 + payload.size(), 0);
  plat::PutU16(r.data(), signature);
  plat::PutU16(r.data() + 2, static_cast<uint16_t>(4 + payload.size()));
  std::copy(payload.begin(), payload.end(), r.begin() + 4);
  return r;
}
// A hotspot begin (0xFFAD) of a type and flags with its data.
std::vector<uint8_t> HotspotBegin(uint16_t type, uint32_t flags, const std::string& data) {
  std::vector<uint8_t> p(8 + data.size(), 0);
  plat::PutU16(p.data(), type);
  plat::PutU32(p.data() + 2, flags);
  plat::PutU16(p.data() + 6, static_cast<uint16_t>(data.size()));
  std::copy(data.begin(), data.end(), p.begin() + 8);
  return WordRecord(kSigV4HotspotBegin, p);
}
std::vector<uint8_t> HotspotEnd() { return {static_cast<uint8_t>(kSigV4HotspotEnd), 2}; }

// The 40 stored bytes of a link target: the replica id (two words, the low one first), then the view's
// and the document's universal ids (file and note time, two words each, the low one first).
std::vector<uint8_t> NoteLinkBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(40, 0);
  for (size_t i = 0; i < words.size() && i < 10; ++i) plat::PutU32(bytes.data() + 4 * i, words[i]);
  return bytes;
}

// An exported document link (0xFF92): its target, then comment, server hint and anchor, each ended.
std::vector<uint8_t> ExportLink(const std::vector<uint8_t>& target, const std::string& comment,
                                const std::string& hint) {
  std::vector<uint8_t> p = target;
  for (const std::string& text : {comment, hint, std::string()}) {
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
  }
  return WordRecord(kSigLinkExport2, p);
}

// Runs one chunk method on a chunk of the item; false when the chunk cannot be had or the method
// fails.
template <typename Method>
bool OnChunk(TavloRTItem* item, const char* definition, Method method) {
  TavloRTChunk* chunk = item->DefineChunk(definition);
  if (chunk == nullptr) {
    std::fprintf(stderr, "makesamples: no chunk \"%s\"\n", definition);
    return false;
  }
  const RTStatus status = method(chunk);
  delete chunk;
  if (status != kRTOk) std::fprintf(stderr, "makesamples: editing \"%s\" failed with status %u\n", definition, status);
  return status == kRTOk;
}

// The edits of edited.cd, made through the chunk methods as a user of the engine makes them.
bool EditMessage(TavloRTItem* item) {
  item->AutoSave = 0;
  bool ok = OnChunk(item, "Table 1", [](TavloRTChunk* c) {
    const RTStatus status = c->SortByRow(2, 1, 1, 1, "TitleRows=1 SecondaryCol1=1");
    // The rows are placed by the rich-text copy; without it the table keeps its order, and says so.
    if (status != kRTNotAvailable) return status;
    std::fprintf(stderr, "makesamples: edited.cd: the table stays unsorted (the rich-text copy answers %u)\n", status);
    return kRTOk;
  });
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) {
         c->SearchWordBoundaries = 1;
         return c->HighlightText("cat", 3);
       });
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->RemoveLinks(0); });
  ok = ok && OnChunk(item, "File 1", [](TavloRTChunk* c) { return c->Remove(); });
  ok = ok && OnChunk(item, "Paragraph 4", [](TavloRTChunk* c) { return c->ChangeParagraph("Justify=Center", nullptr, 0); });
  return ok;
}

// A message edited through the engine after it was written: its table sorted by price (highest
// first, the title row kept on top), the word "cat" highlighted wherever it stands alone, its link
// and its attachment removed (their text stays), and one of three paragraphs that share a
// definition centred.
bool Edited(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Pet shop inventory", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("The cat food is in the catalog; each cat gets a bowl.", kBody);
  m.Paragraph(kNormal).Text("Order online at ", kBody);
  m.Raw(HotspotBegin(11, 0, "https://shop.example.com/"));
  m.Text("our shop", kBody.With(kAttrUnderline).InColor(kColorBlue));
  m.Raw(HotspotEnd());
  m.Text(".", kBody);
  m.Paragraph(kNormal).Text("This paragraph is centred now.", kBody);
  m.Paragraph(kNormal).Text("Price list, sorted by price:", kBody);
  m.Table("CellBorder=1", 0, {"Text=Article", "Text=Price"},
          {{"Leash", "12"}, {"Bowl", "9"}, {"Cat tree", "100"}, {"Collar", "9"}});
  m.Paragraph(kNormal).Text("Attached: ", kBody);
  const std::string files("price-list.pdf\0price-list.pdf\0", 30);
  m.Raw(HotspotBegin(4, 0, files));
  m.Text("price-list.pdf", kBody);
  m.Raw(HotspotEnd());
  m.Paragraph(kNormal).Text("Kind regards", kBody.With(kAttrItalic));
  return m.Write(dir + "/edited.cd", &EditMessage);
}

// The additions of appended.cd, made through the Append methods of the chunk "Everything" as a user
// of the engine makes them; the last copies the message's heading from the stored note.
bool AppendToMessage(TavloRTItem* item) {
  item->AutoSave = 0;
  auto text = [](const char* t, const char* font = nullptr) {
    return [t, font](TavloRTChunk* c) { return c->AppendText(t, static_cast<uint16_t>(std::strlen(t)), font); };
  };
  bool ok = OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->AppendParagraph("Justify=Left", nullptr, nullptr, 0); });
  ok = ok && OnChunk(item, "Everything", text("Text appended in the font in force."));
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->AppendNewLines(1, 1); });
  ok = ok && OnChunk(item, "Everything", text("Name"));
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->AppendTabs(1); });
  ok = ok && OnChunk(item, "Everything", text("after a tab"));
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->AppendAnchor("prices", 6); });
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) {
         const char* columns[] = {"Text=Article", "Text=Price"};
         return c->AppendTable(1, 2, 0, "CellBorder=1", columns, 2);
       });
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) { return c->AppendParagraph("Justify=Center", nullptr, nullptr, 0); });
  ok = ok && OnChunk(item, "Everything", text("A centred paragraph in bold red, ", "+Bold RED"));
  ok = ok && OnChunk(item, "Everything", text("and the heading copied from the stored message:"));
  if (!ok || item->Save() != kRTOk) return false;
  plat::NoteId id = 0;
  if (plat::NoteGetId(item->NoteHandle, &id) != plat::kOK) return false;
  return OnChunk(item, "Everything", [id](TavloRTChunk* c) {
    return c->AppendRTChunk("", "samples/mail.nsf", id, "Body", "Text 1", 0);
  });
}

// A message whose second half was added by the Append methods: text in the font in force, a new
// paragraph with a tab, a named anchor, a table, a centred paragraph in a font of its own and the
// heading copied in again as AppendRTChunk copies rich text.
bool Appended(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("Appended through the chunk methods", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("Everything below this line was appended to the stored message.", kBody);
  return m.Write(dir + "/appended.cd", &AppendToMessage);
}

// Notes links as a user sends them: a bare document link in its brackets, a link hotspot around a text
// pointing at a document of the same database, and a web link the mail add-in leaves alone. The link
// pass turns them into URLs, Notes URL texts or NDL files (samples/links.ini).
bool Links(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  Definitions(m);
  // Replica 85255E01:001F0E4B; a view and two documents of that database.
  const std::vector<uint32_t> budget = {0x001F0E4B, 0x85255E01, 0x0A3B5C01, 0x85255E01, 0x00A1B2C3,
                                        0x85255E02, 0x1C2D3E4F, 0x85255E01, 0x00D4E5F6, 0x85255E03};
  const std::vector<uint32_t> plan = {0x001F0E4B, 0x85255E01, 0x0A3B5C01, 0x85255E01, 0x00A1B2C3,
                                      0x85255E02, 0x2B3C4D5E, 0x85255E01, 0x00112233, 0x85255E04};
  m.Paragraph(kHeading).Text("Links for the planning meeting", kBody);
  m.Paragraph(kNormal).Text("The budget: ", kBody);
  {
    uint8_t begin[6] = {static_cast<uint8_t>(kSigBegin), 6};
    plat::PutU16(begin + 4, kSigLinkExport2);
    m.Raw(std::vector<uint8_t>(begin, begin + 6));
    m.WordForm(ExportLink(NoteLinkBytes(budget), "Budget", "CN=Mail1/O=Org"));
    uint8_t end[6] = {static_cast<uint8_t>(kSigEnd), 6};
    plat::PutU16(end + 4, kSigLinkExport2);
    m.Raw(std::vector<uint8_t>(end, end + 6));
  }
  m.Paragraph(kNormal).Text("Please read ", kBody);
  {
    uint8_t begin[6] = {static_cast<uint8_t>(kSigBegin), 6};
    plat::PutU16(begin + 4, kSigV4HotspotBegin);
    m.Raw(std::vector<uint8_t>(begin, begin + 6));
    m.WordForm(HotspotBegin(11, 0, ""));
    m.Text("Q3 report & plan", kBody);
    m.WordForm(ExportLink(NoteLinkBytes(plan), "Q3 plan", "CN=Mail1/O=Org"));
    m.Raw(HotspotEnd());
    uint8_t end[6] = {static_cast<uint8_t>(kSigEnd), 6};
    plat::PutU16(end + 4, kSigV4HotspotBegin);
    m.Raw(std::vector<uint8_t>(end, end + 6));
  }
  m.Text(" before Monday.", kBody);
  m.Paragraph(kNormal).Text("Minutes are on the ", kBody);
  m.URLLink("intranet", "https://intranet.example.com/minutes");
  m.Text(".", kBody);
  return m.Write(dir + "/links.cd");
}

// A message made the way a user imports a text file: a new note's "Body" created blank, the UTF-8 text
// of tools/textimport.txt appended line by line (AppendImportFile with a "Tavlo" text hint), the note
// saved and the item exported.
bool TextImport(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  const std::string path = dir + "/textimport.cd";
  plat::NoteHandle note = 0;
  if (plat::NoteCreate(db, &note) != plat::kOK) return false;
  RTStatus status = kRTOk;
  const char* step = "creating the Body item";
  {
    std::unique_ptr<TavloRTItem> item(new TavloRTItem(session));
    status = item->CreateBackend(note, "Body", 1);
    std::unique_ptr<TavloRTChunk> chunk(status == kRTOk ? item->DefineChunk("Everything") : nullptr);
    if (status == kRTOk) {
      step = "importing the text";
      status = chunk != nullptr ? chunk->AppendImportFile(TAVLO_TEXT_SAMPLE, "Tavlo LineLength=80 textimport.txt")
                                : kRTNoMemory;
    }
    if (status == kRTOk) {
      step = "saving the note";
      status = item->Save();
    }
    if (status == kRTOk) {
      step = "writing the file";
      status = item->Export(path.c_str(), "");
    }
  }
  plat::NoteClose(note);
  if (status != kRTOk) std::fprintf(stderr, "makesamples: %s: %s failed with status %u\n", path.c_str(), step, status);
  return status == kRTOk;
}

// The keyword database of matched.cd: the views "Terms" (the term documents) and "Pages" (the wiki
// pages), both by Subject, a term document "cat`mat" and a wiki page "Page".
constexpr const char* kKeywordDatabase = "samples/keywords.nsf";

bool KeywordDatabase() {
  if (plat::DbCreate(kKeywordDatabase, "Keywords") != plat::kOK) return false;
  plat::DbHandle db = 0;
  if (plat::DbOpen(kKeywordDatabase, &db) != plat::kOK) return false;
  bool ok = true;
  auto add = [&](std::initializer_list<std::pair<const char*, const char*>> items) {
    plat::NoteHandle note = 0;
    ok = ok && plat::NoteCreate(db, &note) == plat::kOK;
    if (!ok) return;
    for (const auto& [name, value] : items) ok = ok && plat::ItemSetText(note, name, value) == plat::kOK;
    ok = ok && plat::NoteUpdate(note, 0) == plat::kOK;
    plat::NoteClose(note);
  };
  // A view of the documents of one form, by Subject.
  auto view = [&](const char* name, std::string_view selection) {
    plat::NoteHandle note = 0;
    const uint16_t noteClass = plat::kNoteClassView;
    plat::MemHandle formula = 0;
    uint16_t length = 0;
    ok = ok && plat::NoteCreate(db, &note) == plat::kOK;
    if (!ok) return;
    ok = plat::NoteSetInfo(note, plat::kNoteMemberClass, &noteClass, sizeof noteClass) == plat::kOK &&
         plat::ItemSetText(note, "$TITLE", name) == plat::kOK &&
         plat::ItemSetText(note, plat::kViewSortColumnItem, "Subject") == plat::kOK &&
         plat::FormulaCompile(selection.data(), selection.size(), &formula, &length) == plat::kOK;
    if (ok) {
      ok = plat::ItemAppend(note, 0, plat::kViewFormulaItem, plat::kTypeFormula,
                            plat::MemLock(plat::MemFamily::Block, formula), length) == plat::kOK;
      plat::MemUnlock(plat::MemFamily::Block, formula);
      plat::MemFree(plat::MemFamily::Block, formula);
    }
    ok = ok && plat::NoteUpdate(note, 0) == plat::kOK;
    plat::NoteClose(note);
  };
  view("Terms", "SELECT Form = \"Term\"");
  view("Pages", "SELECT Form = \"Page\"");
  add({{"Form", "Term"}, {"Subject", "cat`mat"}});
  add({{"Form", "Page"}, {"Subject", "Page"}});
  plat::DbClose(db);
  return ok;
}

// The edits of matched.cd: the keywords of the view linked, then the wiki names resolved.
bool MatchMessage(TavloRTItem* item) {
  item->AutoSave = 0;
  bool ok = OnChunk(item, "Everything", [](TavloRTChunk* c) {
    return c->LinkMatching("", kKeywordDatabase, "Terms", "Subject", "", "", kActionLinkMatching);
  });
  ok = ok && OnChunk(item, "Everything", [](TavloRTChunk* c) {
         const RTStatus status = c->WikiMatching("", kKeywordDatabase, "Pages", "Subject", "", "");
         return status != kRTOk ? status : c->Status;
       });
  return ok;
}

// A message whose keywords were linked to the documents of a keyword view ("cat" and "mat", not
// "catalog") and whose wiki names became a URL link, a link to the wiki page and a compose button.
bool Matched(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  if (!KeywordDatabase()) {
    std::fprintf(stderr, "makesamples: the keyword database could not be made\n");
    return false;
  }
  Message m(session, db);
  Definitions(m);
  m.Paragraph(kNormal).Text("The cat sat on the mat by the catalog.", kBody);
  m.Paragraph(kNormal).Text("See ((http://x.example|Example)), ((Page)) and ((New Page)).", kBody);
  return m.Write(dir + "/matched.cd", &MatchMessage);
}

// ---- A picture pasted into a message, as the editor stores it ----------------------------------------
// A Notes bitmap of 8-bit colour indexes: the graphic record, the bitmap header, the colour table, the
// pattern table (24-byte entries: a pattern's eight indexes, then 16 bytes the editor leaves as they
// were) and one segment of run-length codes per kChartLinesPerSegment scan lines (tools/bitmapruns.h:
// lines unpadded, whatever the width, codes running across their ends). The segment's data size counts
// the data alone.

using Pattern8 = samplebitmaps::BitmapPattern;

constexpr uint16_t kChartWidth = 61;
constexpr uint16_t kChartHeight = 40;
constexpr uint16_t kChartLinesPerSegment = 16;
constexpr std::array<std::array<uint8_t, 3>, 6> kChartColours = {
    {{255, 255, 255}, {20, 40, 120}, {200, 30, 40}, {40, 140, 70}, {170, 170, 170}, {120, 180, 230}}};
// Sky over white, and the sea's swell, as the editor's dithering leaves them.
constexpr std::array<Pattern8, 2> kChartPatterns = {{{5, 5, 0, 5, 5, 5, 0, 5}, {1, 1, 5, 1, 1, 1, 1, 5}}};

// The harbour: a dithered sky whose pattern runs on from line to line, a red boat with a white sail,
// a grey pier, a green shore and the dithered sea under it.
std::vector<uint8_t> ChartPixels() {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < kChartHeight; ++y)
    for (uint32_t x = 0; x < kChartWidth; ++x) {
      const uint32_t at = y * kChartWidth + x;
      uint8_t c = y < 24 ? kChartPatterns[0][at % 8] : kChartPatterns[1][at % 8];
      if (y >= 10 && y < 22 && x >= 20 && x < 20 + (y - 10) * 2) c = 0;            // the sail
      if (y >= 22 && y < 26 && x >= 12 + (y - 22) && x < 48 - (y - 22)) c = 2;    // the hull
      if (y >= 18 && y < 24 && x >= 50) c = 4;                                    // the pier
      if (y >= 24 && y < 27 && x >= 52) c = 3;                                    // the shore
      p.push_back(c);
    }
  return p;
}

// A long-form record: signature, 32-bit length, then the payload.
std::vector<uint8_t> LongRecord(uint16_t signature, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r(6);
  plat::PutU16(r.data(), signature);
  plat::PutU32(r.data() + 2, static_cast<uint32_t>(6 + payload.size()));
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// The records of the pasted harbour picture, in the editor's order.
std::vector<std::vector<uint8_t>> ChartRecords() {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> graphic(22, 0);
  plat::PutU16(graphic.data(), kChartWidth * 15);  // display size in twips, 96 pixels an inch
  plat::PutU16(graphic.data() + 2, kChartHeight * 15);
  graphic[18] = 2;  // version 3
  records.push_back(LongRecord(kSigGraphic, graphic));
  const uint16_t segments = (kChartHeight + kChartLinesPerSegment - 1) / kChartLinesPerSegment;
  std::vector<uint8_t> header(32, 0);
  for (const auto& [at, value] : std::initializer_list<std::pair<size_t, uint16_t>>{
           {22, kChartWidth}, {24, kChartHeight}, {26, 8}, {28, 1}, {30, 8}, {32, segments},
           {34, static_cast<uint16_t>(kChartColours.size())}, {36, static_cast<uint16_t>(kChartPatterns.size())}})
    plat::PutU16(header.data() + at - 6, value);
  records.push_back(LongRecord(kSigBitmapHeader, header));
  std::vector<uint8_t> colours;
  for (const auto& c : kChartColours) colours.insert(colours.end(), c.begin(), c.end());
  records.push_back(LongRecord(kSigColorTable, colours));
  std::vector<uint8_t> patterns;
  for (const Pattern8& p : kChartPatterns) {
    patterns.insert(patterns.end(), p.begin(), p.end());
    for (uint8_t k = 0; k < 16; ++k) patterns.push_back(static_cast<uint8_t>(0x80 | (k * 7)));  // leftovers
  }
  records.push_back(LongRecord(kSigPatternTable, patterns));
  const std::vector<uint8_t> pixels = ChartPixels();
  const std::vector<Pattern8> patternList(kChartPatterns.begin(), kChartPatterns.end());
  for (uint32_t line = 0; line < kChartHeight; line += kChartLinesPerSegment) {
    const uint16_t lines = static_cast<uint16_t>(std::min<uint32_t>(kChartHeight - line, kChartLinesPerSegment));
    const std::vector<uint8_t> runs = samplebitmaps::EncodeBitmapRuns(pixels.data() + line * kChartWidth,
                                                                       size_t{lines} * kChartWidth, patternList);
    std::vector<uint8_t> segment(12, 0);  // reserved (8), scan lines, data size; then the data
    plat::PutU16(segment.data() + 8, lines);
    plat::PutU16(segment.data() + 10, static_cast<uint16_t>(runs.size()));
    segment.insert(segment.end(), runs.begin(), runs.end());
    records.push_back(LongRecord(kSigBitmapSegment, segment));
  }
  return records;
}

// A message with a picture pasted into it: the editor keeps it as a Notes bitmap, which the page shows
// and the message carries as a GIF.
bool Pasted(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
  const Font arial{m.Face("Arial"), 0, kColorBlack, 10};
  Definitions(m);
  m.Paragraph(kHeading).Text("The harbour, drawn", arial.With(kAttrBold).InSize(16));
  m.Paragraph(kNormal).Text("I pasted the sketch of the boat at the pier:", kBody);
  m.Paragraph(kNormal);
  for (const std::vector<uint8_t>& record : ChartRecords()) m.WordForm(record);
  m.Paragraph(kNormal).Text("Does the sail look right?", kBody);
  return m.Write(dir + "/pasted.cd");
}

// ---- The sample pages of samples/html that the HTML import reads ---------------------------------------
// Each page is valid HTML 4.01 Transitional in ASCII (other characters as references), so that the
// validator, the parser's latin1 reading and the import's UTF-8 reading all see the same text.

constexpr const char kPageDoctype[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n";

bool WritePageFile(const std::string& path, const void* bytes, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

bool WritePage(const std::string& dir, const char* name, const std::string& title, std::string_view body) {
  std::string page = kPageDoctype;
  page += "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>";
  page += title;
  page += "</title>\n</head>\n";
  page += body;
  page += "</html>\n";
  const bool ok = WritePageFile(dir + "/html/" + name, page.data(), page.size());
  if (!ok) std::fprintf(stderr, "makesamples: %s/html/%s could not be written\n", dir.c_str(), name);
  return ok;
}

// A reply as a web mail program writes it: the answer, then the quoted message in a gmail_quote
// division with its attribution line and a blockquote.
bool ReplyPage(const std::string& dir) {
  return WritePage(dir, "reply.html", "Re: Harbour festival", R"(<body>
<div dir="ltr">Hi Ana,<div><br></div>
<div>Thanks, Saturday works for me. I will bring the <b>banners</b> and the <i>extension cable</i>.</div>
<div><br></div>
<div>Bj&ouml;rn</div></div>
<br>
<div class="gmail_quote"><div dir="ltr" class="gmail_attr">On Mon, 14 Dec 2026 at 09:12, Ana M&uuml;ller &lt;ana.mueller@example.com&gt; wrote:<br></div>
<blockquote class="gmail_quote" style="margin:0px 0px 0px 0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex">
<div dir="ltr">Hello Bj&ouml;rn,<div><br></div>
<div>can you help us on the quay on <u>Saturday</u>? We start at 10:00 and finish at 18:00.</div>
<div><br></div>
<div>Ana</div></div>
</blockquote></div>
</body>
)");
}

// Block elements: headings of every level, a preformatted block, a rule, a quotation, a centred
// paragraph, the page colour, highlighted text and a positioned division.
bool BlocksPage(const std::string& dir) {
  return WritePage(dir, "blocks.html", "Harbour festival", R"(<body bgcolor="#fffbe6">
<h1>Harbour festival</h1>
<p>The festival opens on <span style="background-color: #ffff00">Saturday at 10:00</span>.</p>
<h2>Programme</h2>
<p align="center">Music, boats and food &ndash; for everyone.</p>
<h3>Times</h3>
<pre>
12:00  Stalls open on the quay
15:00  Boat parade
20:00  Music on the pier
</pre>
<hr>
<blockquote>
<p>The best day of the summer. &ndash; <i>The Harbour Times</i></p>
</blockquote>
<h4>Colours</h4>
<p>Highlights in <span style="background-color: #00ffff">cyan</span> and <span style="background: #ff00ff">magenta</span>, text in <font color="#800000">maroon</font>.</p>
<h5>Small print</h5>
<p style="text-align: right">Entry is free.</p>
<h6>Last words</h6>
<center>See you there!</center>
<div style="position: absolute; left: 420px; top: 24px; width: 180px; height: 60px; background-color: #ddeeff">Free entry for children under 12!</div>
</body>
)");
}

// Tables: a price list with a caption, header cells, column widths, colours and alignment, cells
// merged across columns and down rows, and a table nested in a cell.
bool TablesPage(const std::string& dir) {
  return WritePage(dir, "tables.html", "Price list", R"(<body>
<p><b>Price list</b></p>
<table border="1" cellpadding="4" cellspacing="0" width="100%">
<caption>Prices from 1 March, in euros</caption>
<tr bgcolor="#000080"><th width="20%"><font color="#ffffff">Article</font></th><th><font color="#ffffff">Description</font></th><th width="15%"><font color="#ffffff">Price</font></th></tr>
<tr><td>A-100</td><td>Notebook, squared, A5</td><td align="right">3,50 &euro;</td></tr>
<tr><td>A-210</td><td>Fountain pen &lt;Classic&gt; &amp; cartridges</td><td align="right">24,90 &euro;</td></tr>
<tr><td>B-015</td><td valign="bottom">Ruler, 30 cm</td><td align="right" bgcolor="#ffff00">1,20 &euro;</td></tr>
<tr><td colspan="2"><i>Total</i></td><td align="right"><b>29,60 &euro;</b></td></tr>
</table>
<p>Timetable:</p>
<table border="1">
<tr><td>Day</td><td>Course</td><td>Room</td></tr>
<tr><td rowspan="2">Monday</td><td>Drawing</td><td>Studio 2</td></tr>
<tr><td>Pottery</td><td><table border="0"><tr><td>Kiln</td><td>Yard</td></tr></table></td></tr>
<tr><td colspan="3">Bring an apron to every course.</td></tr>
</table>
<p>Prices include VAT.</p>
</body>
)");
}

// Links: web and mail addresses, a named anchor and a link to it, a Notes URL, a link into a database
// by replica id, a link that opens a new window, and link texts with their own fonts.
bool LinksPage(const std::string& dir) {
  return WritePage(dir, "links.html", "Links for the planning meeting", R"(<body>
<p><a name="top">Links for the planning meeting</a></p>
<p>The minutes are on the <a href="https://intranet.example.com/minutes?year=2026&amp;view=all">intranet</a>.</p>
<p>Questions to <a href="mailto:ana.mueller@example.com">Ana M&uuml;ller</a>.</p>
<p>The budget: <a href="notes://Mail1/85255E01001F0E4B/0/85255E011C2D3E4F85255E0300D4E5F6">Budget 2026</a>.</p>
<p>The plan: <a href="/__85255E01001F0E4B.nsf/0/85255E012B3C4D5E85255E0400112233?OpenDocument">Q3 report &amp; plan</a>.</p>
<p>The map opens in a new window: <a href="https://maps.example.com/harbour" target="_blank"><b>harbour map</b></a>.</p>
<p><a href="https://www.example.com/festival"><font face="Arial" color="#008000">Festival <i>pages</i></font></a> and <a href="#top">back to the top</a>.</p>
</body>
)");
}

// Images: two pictures by relative file name (they lie beside the page), one with a size, a border
// and an alternative text, and one picture by web address, which the file import keeps as a picture
// to load from there.
bool ImagesPage(const std::string& dir) {
  if (!WritePageFile(dir + "/html/images-flags.gif", kStripesGif, sizeof kStripesGif) ||
      !WritePageFile(dir + "/html/images-squares.jpg", kSquaresJpeg, sizeof kSquaresJpeg)) {
    std::fprintf(stderr, "makesamples: the pictures of %s/html/images.html could not be written\n", dir.c_str());
    return false;
  }
  return WritePage(dir, "images.html", "Pictures from the harbour", R"(<body>
<p><b>Pictures from the harbour</b></p>
<p>The flags on the quay:</p>
<p><img src="images-flags.gif" alt="Flags on the quay &amp; the pier" width="64" height="32" border="2"></p>
<p><img src="images-squares.jpg" alt="The market square" align="right">The squares of the market, in grey, on the right.</p>
<p>Our logo, from the web site: <img src="http://www.example.com/images/logo.gif" alt="Harbour festival logo" width="120" height="40"></p>
<p>See you there!</p>
</body>
)");
}

bool SamplePages(const std::string& dir) {
  bool ok = true;
  for (auto* page : {&ReplyPage, &BlocksPage, &TablesPage, &LinksPage, &ImagesPage}) ok = page(dir) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makesamples OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const char* kDatabase = "samples/mail.nsf";
  if (plat::DbCreate(kDatabase, "Samples") != plat::kOK) return 1;
  plat::DbHandle db = 0;
  if (plat::DbOpen(kDatabase, &db) != plat::kOK) return 1;
  bool ok = true;
  {
    LSXLsiSession session;
    for (auto* sample : {&Letter, &Fonts, &Lists, &International, &Tables, &Layout, &Editor, &Forward, &Pictures,
                         &Controls, &Edited, &TextImport, &Gallery, &Appended, &Matched, &Links, &Navigation, &Pasted})
      ok = sample(&session, db, dir) && ok;
  }
  plat::DbClose(db);
  // The sample pages, beside the pages written by hand in samples/html.
  std::error_code made;
  std::filesystem::create_directories(dir + "/html", made);
  ok = !made && SamplePages(dir) && ok;
  if (!ok) {
    std::fprintf(stderr, "makesamples: a sample could not be written to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
