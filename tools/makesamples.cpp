// makesamples: writes the sample messages of samples/ as .CD files.
//
//   makesamples OUTDIR
//
// Each message is built the way the engine builds rich text: an item is connected to the "Body" of a
// note of an in-memory mail database, its faces are added to the note's "$Fonts", and every record (paragraph
// definitions and references, paragraph breaks, text runs) goes through the record appender, whose
// output list the item commits. The item is then written with WriteItemAsCDFile. The output depends
// on nothing but this file, so running it again gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/cdfile.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/outputstream.h"
#include "store/recordlist.h"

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

// A paragraph format: the fields of a paragraph definition the samples set.
struct Format {
  uint16_t Justify = kJustifyLeft;
  uint16_t LeftMargin = 1440;
  uint16_t FirstLine = 1440;
  uint16_t Flags = 0;
  uint16_t SpaceAfter = 0;
};

// One message under construction: its note, its "Body" item and the appender's stream into it.
class Message {
 public:
  Message(LSXLsiSession* session, plat::DbHandle db) {
    item_ = new TavloRTItem(session);
    stream_ = std::make_unique<OutputStream_Info>();
    stream_->Session = session;
    stream_->Item = item_;
    Check(plat::NoteCreate(db, &note_), "creating the note");
    // An empty rich-text item to connect to; the commit replaces it by the records appended.
    Check(plat::ItemAppend(note_, 0, "Body", plat::kTypeRichText, nullptr, 0), "creating the Body item");
    Check(item_->ConnectBackend(note_, "Body", 0), "connecting to the Body item");
    Check(OpenOutputSegment(stream_.get()), "opening the output");
  }
  ~Message() {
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
    def.Flags2 = kPAB2LeftOffset | kPAB2FirstOffset | kPAB2RightPercent | kPAB2KeepRight;
    def.LeftMarginOffset = format.LeftMargin;
    def.FirstLineLeftMarginOffset = format.FirstLine;
    def.RightMarginPercent = 100;
    uint8_t record[kPABDefinitionMaxSize];
    Check(WritePABDefinition(def, record, sizeof record), "writing a paragraph definition");
    Append(record, kSigPABDefinition, def.Length);
  }

  // A paragraph break and the reference to the paragraph's definition.
  Message& Paragraph(uint16_t id) {
    const uint8_t paragraph[2] = {static_cast<uint8_t>(kSigParagraph), 2};
    Append(paragraph, kSigParagraph, sizeof paragraph);
    uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4};
    plat::PutU16(reference + 2, id);
    Append(reference, kSigPABReference, sizeof reference);
    return *this;
  }

  // A text run; the text is UTF-8 here and LMBCS in the record.
  Message& Text(std::string_view utf8, const Font& font) {
    const std::string text = Lmbcs(utf8);
    const uint8_t fontTemplate[8] = {0, 0, 0, 0, font.Face, font.Attributes, font.Color, font.Size};
    if (ok_)
      Check(AppendTextRecord(text.data(), static_cast<int>(text.size()), fontTemplate, stream_.get()),
            "appending a text run");
    return *this;
  }

  // Commits the appended records as the item and writes the item as a .CD file.
  bool Write(const std::string& path) {
    if (ok_) Check(CloseOutputSegment(stream_.get()), "closing the output");
    if (ok_) {
      RTItemState* state = item_->State;
      state->CachedRecords = state->OutputList;
      state->OutputList = nullptr;
      Check(item_->Commit(), "committing the records");
    }
    if (ok_) Check(WriteItemAsCDFile(item_, path.c_str()), "writing the file");
    if (!ok_)
      std::fprintf(stderr, "makesamples: %s: %s failed with status %u\n", path.c_str(), failedStep_, failedStatus_);
    return ok_;
  }

 private:
  void Append(const uint8_t* record, CDRecordSignature signature, uint32_t length) {
    if (ok_) Check(AppendCDRecord(record, signature, length, stream_.get()), "appending a record");
  }
  // Keeps the first failure: the steps after it are skipped.
  void Check(RTStatus status, const char* step) {
    if (!ok_ || status == kRTOk) return;
    ok_ = false;
    failedStep_ = step;
    failedStatus_ = status;
  }

  plat::NoteHandle note_ = 0;
  TavloRTItem* item_ = nullptr;
  std::unique_ptr<OutputStream_Info> stream_;
  bool ok_ = true;
  const char* failedStep_ = "";
  RTStatus failedStatus_ = 0;
};

const Font kBody{1, 0, kColorBlack, 10};

constexpr uint16_t kNormal = 1, kHeading = 2, kBullet = 3, kBullet2 = 4, kNumbered = 5, kRight = 6;

void Definitions(Message& m) {
  m.Definition(kNormal, {kJustifyLeft, 1440, 1440, 0, 0});
  m.Definition(kHeading, {kJustifyCenter, 1440, 1440, 0, 240});
  m.Definition(kBullet, {kJustifyLeft, 1800, 1800, kPABBulletList, 0});
  m.Definition(kBullet2, {kJustifyLeft, 2160, 2160, kPABBulletList, 0});
  m.Definition(kNumbered, {kJustifyLeft, 1800, 1800, kPABNumberedList, 0});
  m.Definition(kRight, {kJustifyRight, 1440, 1440, 0, 0});
}

// A short letter: a heading, paragraphs in several fonts, a bullet list and non-ASCII text.
bool Letter(LSXLsiSession* session, plat::DbHandle db, const std::string& dir) {
  Message m(session, db);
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
  return m.Write(dir + "/letter.cd");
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
    for (auto* sample : {&Letter, &Fonts, &Lists, &International}) ok = sample(&session, db, dir) && ok;
  }
  plat::DbClose(db);
  if (!ok) {
    std::fprintf(stderr, "makesamples: a sample could not be written to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
