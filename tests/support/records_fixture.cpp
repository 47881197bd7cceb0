/*
 * Builds byte images of CD records, stores them in a note and reads them back. A typical builder
 * makes a zero-filled buffer with its header, fills in fields at fixed offsets and passes it to
 * Add, which appends it to bytes_ and notes its place in spans_; Raw does both itself so that its
 * bytes stay unpadded. RecordBytes and Instances use spans_ to cut the single buffer at record
 * boundaries. AddRichTextInstances stores those cuts, while InstanceValues and ParseStoredRecords
 * go the other way, from item values to separate records.
 */
#include "support/records_fixture.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/bytes.h"
#include "support/notes_fixture.h"

namespace testsupport {
namespace {

// There is no bounds check, so at + 2 must not exceed the size of v; the builders size a record
// before they fill it.
void PutWord(std::vector<uint8_t>& v, size_t at, uint16_t value) { plat::PutU16(v.data() + at, value); }

// A record of `length` bytes with its word-form header written; the rest zero.
std::vector<uint8_t> WordRecord(uint16_t signature, size_t length) {
  std::vector<uint8_t> r(length, 0);
  PutWord(r, 0, signature);
  // The length counts the four header bytes too and has to fit 16 bits, so a word-form record can
  // be at most 65535 bytes long.
  PutWord(r, 2, static_cast<uint16_t>(length));
  return r;
}

// A byte-form record of `length` bytes; the rest zero.
std::vector<uint8_t> ByteRecord(uint8_t signature, size_t length) {
  std::vector<uint8_t> r(length, 0);
  r[0] = signature;
  // ParseStoredRecords looks at this same byte to tell the header forms apart: 0xFF means word
  // form and 0x00 long form. A byte-form length must therefore lie between 2 and 0xFE.
  r[1] = static_cast<uint8_t>(length);
  return r;
}

// A long-form record of `length` bytes; the rest zero.
std::vector<uint8_t> LongRecord(uint16_t signature, size_t length) {
  std::vector<uint8_t> r(length, 0);
  PutWord(r, 0, signature);
  // The length is 32 bits wide and starts at offset 2, which makes this header six bytes. A reader
  // recognises the form by the zero high byte of the signature, so the signature must be below
  // 0x100.
  plat::PutU32(r.data() + 2, static_cast<uint32_t>(length));
  return r;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

}  // namespace

// Padding goes after the record and is not counted in the record's own length field; the span
// keeps both sizes. A 7-byte record added at offset 10 gets the span {10, 8, 7}, and the next
// record starts at 18.
Records& Records::Add(const std::vector<uint8_t>& record) {
  const size_t offset = bytes_.size();
  Append(bytes_, record);
  if (record.size() & 1u) bytes_.push_back(0);
  spans_.push_back({offset, bytes_.size() - offset, record.size()});
  return *this;
}

Records& Records::Byte(uint8_t signature, std::initializer_list<uint8_t> payload) {
  // Making a vector selects the other overload; passing the list on unchanged would call this one
  // again without end.
  return Byte(signature, std::vector<uint8_t>(payload));
}

Records& Records::Byte(uint8_t signature, const std::vector<uint8_t>& payload) {
  // Two bytes of header leave room for at most 252 bytes of payload before the length passes 0xFE.
  std::vector<uint8_t> r = ByteRecord(signature, 2 + payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 2);
  return Add(r);
}

Records& Records::Word(uint16_t signature, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = WordRecord(signature, 4 + payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 4);
  return Add(r);
}

Records& Records::Long(uint16_t signature, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = LongRecord(signature, 6 + payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 6);
  return Add(r);
}

Records& Records::Record(uint16_t signature, const std::vector<uint8_t>& payload) {
  if (signature >= 0xFF00) return Word(signature, payload);
  // A payload of 252 bytes gives a length of 0xFE and still takes the byte form. One of 253 would
  // give 0xFF, the mark of the word form, so it goes to the long form instead.
  if (payload.size() + 2 <= 0xFE) return Byte(static_cast<uint8_t>(signature), payload);
  return Long(signature, payload);
}

// The whole block becomes one span even if it holds several records, so Count and Instances treat
// it as a unit. An odd number of bytes puts the records added after it at odd offsets.
Records& Records::Raw(const std::vector<uint8_t>& bytes) {
  const size_t offset = bytes_.size();
  Append(bytes_, bytes);
  spans_.push_back({offset, bytes.size(), bytes.size()});
  return *this;
}

Records& Records::Text(std::string_view text, FontId font) {
  // The text has no terminator or length of its own: it is whatever follows the first 8 bytes.
  // "Hello" makes a 13-byte record, which Add pads to 14.
  std::vector<uint8_t> r = WordRecord(0xFF85, 8 + text.size());
  r[4] = font.Face;
  r[5] = font.Attributes;
  r[6] = font.Color;
  r[7] = font.Size;
  std::copy(text.begin(), text.end(), r.begin() + 8);
  return Add(r);
}

Records& Records::Par() { return Add(ByteRecord(0x81, 2)); }

Records& Records::PabRef(uint16_t id) {
  std::vector<uint8_t> r = ByteRecord(0x83, 4);
  PutWord(r, 2, id);
  return Add(r);
}

Records& Records::PabDef(uint16_t id, uint16_t leftMargin) {
  std::vector<uint8_t> r = WordRecord(0xFF82, 82);
  PutWord(r, 4, id);
  PutWord(r, 14, leftMargin);
  // This is the first-line position, as the PabSpec overload shows; making it equal to the left
  // margin gives a paragraph without indent.
  PutWord(r, 18, leftMargin);
  PutWord(r, 22, 720);     // first tab
  PutWord(r, 62, 0x0100);  // flags
  PutWord(r, 68, 0x0494);  // second flags
  // These fill offsets 70 to 80. 1440 lands at 70 and 74, where the PabSpec overload puts its left
  // and first-line offsets, and 100 takes the last word of the record. They are constants and do
  // not follow leftMargin.
  const uint16_t words[6] = {1440, 0, 1440, 0, 0, 100};
  for (size_t i = 0; i < 6; ++i) PutWord(r, 70 + 2 * i, words[i]);
  return Add(r);
}

Records& Records::PabDef(const PabSpec& spec) {
  std::vector<uint8_t> r = WordRecord(0xFF82, spec.Short ? 70 : 82);
  PutWord(r, 4, spec.Id);
  PutWord(r, 6, spec.Justify);
  PutWord(r, 14, spec.LeftMargin);
  PutWord(r, 16, spec.RightMargin);
  PutWord(r, 18, spec.FirstLine);
  PutWord(r, 22, 720);  // first tab
  PutWord(r, 62, spec.Flags);
  // The short buffer ends at offset 70, so the later writes would run past it. The word at 68
  // would still fit but stays zero, which means Flags2 has no effect on a short definition.
  if (spec.Short) return Add(r);
  PutWord(r, 68, spec.Flags2);
  PutWord(r, 70, spec.LeftOffset);
  PutWord(r, 74, spec.FirstOffset);
  PutWord(r, 78, spec.RightOffset);
  return Add(r);
}

Records& Records::PreTable() { return Add(WordRecord(0xFFFB, 44)); }

Records& Records::TableBegin(uint16_t interCellSpace, bool layout) {
  std::vector<uint8_t> r = ByteRecord(layout ? 0xCF : 0xA3, 14);
  PutWord(r, 8, interCellSpace);
  return Add(r);
}

Records& Records::Cell(uint8_t row, uint8_t column, bool layout) {
  std::vector<uint8_t> r = ByteRecord(layout ? 0xD0 : 0xA4, 18);
  r[2] = row;
  r[3] = column;
  PutWord(r, 4, 360);   // left margin
  PutWord(r, 6, 1800);  // right margin
  // The row span at offset 14 stays zero here, whereas the CellSpec overload writes its default of
  // 1 there.
  r[15] = 1;            // column span
  return Add(r);
}

Records& Records::TableEnd(bool layout) { return Add(ByteRecord(layout ? 0xD1 : 0xA5, 6)); }

// Cells go out row by row, two records each. Table(2, 1) adds six records: begin, cell, "0,0",
// cell, "1,0", end. With zero rows or columns only begin and end remain.
Records& Records::Table(uint8_t rows, uint8_t columns) {
  TableBegin();
  for (uint8_t row = 0; row < rows; ++row) {
    for (uint8_t column = 0; column < columns; ++column) {
      Cell(row, column);
      Text(std::to_string(row) + "," + std::to_string(column));
    }
  }
  return TableEnd();
}

Records& Records::Cell(const CellSpec& spec) {
  std::vector<uint8_t> r = ByteRecord(spec.Layout ? 0xD0 : 0xA4, 18);
  r[2] = spec.Row;
  r[3] = spec.Column;
  PutWord(r, 4, spec.Left);
  PutWord(r, 6, spec.Right);
  r[10] = spec.Border;
  r[11] = spec.Flags;
  PutWord(r, 12, spec.BorderWord);
  r[14] = spec.RowSpan;
  r[15] = spec.ColumnSpan;
  PutWord(r, 16, spec.Background);
  return Add(r);
}

// The first argument is the flags word here but the cell spacing in the shorter overload. A call
// needs at least three arguments to reach this one.
Records& Records::TableBegin(uint16_t flags, uint16_t spacingH, uint16_t spacingV, bool layout) {
  std::vector<uint8_t> r = ByteRecord(layout ? 0xCF : 0xA3, 14);
  PutWord(r, 8, spacingH);
  PutWord(r, 10, spacingV);
  PutWord(r, 12, flags);
  return Add(r);
}

Records& Records::PreTable(const PreTableSpec& spec) {
  std::vector<uint8_t> r = WordRecord(0xFFFB, 44);
  plat::PutU32(r.data() + 4, spec.Flags);
  plat::PutU32(r.data() + 10, spec.Sizing1);
  plat::PutU32(r.data() + 14, spec.Sizing2);
  r[18] = spec.Viewer;
  plat::PutU32(r.data() + 24, spec.Color1);
  plat::PutU32(r.data() + 28, spec.Color2);
  PutWord(r, 32, spec.InnerFlags);
  std::copy(spec.InnerRGB, spec.InnerRGB + 3, r.begin() + 34);
  return Add(r);
}

Records& Records::Border(const BorderSpec& b) {
  std::vector<uint8_t> r = WordRecord(0xFFFC, 58);
  PutWord(r, 8, b.Style);
  PutWord(r, 10, b.Top);
  PutWord(r, 12, b.Left);
  PutWord(r, 14, b.Bottom);
  PutWord(r, 16, b.Right);
  PutWord(r, 22, b.Flags);
  PutWord(r, 26, b.InnerTop);
  PutWord(r, 28, b.InnerLeft);
  PutWord(r, 30, b.InnerBottom);
  PutWord(r, 32, b.InnerRight);
  PutWord(r, 34, b.OuterTop);
  PutWord(r, 36, b.OuterLeft);
  PutWord(r, 38, b.OuterBottom);
  PutWord(r, 40, b.OuterRight);
  PutWord(r, 42, b.ColorFlags);
  r[44] = b.Red;
  r[45] = b.Green;
  r[46] = b.Blue;
  return Add(r);
}

Records& Records::HtmlAttributes(const HtmlAttributesSpec& spec, bool cell) {
  // The order of this array decides both which length slot a text gets and where its characters
  // stand, so it has to match the record layout.
  const std::string_view texts[] = {spec.Id, spec.Class, spec.Style, spec.Title, spec.Other, spec.Name};
  size_t length = 26;
  for (std::string_view t : texts) length += t.size();
  std::vector<uint8_t> r = WordRecord(cell ? 0xFF7B : 0xFF7A, length);
  // The texts follow the 26 fixed bytes back to back, with no separators, so a reader finds each
  // one by adding up the lengths before it. Id "a" and Class "bc" give a 29-byte record with
  // lengths 1 and 2 at offsets 4 and 6, "a" at 26 and "bc" at 27.
  size_t at = 26;
  for (size_t i = 0; i < 6; ++i) {
    PutWord(r, 4 + 2 * i, static_cast<uint16_t>(texts[i].size()));
    std::copy(texts[i].begin(), texts[i].end(), r.begin() + static_cast<std::ptrdiff_t>(at));
    at += texts[i].size();
  }
  return Add(r);
}

Records& Records::TableLabel(std::string_view text, uint16_t flags) {
  std::vector<uint8_t> r = WordRecord(0xFFE3, 140);
  // Longer text is cut to 127 bytes. These end at offset 130 at the latest, so a zero byte always
  // follows the text.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 127), r.begin() + 4);
  PutWord(r, 138, flags);
  return Add(r);
}

Records& Records::CellColor(uint8_t red, uint8_t green, uint8_t blue) {
  return Byte(0xD3, {0, 0, red, green, blue, 0});
}

Records& Records::Color(uint8_t red, uint8_t green, uint8_t blue) { return Byte(0xD2, {1, 0, red, green, blue, 0}); }

Records& Records::DataFlags(uint16_t signature, uint16_t elementType, std::initializer_list<uint32_t> flags) {
  // Offsets here count from the end of the header, because Record adds the header later and picks
  // its form. With a signature below 0x100, up to 61 flags (8 + 4 * 61 = 252 bytes) fit the byte
  // form, and 62 switch to the long form.
  std::vector<uint8_t> payload(8 + 4 * flags.size(), 0);
  plat::PutU16(payload.data(), static_cast<uint16_t>(flags.size()));
  plat::PutU16(payload.data() + 2, elementType);
  size_t at = 8;
  for (uint32_t f : flags) {
    plat::PutU32(payload.data() + at, f);
    at += 4;
  }
  return Record(signature, payload);
}

Records& Records::CellImage(std::string_view name, bool formula) {
  std::vector<uint8_t> r = WordRecord(0xFF78, 34 + name.size());
  // A formula takes the same place as an image name, and this double word alone tells the two
  // apart.
  plat::PutU32(r.data() + 4, formula ? 1 : 0);
  PutWord(r, 8, 3);    // a named element
  PutWord(r, 10, 19);  // a shared image
  PutWord(r, 12, static_cast<uint16_t>(name.size()));
  std::copy(name.begin(), name.end(), r.begin() + 34);
  return Add(r);
}

Records& Records::CellBackground(uint8_t repeat) {
  std::vector<uint8_t> r = WordRecord(0xFFEE, 10);
  r[4] = repeat;
  return Add(r);
}

Records& Records::HRule(uint32_t flags, uint16_t width, uint16_t height, uint16_t color) {
  std::vector<uint8_t> r = WordRecord(0xFFC9, 24);
  plat::PutU32(r.data() + 4, flags);
  PutWord(r, 8, width);
  PutWord(r, 10, height);
  PutWord(r, 12, color);
  return Add(r);
}

Records& Records::Anchor(std::string_view name) {
  std::vector<uint8_t> r = WordRecord(0xFFCB, 10 + name.size());
  PutWord(r, 4, static_cast<uint16_t>(name.size()));
  std::copy(name.begin(), name.end(), r.begin() + 10);
  return Add(r);
}

Records& Records::Field(uint16_t type, std::string_view name) {
  std::vector<uint8_t> r = WordRecord(0xFF8A, 36 + name.size());
  PutWord(r, 6, type);
  // The name's length is stored at offset 30, but the name itself starts only at 36, after the
  // fixed part.
  PutWord(r, 30, static_cast<uint16_t>(name.size()));
  std::copy(name.begin(), name.end(), r.begin() + 36);
  return Add(r);
}

Records& Records::SectionBar(uint32_t flags, FontId font, std::string_view caption) {
  // The caption ends with a terminating zero byte.
  std::vector<uint8_t> r = WordRecord(0xFFAC, 14 + caption.size() + 1);
  plat::PutU32(r.data() + 4, flags);
  r[8] = font.Face;
  r[9] = font.Attributes;
  r[10] = font.Color;
  r[11] = font.Size;
  // The copy stops one byte before the end, which leaves the terminator from the zero fill. The
  // caption "Hi" gives 17 bytes, and Add then pads the record to 18.
  std::copy(caption.begin(), caption.end(), r.begin() + 14);
  return Add(r);
}

Records& Records::PassthruBegin() { return Add(WordRecord(0xFFCC, 12)); }

Records& Records::PassthruEnd() { return Add(WordRecord(0xFFCD, 12)); }

Records& Records::Begin(uint16_t wrapped) {
  std::vector<uint8_t> r = ByteRecord(0xDD, 6);
  PutWord(r, 4, wrapped);
  return Add(r);
}

Records& Records::End(uint16_t wrapped) {
  std::vector<uint8_t> r = ByteRecord(0xDE, 6);
  PutWord(r, 4, wrapped);
  return Add(r);
}

// The long form is asked for directly, since Record would choose the byte form for a record of 28
// bytes.
Records& Records::Graphic() { return Add(LongRecord(0x0099, 28)); }

Records& Records::BitmapHeader() { return Add(LongRecord(0x0095, 38)); }

std::vector<uint8_t> Records::RecordBytes(size_t n) const {
  // n counts from zero. An n past the last record throws here, while OffsetOf and PaddedLengthOf
  // index without a check.
  const Span& s = spans_.at(n);
  return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(s.Offset),
                              bytes_.begin() + static_cast<std::ptrdiff_t>(s.Offset + s.Unpadded));
}

std::vector<std::vector<uint8_t>> Records::Instances(size_t fillLimit) const {
  std::vector<std::vector<uint8_t>> values;
  std::vector<uint8_t> current{1, 0};
  for (const Span& s : spans_) {
    // A size of 2 means only the data-type word is present, so a record larger than the limit gets
    // a value to itself and no empty value is produced. With a limit of 20 and 12 bytes held, a
    // 7-byte record makes 19 and fits, filling the value to 20 with its padding; a 9-byte record
    // makes 21 and starts a new value.
    if (current.size() > 2 && current.size() + s.Unpadded > fillLimit) {
      values.push_back(current);
      current.assign({1, 0});
    }
    current.insert(current.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(s.Offset),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(s.Offset + s.Length));
  }
  if (current.size() > 2) values.push_back(current);
  return values;
}

plat::Status AddRichTextInstances(plat::NoteHandle note, std::string_view name, const Records& records,
                                  size_t fillLimit) {
  for (const std::vector<uint8_t>& value : records.Instances(fillLimit)) {
    // Instances puts the data-type word first, but AddRichText is given records only, as in
    // AddRichTextInstance, so the two bytes are dropped.
    const plat::Status st = AddRichText(note, name, std::vector<uint8_t>(value.begin() + 2, value.end()));
    // The first failure ends the loop; instances added before it are not taken back here.
    if (st != plat::kOK) return st;
  }
  return plat::kOK;
}

plat::Status AddRichTextInstance(plat::NoteHandle note, std::string_view name, const Records& records) {
  return AddRichText(note, name, records.Bytes());
}

std::vector<std::vector<uint8_t>> InstanceValues(plat::NoteHandle note, std::string_view name) {
  std::vector<std::vector<uint8_t>> values;
  // A stored value always holds its data-type word, so an empty one means there are no more.
  for (int i = 0;; ++i) {
    std::vector<uint8_t> value = ItemValue(note, name, i);
    if (value.empty()) break;
    values.push_back(std::move(value));
  }
  return values;
}

std::vector<StoredRecord> ParseStoredRecords(const std::vector<std::vector<uint8_t>>& values) {
  std::vector<StoredRecord> out;
  for (const std::vector<uint8_t>& value : values) {
    size_t at = 2;  // the data-type word
    while (at + 2 <= value.size()) {
      // In byte form this second byte is the length; in the other two forms it is the signature's
      // high byte. The bytes 83 04 read as signature 0x83 with length 4, and 85 FF as signature
      // 0xFF85 with the length in the next word.
      const uint8_t high = value[at + 1];
      uint16_t signature = 0;
      uint32_t length = 0;
      if (high == 0xFF) {
        signature = plat::GetU16(value.data() + at);
        // A value that ends inside the header yields length 0, which the check below turns into
        // the 0xFFFF marker instead of reading past the end.
        length = at + 4 <= value.size() ? plat::GetU16(value.data() + at + 2) : 0;
      } else if (high == 0x00) {
        signature = plat::GetU16(value.data() + at);
        length = at + 6 <= value.size() ? plat::GetU32(value.data() + at + 2) : 0;
      } else {
        signature = value[at];
        length = high;
      }
      // Refusing lengths below 2 also keeps the loop moving, as a length of 0 would leave at where
      // it is. The break gives up this value only; the next one is still read.
      if (length < 2 || at + length > value.size()) {
        out.push_back({0xFFFF, {}});
        break;
      }
      out.push_back({signature, std::vector<uint8_t>(value.begin() + at, value.begin() + at + length)});
      // The padding byte is skipped without being checked. If it is missing at the end of a value,
      // at merely passes the end and the loop stops.
      at += length + (length & 1);
    }
  }
  return out;
}

std::vector<StoredRecord> StoredRecords(plat::NoteHandle note, std::string_view name) {
  return ParseStoredRecords(InstanceValues(note, name));
}

}  // namespace testsupport
