// Fixture kit for CD records: rich text built byte for byte from a readable description, and put into
// a note as one or several rich-text instances.
//
//   Records r;
//   r.PabDef(1).PabRef(1).Text("Hello").Par().TableBegin().Cell(0, 0).Text("A").TableEnd();
//   AddRichTextInstances(note, "Body", r);          // split as the write-back splits
//
// The editor writes each paragraph definition right after the paragraph record that first uses it:
//   r.Par().PabDef(PabSpec{.Id = 2, .Justify = 3}).PabRef(2).Text("Title");
//
// Every record starts at an even offset: a record of odd length is followed by one zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/notesdb.h"

namespace testsupport {

// The four bytes of a font id: face, attributes, colour index, point size.
struct FontId {
  uint8_t Face = 1;
  uint8_t Attributes = 0;
  uint8_t Color = 0;
  uint8_t Size = 10;
};

// A paragraph definition as the editor writes it. The editor's definitions carry the newer margin
// words (LeftOffset ... RightOffset, 82 bytes) with the second flag word saying which of them hold,
// e.g. 0x0054 (left, first-line and right offsets), 0x0754 (and kept margins) or 0x0700; Short writes
// the older 70-byte definition without them.
struct PabSpec {
  uint16_t Id = 1;
  uint16_t Justify = 0;      // 0 left, 1 right, 2 justify, 3 centre
  uint16_t Flags = 0;        // 0x0400 bullet list, 0x1000 numbered list, hide bits
  uint16_t Flags2 = 0x0054;
  uint16_t LeftMargin = 1440;
  uint16_t RightMargin = 0;  // 0: the page's
  uint16_t FirstLine = 1440;
  uint16_t LeftOffset = 0;
  uint16_t FirstOffset = 0;
  uint16_t RightOffset = 0;
  bool Short = false;
};

// A table cell as the editor writes it. A merged cell keeps its content and spans in its last grid
// position; the other positions of the merged area are cells flagged as covered (0x04 by a column
// span, 0x08 by a row span).
struct CellSpec {
  uint8_t Row = 0;
  uint8_t Column = 0;
  uint16_t Left = 360;          // margins in twips from the table's left edge
  uint16_t Right = 1800;
  uint8_t Border = 0;           // two bits a side: left, right, top, bottom from bit 0
  uint8_t Flags = 0;            // 0x02 widths in BorderWord, 0x04/0x08 covered, 0x20 middle, 0x80 bottom
  uint16_t BorderWord = 0;      // four bits a side: left, right, top, bottom from bit 0
  uint8_t RowSpan = 1;
  uint8_t ColumnSpan = 1;
  uint16_t Background = 0;      // palette index
  bool Layout = false;
};

// The pre-table record of a table.
struct PreTableSpec {
  uint32_t Flags = 0;           // 0x0001, 0x0040 fit to window
  uint32_t Sizing1 = 0;         // bit n: column n has a fixed width
  uint32_t Sizing2 = 0;         // bit n: column 32 + n
  uint8_t Viewer = 0;           // 4 tabbed, 8 accordion
  uint32_t Color1 = 0;          // style colours: red in the low byte
  uint32_t Color2 = 0;
  uint16_t InnerFlags = 0;      // 0x0001: the inner border colour holds red, green and blue
  uint8_t InnerRGB[3] = {0, 0, 0};
};

// A border record (CDBORDERINFO).
struct BorderSpec {
  uint16_t Style = 1;
  uint16_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  uint16_t Flags = 0;           // 0x0001 drop shadow
  uint16_t InnerTop = 0, InnerLeft = 0, InnerBottom = 0, InnerRight = 0;
  uint16_t OuterTop = 0, OuterLeft = 0, OuterBottom = 0, OuterRight = 0;
  uint16_t ColorFlags = 0;      // 0x0001: red, green and blue hold
  uint8_t Red = 0, Green = 0, Blue = 0;
};

// The six texts of an HTML-attributes record.
struct HtmlAttributesSpec {
  std::string_view Id = {}, Class = {}, Style = {}, Title = {}, Other = {}, Name = {};
};

class Records {
 public:
  // Header forms, chosen explicitly; payload is what follows the header.
  Records& Byte(uint8_t signature, std::initializer_list<uint8_t> payload = {});
  Records& Byte(uint8_t signature, const std::vector<uint8_t>& payload);
  Records& Word(uint16_t signature, const std::vector<uint8_t>& payload);
  Records& Long(uint16_t signature, const std::vector<uint8_t>& payload);
  // A record of any kind in the form its signature says: 0xFFxx word form, else byte form (long
  // form when it would not fit a byte-form length).
  Records& Record(uint16_t signature, const std::vector<uint8_t>& payload = {});
  // Bytes as given, no header and no padding (for malformed input).
  Records& Raw(const std::vector<uint8_t>& bytes);

  Records& Text(std::string_view text, FontId font = {});           // 0xFF85
  Records& Par();                                                   // 0x0081, 2 bytes
  Records& PabRef(uint16_t id);                                     // 0x0083, 4 bytes
  Records& PabDef(uint16_t id, uint16_t leftMargin = 1440);         // 0xFF82, 82 bytes
  Records& PabDef(const PabSpec& spec);                             // 0xFF82, 82 or 70 bytes
  Records& PreTable();                                              // 0xFFFB
  Records& TableBegin(uint16_t interCellSpace = 0, bool layout = false);  // 0x00A3 / 0x00CF, 14 bytes
  Records& Cell(uint8_t row, uint8_t column, bool layout = false);  // 0x00A4 / 0x00D0, 18 bytes
  Records& TableEnd(bool layout = false);                           // 0x00A5 / 0x00D1, 6 bytes
  // A whole table: begin, rows x columns cells each holding "r,c" as text, end.
  Records& Table(uint8_t rows, uint8_t columns);
  Records& Begin(uint16_t wrapped);                                 // 0x00DD, 6 bytes
  Records& End(uint16_t wrapped);                                   // 0x00DE, 6 bytes
  Records& Cell(const CellSpec& spec);                              // 0x00A4 / 0x00D0, 18 bytes
  Records& TableBegin(uint16_t flags, uint16_t spacingH, uint16_t spacingV, bool layout = false);
  Records& PreTable(const PreTableSpec& spec);                      // 0xFFFB, 44 bytes
  Records& Border(const BorderSpec& spec);                          // 0xFFFC, 58 bytes
  Records& HtmlAttributes(const HtmlAttributesSpec& spec, bool cell = false);  // 0xFF7A / 0xFF7B
  Records& TableLabel(std::string_view text, uint16_t flags = 0x0002);  // 0xFFE3, 140 bytes
  Records& CellColor(uint8_t red, uint8_t green, uint8_t blue);    // 0x00D3
  Records& Color(uint8_t red, uint8_t green, uint8_t blue);        // 0x00D2, an RGB colour value
  // A data-flags record (0x0057 for cells, 0x0062) of an element type with flag double words.
  Records& DataFlags(uint16_t signature, uint16_t elementType, std::initializer_list<uint32_t> flags);
  // A cell's background image: a resource record (0xFF78) naming a shared image, or its formula.
  Records& CellImage(std::string_view name, bool formula = false);
  Records& CellBackground(uint8_t repeat);                          // 0xFFEE
  Records& HRule(uint32_t flags, uint16_t width, uint16_t height, uint16_t color);  // 0xFFC9
  Records& Anchor(std::string_view name);                           // 0xFFCB
  Records& Field(uint16_t type, std::string_view name);             // 0xFF8A
  Records& SectionBar(uint32_t flags, FontId font, std::string_view caption);  // 0xFFAC
  Records& PassthruBegin();                                         // 0xFFCC
  Records& PassthruEnd();                                           // 0xFFCD
  Records& Graphic();                                               // 0x0099, long form, 28 bytes
  Records& BitmapHeader();                                          // 0x0095, long form, 38 bytes

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }
  size_t Count() const { return spans_.size(); }
  // Offset and stored (padded) length of the n-th record.
  size_t OffsetOf(size_t n) const { return spans_[n].Offset; }
  size_t PaddedLengthOf(size_t n) const { return spans_[n].Length; }
  // The n-th record's bytes without its padding.
  std::vector<uint8_t> RecordBytes(size_t n) const;
  // Rich-text item values (data-type word 1 first), split the way the write-back splits: a new
  // value whenever the next record would take the current one past fillLimit bytes.
  std::vector<std::vector<uint8_t>> Instances(size_t fillLimit = 49022) const;

 private:
  struct Span {
    size_t Offset;
    size_t Length;
    size_t Unpadded;
  };
  Records& Add(const std::vector<uint8_t>& record);
  std::vector<uint8_t> bytes_;
  std::vector<Span> spans_;
};

// Appends the records to the note as rich-text instances of the item, split as Records::Instances.
plat::Status AddRichTextInstances(plat::NoteHandle note, std::string_view name, const Records& records,
                                  size_t fillLimit = 49022);
// Appends exactly one instance holding all the records.
plat::Status AddRichTextInstance(plat::NoteHandle note, std::string_view name, const Records& records);
// Every instance value of the item, in order.
std::vector<std::vector<uint8_t>> InstanceValues(plat::NoteHandle note, std::string_view name);

// A record of a stored value: its signature (the low byte alone for a one-byte header) and the whole
// record, header included.
struct StoredRecord {
  uint16_t Signature;
  std::vector<uint8_t> Bytes;
};
// The records of the instance values, in order, read in their three header forms (each value starts
// with its data-type word). A record that runs past its value ends that value's reading with a record
// of signature 0xFFFF and no bytes, so that a damaged value shows in what a test reads.
std::vector<StoredRecord> ParseStoredRecords(const std::vector<std::vector<uint8_t>>& values);
// The records of every instance of the item.
std::vector<StoredRecord> StoredRecords(plat::NoteHandle note, std::string_view name);

}  // namespace testsupport
