// What a reader of `tavlo html` pages and `tavlo mime` messages finds in them: every character of a
// title or caption, every table's borders and tab styles, every picture and attachment (beside the page
// or as a part of the message), links that do not nest, and renderings that go on past a formula.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "support/bitmap_fixture.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/validators.h"

namespace {

using testsupport::Records;

using Result = testsupport::CommandRun;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

// The lines of tests/tools/check_links.py on a message (--eml) or a page (--page).
std::vector<std::string> LinkLines(const std::string& mode, const std::string& path) {
  const Result run = RunCommand("python3 " + ShellQuoted(TAVLO_CHECK_LINKS) + " " + mode + " " + ShellQuoted(path));
  EXPECT_EQ(0, run.Exit) << run.Output;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < run.Output.size()) {
    const size_t end = run.Output.find('\n', at);
    lines.push_back(run.Output.substr(at, end - at));
    at = end == std::string::npos ? run.Output.size() : end + 1;
  }
  return lines;
}

// The lines that begin with the kind, without it.
std::vector<std::string> Of(const std::vector<std::string>& lines, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.rfind(kind + "\t", 0) == 0) out.push_back(line.substr(kind.size() + 1));
  return out;
}

// The links of a reading whose verdict is not one of those allowed.
std::vector<std::string> BadLinks(const std::vector<std::string>& lines, std::set<std::string> allowed) {
  std::vector<std::string> bad;
  for (const std::string& link : Of(lines, "link"))
    if (allowed.count(link.substr(link.rfind('\t') + 1)) == 0) bad.push_back(link);
  return bad;
}

// A graphic with its image header (type 1, a GIF) and one image segment of the bytes.
void AddGifPicture(Records& r, const std::string& bytes) {
  std::vector<uint8_t> header(22, 0);
  plat::PutU16(header.data(), 1);
  plat::PutU32(header.data() + 6, static_cast<uint32_t>(bytes.size()));
  plat::PutU32(header.data() + 10, 1);
  r.Graphic().Long(0x007D, header);
  std::vector<uint8_t> segment(4 + bytes.size() + (bytes.size() & 1), 0);
  plat::PutU16(segment.data(), static_cast<uint16_t>(bytes.size()));
  plat::PutU16(segment.data() + 2, static_cast<uint16_t>(bytes.size() + (bytes.size() & 1)));
  std::copy(bytes.begin(), bytes.end(), segment.begin() + 4);
  r.Long(0x007C, segment);
}

// A file-attachment hotspot (type 4) naming the attachment, its icon a GIF picture.
void AddFileHotspotWithIcon(Records& r, const std::string& name, const std::string& icon) {
  std::vector<uint8_t> data = {4, 0, 0, 0, 0, 0, 0, 0};
  const std::string names = name + std::string(1, '\0') + name + std::string(1, '\0');
  plat::PutU16(data.data() + 6, static_cast<uint16_t>(names.size()));
  data.insert(data.end(), names.begin(), names.end());
  r.Record(0xFFA9, data);
  AddGifPicture(r, icon);
  r.Record(0x00AA);
}

class OutgoingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-out-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override { if (!getenv("KEEP")) RunCommand("rm -rf " + ShellQuoted(dir_)); }

  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  // Writes the records as a .CD file of the folder.
  std::string CdFile(const std::string& name, const Records& r) const {
    std::string file("\x01\x00", 2);
    file.append(r.Bytes().begin(), r.Bytes().end());
    std::ofstream(In(name), std::ios::binary) << file;
    return In(name);
  }
  Result Tavlo(const std::vector<std::string>& args) const {
    std::string command = "cd " + ShellQuoted(dir_) + " && " + ShellQuoted(TAVLO_CLI);
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    Result run = RunCommand(command);
    // Every XHTML page a run writes is read by an XML parser.
    testsupport::ExpectWellFormedPage(run.Exit, testsupport::XhtmlOutputOf(args), dir_);
    return run;
  }
  static std::string Read(const std::string& path) { return testsupport::ReadFileBytes(path); }
  // Validator findings of a written page (none expected), or a skip where no validator is installed.
  static std::vector<std::string> Findings(const std::string& path, bool xhtml) {
    if (xhtml ? testsupport::HaveXhtmlValidator() : testsupport::HaveHtml401Validator())
      return testsupport::HtmlFindings(path, xhtml);
    EXPECT_FALSE(testsupport::ValidatorsRequired()) << "a validator is missing, and this run requires it";
    return {};
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------------------------
// Texts outside text runs

TEST_F(OutgoingTest, TitlesAndCaptionsKeepEveryLetter) {
  Records r;
  r.PabDef(1).PabRef(1).Text("body");
  // A section caption in code page 850 ("Café Größe") and one in LMBCS's Unicode group (Cyrillic).
  r.SectionBar(0, testsupport::FontId{}, "Caf\x82 Gr\x94\xe1" "e").PabRef(1).Text("one");
  r.SectionBar(0, testsupport::FontId{}, "\x14\x04\x10\x14\x04\x11\x7f").PabRef(1).Text("two");
  const std::string cd = CdFile("titles.cd", r);
  struct Case {
    const char* Options;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"Title='Café Größe' SectionIncludeTitle=Yes",
       {"<title>Caf&#233; Gr&#246;&#223;e</title>", "<h3>Caf&#233; Gr&#246;&#223;e</h3>", "<h3>&#1040;&#1041;&#65533;</h3>"}},
      {"Title='Привет'", {"<title>&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;</title>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    for (const bool xhtml : {false, true}) {
      const std::string out = In(xhtml ? "titles.xhtml" : "titles.html");
      std::vector<std::string> args = {"html", cd, "-o", out, "--options", c.Options};
      if (xhtml) args.push_back("--xhtml");
      const Result run = Tavlo(args);
      ASSERT_EQ(0, run.Exit) << run.Output;
      const std::string page = Read(out);
      for (const std::string& part : c.Expected) EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
      for (unsigned char ch : page) ASSERT_TRUE(ch < 0x80 && (ch >= 0x20 || ch == '\n' || ch == '\r' || ch == '\t')) << page;
      if (&c == &cases[0]) {
        EXPECT_EQ(std::vector<std::string>{}, Findings(out, xhtml));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tables

// Every tabbed table's tab list is styled by the head's style sheet: each list's id or class has a rule.
TEST_F(OutgoingTest, EveryTabbedTableIsStyled) {
  Records r;
  for (const char* day : {"Monday", "Friday", "Sunday"}) {
    r.PreTable(testsupport::PreTableSpec{.Viewer = 4}).TableBegin(0, 0, 0);
    r.Cell(testsupport::CellSpec{}).TableLabel(day).Text("Pottery");
    r.Cell(testsupport::CellSpec{.Row = 1}).TableLabel("Later").Text("Drawing").TableEnd();
    r.PabRef(1).Text("between");
  }
  const std::string cd = CdFile("tabbed.cd", r);
  const Result run = Tavlo({"html", cd, "-o", In("tabbed.html"), "--options", "TabbedTablesInCSS=Yes"});
  ASSERT_EQ(0, run.Exit) << run.Output;
  const std::string page = Read(In("tabbed.html"));
  std::string style;  // every style element of the page
  for (size_t at = page.find("<style"); at != std::string::npos; at = page.find("<style", at + 1))
    style += page.substr(at, page.find("</style>", at) - at);
  const std::regex list("<ul( id=\"([^\"]*)\")?( class=\"([^\"]*)\")?>");
  size_t lists = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), list); it != std::sregex_iterator(); ++it, ++lists) {
    const std::string id = (*it)[2], cls = (*it)[4];
    const bool styled = (!id.empty() && style.find("ul#" + id + " li") != std::string::npos &&
                         style.find("#" + id + " a") != std::string::npos) ||
                        (!cls.empty() && style.find("ul." + cls + " li") != std::string::npos &&
                         style.find("." + cls + " a") != std::string::npos);
    EXPECT_TRUE(styled) << it->str() << "\n" << style;
  }
  EXPECT_EQ(3u, lists) << page;
}

// ---------------------------------------------------------------------------------------------
// Pictures and attachments of a message

// A Notes bitmap pasted by the editor travels as a GIF part that the HTML names.
TEST_F(OutgoingTest, ANotesBitmapTravelsAsAPart) {
  Records r;
  r.PabDef(1).PabRef(1).Text("Our logo:");
  testsupport::AppendNotesBitmap(r, testsupport::NotesBitmap::Sample(12, 5));
  r.Text("after").Par();
  const std::string cd = CdFile("bitmap.cd", r);
  const Result run = Tavlo({"mime", cd, "-o", In("bitmap.eml")});
  ASSERT_EQ(0, run.Exit) << run.Output;
  const std::vector<std::string> lines = LinkLines("--eml", In("bitmap.eml"));
  EXPECT_EQ(std::vector<std::string>{}, Of(lines, "defect"));
  size_t gifs = 0;
  for (const std::string& part : Of(lines, "part")) gifs += part.rfind("image/gif\t", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, gifs) << ::testing::PrintToString(lines);
  EXPECT_EQ(1u, Of(lines, "link").size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"part"}));
}

// A photograph as the editor keeps it: 207 x 168 pixels of 27 colours in four segments, with flat
// areas, gradients and noise. The page shows it as a file beside it, the message as a GIF part.
TEST_F(OutgoingTest, AnEditorBitmapOfManyColoursIsAFileAndAPart) {
  testsupport::NotesBitmap photo;
  photo.Width = 207;
  photo.Height = 168;
  photo.LinesPerSegment = 42;
  for (uint8_t i = 0; i < 27; ++i)
    photo.Colors.push_back({static_cast<uint8_t>(i * 9), static_cast<uint8_t>(255 - i * 7), static_cast<uint8_t>(i * 3)});
  for (uint32_t y = 0; y < photo.Height; ++y)
    for (uint32_t x = 0; x < photo.Width; ++x)
      photo.Pixels.push_back(static_cast<uint8_t>(y < 20 ? 0 : x < 60 ? (x + y) / 8 % 27 : (x * 7 + y * 13) % 27));
  // Noise over the lower right, as a photograph has it: its GIF no longer fits one image segment.
  uint32_t seed = 12345;
  for (uint32_t y = 40; y < photo.Height; ++y)
    for (uint32_t x = 60; x < photo.Width; ++x) {
      seed = seed * 1103515245u + 12345u;
      photo.Pixels[y * photo.Width + x] = static_cast<uint8_t>((seed >> 16) % 27);
    }
  Records r;
  r.PabDef(1).PabRef(1).Text("The view from the office:");
  testsupport::AppendNotesBitmap(r, photo);
  r.Text("after").Par();
  const std::string cd = CdFile("photo.cd", r);

  const Result html = Tavlo({"html", cd, "-o", In("photo.html")});
  ASSERT_EQ(0, html.Exit) << html.Output;
  const std::vector<std::string> links = Of(LinkLines("--page", In("photo.html")), "link");
  ASSERT_EQ(1u, links.size()) << Read(In("photo.html"));
  EXPECT_EQ("src", links[0].substr(0, 3)) << links[0];
  EXPECT_EQ("file", links[0].substr(links[0].rfind('\t') + 1)) << links[0];
  const std::string gif = Read(In("photo_files/Body_0_96.gif"));
  EXPECT_EQ("GIF8", gif.substr(0, 4));

  const Result mime = Tavlo({"mime", cd, "-o", In("photo.eml")});
  ASSERT_EQ(0, mime.Exit) << mime.Output;
  const std::vector<std::string> lines = LinkLines("--eml", In("photo.eml"));
  size_t gifs = 0;
  for (const std::string& part : Of(lines, "part")) gifs += part.rfind("image/gif\t", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, gifs) << ::testing::PrintToString(lines);
  EXPECT_EQ(1u, Of(lines, "link").size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"part"}));

  // A pixel of a colour the table lacks: no picture can be made of it, and both commands say so.
  photo.Pixels[500] = 40;
  Records damaged;
  damaged.PabDef(1).PabRef(1).Text("The view:");
  testsupport::AppendNotesBitmap(damaged, photo);
  const std::string bad = CdFile("damaged.cd", damaged);
  const Result page = Tavlo({"html", bad, "-o", In("damaged.html")});
  ASSERT_EQ(0, page.Exit) << page.Output;
  EXPECT_NE(std::string::npos, page.Output.find("tavlo: warning: " + bad + ": ORVEL: ")) << page.Output;
  EXPECT_NE(std::string::npos, page.Output.find("A picture could not be written to " + In("damaged_files") + " ("))
      << page.Output;
  // The folder named is the one the user gets, not the hidden one the files were written into first.
  EXPECT_EQ(std::string::npos, page.Output.find(".tavlo-")) << page.Output;
  // The engine's lines are escaped as every other line: a control character of a path (or of a
  // document's text) never reaches the terminal.
  const Result escaped = Tavlo({"html", bad, "-o", In("dam\x1B]0;owned\aaged.html")});
  ASSERT_EQ(0, escaped.Exit) << escaped.Output;
  EXPECT_NE(std::string::npos, escaped.Output.find("A picture could not be written to " + In("dam\\x1B]0;owned\\x07aged_files")))
      << escaped.Output;
  EXPECT_EQ(std::string::npos, escaped.Output.find('\x1B')) << escaped.Output;
  EXPECT_EQ(std::string::npos, escaped.Output.find('\a')) << escaped.Output;
  const Result message = Tavlo({"mime", bad, "-o", In("damaged.eml")});
  ASSERT_EQ(0, message.Exit) << message.Output;
  EXPECT_NE(std::string::npos, message.Output.find("tavlo: warning: " + bad + ": ORVEL: ")) << message.Output;
}

// The GIF parts of a message, their bytes decoded from base64 by Python's own mail reader.
std::vector<std::vector<uint8_t>> GifParts(const std::string& eml) {
  const std::string script =
      "import email, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
      "for p in m.walk():\n"
      "    if p.get_content_type() == 'image/gif': print(p.get_payload(decode=True).hex())\n";
  const Result run = RunCommand("python3 -c " + ShellQuoted(script) + " " + ShellQuoted(eml));
  EXPECT_EQ(0, run.Exit) << run.Output;
  std::vector<std::vector<uint8_t>> parts;
  size_t at = 0;
  while (at < run.Output.size()) {
    const size_t end = std::min(run.Output.find('\n', at), run.Output.size());
    std::vector<uint8_t> bytes;
    for (size_t i = at; i + 1 < end; i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(run.Output.substr(i, 2), nullptr, 16)));
    parts.push_back(bytes);
    at = end + 1;
  }
  return parts;
}

// A bitmap as the editor writes it (pattern runs that start inside a line and cross its end, an odd
// width, lines unpadded) shows in the page as a GIF of its size beside it and travels in the message
// as a GIF part: both hold exactly its pixels.
TEST_F(OutgoingTest, AnEditorBitmapShowsPixelForPixel) {
  testsupport::NotesBitmap b;
  b.Width = 11;
  b.Height = 3;
  b.Pixels = {1, 2, 3, 1, 2, 3, 1, 2, 0, 0, 0, 3, 2, 1, 1, 2, 3, 1, 2, 3, 1, 2, 3, 3, 3, 3, 3, 0, 1, 2, 3, 0, 1};
  b.Colors = {{{255, 255, 255}}, {{200, 16, 32}}, {{0, 128, 64}}, {{10, 20, 250}}};
  b.Patterns = {{{0, 0, 0, 0, 0, 0, 0, 0}}, {{1, 2, 3, 1, 2, 3, 1, 2}}};
  b.LinesPerSegment = 3;
  std::vector<uint8_t> rgba;
  for (const uint8_t index : b.Pixels) {
    const testsupport::Rgb& c = b.Colors[index];
    rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
  }
  Records r;
  r.PabDef(1).PabRef(1).Text("The chart:");
  testsupport::AppendNotesBitmap(r, b);
  r.Text("after").Par();
  const std::string cd = CdFile("chart.cd", r);

  const Result html = Tavlo({"html", cd, "-o", In("chart.html")});
  ASSERT_EQ(0, html.Exit) << html.Output;
  EXPECT_EQ(std::string::npos, html.Output.find("ORVEL")) << html.Output;
  const std::vector<std::string> links = Of(LinkLines("--page", In("chart.html")), "link");
  ASSERT_EQ(1u, links.size()) << Read(In("chart.html"));
  // "src", the file's path beside the page, "file".
  const size_t pathAt = links[0].find('\t') + 1;
  const std::string path = links[0].substr(pathAt, links[0].rfind('\t') - pathAt);
  EXPECT_EQ("src", links[0].substr(0, pathAt - 1)) << links[0];
  EXPECT_EQ("file", links[0].substr(links[0].rfind('\t') + 1)) << links[0];
  EXPECT_EQ(0u, path.rfind("chart_files/", 0)) << path;
  EXPECT_EQ(".gif", path.substr(path.size() - 4)) << path;
  const std::string file = Read(In(path));
  const testsupport::DecodedGif page = testsupport::ReadGifWithPil(std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_EQ("GIF", page.Format) << page.Error;
  EXPECT_EQ(11, page.Width);
  EXPECT_EQ(3, page.Height);
  EXPECT_TRUE(page.Rgba == rgba);

  const Result mime = Tavlo({"mime", cd, "-o", In("chart.eml")});
  ASSERT_EQ(0, mime.Exit) << mime.Output;
  EXPECT_EQ(std::string::npos, mime.Output.find("ORVEL")) << mime.Output;
  const std::vector<std::vector<uint8_t>> parts = GifParts(In("chart.eml"));
  ASSERT_EQ(1u, parts.size());
  const testsupport::DecodedGif part = testsupport::ReadGifWithPil(parts[0]);
  ASSERT_EQ("GIF", part.Format) << part.Error;
  EXPECT_EQ(11, part.Width);
  EXPECT_EQ(3, part.Height);
  EXPECT_TRUE(part.Rgba == rgba);
  const std::vector<std::string> lines = LinkLines("--eml", In("chart.eml"));
  EXPECT_EQ(1u, Of(lines, "link").size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"part"}));
}

// ---------------------------------------------------------------------------------------------
// Formulas

// A popup whose text is a formula the evaluator cannot read (the body is the font table's place and the
// popup alone) renders, converts and routes; a message that stays in rich text says why in the log.
TEST_F(OutgoingTest, AFormulaThatCannotBeEvaluatedStopsNoConversion) {
  Records r;
  std::vector<uint8_t> popup = {1, 0, 0x10, 0, 0, 0, 9, 0};  // type popup, formula flag, data length
  for (char c : std::string("\x01\x02garbage")) popup.push_back(static_cast<uint8_t>(c));
  r.Begin(0xFFAD).Record(0xFFA9, popup).Text("hover").Byte(0xAA).End(0xFFAD);
  const std::string cd = CdFile("popup.cd", r);
  const Result html = Tavlo({"html", cd, "-o", In("popup.html"), "-v"});
  ASSERT_EQ(0, html.Exit) << html.Output;
  EXPECT_NE(std::string::npos, html.Output.find("could not be evaluated")) << html.Output;
  EXPECT_NE(std::string::npos, Read(In("popup.html")).find("hover")) << Read(In("popup.html"));
  const Result mime = Tavlo({"mime", cd, "-o", In("popup.eml")});
  ASSERT_EQ(0, mime.Exit) << mime.Output;
  const Result routed = Tavlo({"route", cd, "--to", "jdoe@example.com", "-o", In("routed")});
  ASSERT_EQ(0, routed.Exit) << routed.Output;
  EXPECT_NE(std::string::npos, routed.Output.find("converted to MIME")) << routed.Output;

  // A file-attachment hotspot whose file the message does not hold keeps the message in rich text.
  const Result kept = Tavlo({"route", std::string(TAVLO_SAMPLES_DIR) + "/pictures.cd", "--to", "jdoe@example.com",
                             "-o", In("kept"), "-v"});
  ASSERT_EQ(0, kept.Exit) << kept.Output;
  EXPECT_NE(std::string::npos, kept.Output.find("left in rich text")) << kept.Output;
  EXPECT_NE(std::string::npos, kept.Output.find("conversion failed (status 546: ")) << kept.Output;
}

// A message the add-in leaves in rich text after a failed conversion says why, in one line, without
// the log lines of -v: a file-attachment hotspot whose file the message does not hold.
TEST_F(OutgoingTest, AMessageLeftInRichTextSaysWhy) {
  const std::string input = std::string(TAVLO_SAMPLES_DIR) + "/pictures.cd";
  const Result kept = Tavlo({"route", input, "--to", "jdoe@example.com", "-o", In("kept")});
  ASSERT_EQ(0, kept.Exit) << kept.Output;
  EXPECT_EQ(0u, kept.Output.find(input + ": left in rich text, " + In("kept") + "/pictures.cd\ntavlo: warning: " +
                                 input + ": conversion failed (status 546: "))
      << kept.Output;
  EXPECT_NE(std::string::npos, kept.Output.find("); it is left in rich text\n")) << kept.Output;
  EXPECT_EQ(2, std::count(kept.Output.begin(), kept.Output.end(), '\n')) << kept.Output;
  // A message the add-in converts says nothing more.
  const Result sent = Tavlo({"route", std::string(TAVLO_SAMPLES_DIR) + "/letter.cd", "--to", "jdoe@example.com",
                             "-o", In("sent")});
  ASSERT_EQ(0, sent.Exit) << sent.Output;
  EXPECT_EQ(1, std::count(sent.Output.begin(), sent.Output.end(), '\n')) << sent.Output;
}

// The attachment of a message travels as its part: its hotspot keeps its icon (a part too) and its
// name, links to nothing on the converting host, and leaves no copy in the temporary folder.
TEST_F(OutgoingTest, AMessageLinksOnlyToItsOwnParts) {
  ASSERT_EQ(0, RunCommand("mkdir " + ShellQuoted(In("temp"))).Exit);
  const std::string samples = TAVLO_SAMPLES_DIR;
  const Result run = RunCommand("cd " + ShellQuoted(dir_) + " && TEMP=" + ShellQuoted(In("temp")) + " " + ShellQuoted(TAVLO_CLI) +
                           " mime " + ShellQuoted(samples + "/pictures.cd") + " -o pictures.eml --attach " +
                           ShellQuoted(samples + "/pictures-agenda.txt"));
  ASSERT_EQ(0, run.Exit) << run.Output;
  const std::vector<std::string> lines = LinkLines("--eml", In("pictures.eml"));
  EXPECT_EQ(std::vector<std::string>{}, Of(lines, "defect"));
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"part"})) << ::testing::PrintToString(lines);
  size_t pictures = 0, attachments = 0;
  for (const std::string& part : Of(lines, "part")) {
    pictures += part.rfind("image/", 0) == 0 ? 1 : 0;
    attachments += part.find("\tpictures-agenda.txt") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(3u, pictures) << ::testing::PrintToString(lines);  // the GIF, the JPEG and the attachment's icon
  EXPECT_EQ(1u, attachments) << ::testing::PrintToString(lines);
  EXPECT_EQ(3u, Of(lines, "link").size()) << ::testing::PrintToString(lines);
  EXPECT_EQ("", RunCommand("ls -A " + ShellQuoted(In("temp"))).Output);
  EXPECT_NE(std::string::npos, Read(In("pictures.eml")).find("pictures-agenda.txt"));
}

// A page's pictures and attachments are files of a folder beside it, made fresh on each run and put
// in place with the page: every relative src and href names one of them, each readable by its owner
// only; nothing goes to the temporary folder, a link planted as the folder is replaced, not followed,
// and the options can still ask for the server's addresses.
TEST_F(OutgoingTest, APageShowsItsPicturesAndAttachmentsBesideIt) {
  ASSERT_EQ(0, RunCommand("mkdir " + ShellQuoted(In("temp")) + " " + ShellQuoted(In("elsewhere"))).Exit);
  std::ofstream(In("elsewhere/precious.txt")) << "precious";
  ASSERT_EQ(0, symlink(In("elsewhere").c_str(), In("page_files").c_str()));
  const std::string samples = TAVLO_SAMPLES_DIR;
  const std::string html = "cd " + ShellQuoted(dir_) + " && TEMP=" + ShellQuoted(In("temp")) + " " + ShellQuoted(TAVLO_CLI) +
                           " html " + ShellQuoted(samples + "/pictures.cd") + " -o page.html --attach " +
                           ShellQuoted(samples + "/pictures-agenda.txt");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Result rendered = RunCommand(html);
    ASSERT_EQ(0, rendered.Exit) << rendered.Output;
    const std::vector<std::string> lines = LinkLines("--page", In("page.html"));
    EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"file"})) << ::testing::PrintToString(lines);
    EXPECT_EQ(4u, Of(lines, "link").size()) << ::testing::PrintToString(lines);  // 3 pictures, 1 attachment
    EXPECT_NE(std::string::npos, Read(In("page.html")).find("href=\"page_files/pictures-agenda.txt\""));
    EXPECT_EQ(Read(samples + "/pictures-agenda.txt"), Read(In("page_files/pictures-agenda.txt")));
    struct stat st {};
    ASSERT_EQ(0, lstat(In("page_files").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(0, stat(In("page_files/pictures-agenda.txt").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    // Four files and nothing else: the second run does not find the first run's files.
    EXPECT_EQ("4\n", RunCommand("ls -A " + ShellQuoted(In("page_files")) + " | wc -l").Output);
    EXPECT_EQ("", RunCommand("ls -A " + ShellQuoted(In("temp"))).Output);
    EXPECT_EQ("precious", Read(In("elsewhere/precious.txt")));
    std::ofstream(In("page_files/stale.gif")) << "stale";
  }
  const Result server = RunCommand(html + " -o server.html --options 'ImageHandling=Default AttachmentHandling=Default'");
  ASSERT_EQ(0, server.Exit) << server.Output;
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(LinkLines("--page", In("server.html")), {"host"}));
  EXPECT_NE(0, access(In("server_files").c_str(), F_OK));
}

// A page writes each distinct picture and each attachment once, however many places show it, and every
// place links that file: an attachment shown 1,200 times with its icon, a Notes bitmap shown three times
// and a picture shown twice make four files (a copy numbered past a thousand would fail the page).
TEST_F(OutgoingTest, APageWritesEachPictureAndAttachmentOnce) {
  std::string icon("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02",
                   28);
  icon.resize(99, '\x05');
  icon += ';';
  std::string picture = icon;
  picture[50] = '\x07';
  testsupport::NotesBitmap bitmap;
  bitmap.Width = 8;
  bitmap.Height = 4;
  bitmap.LinesPerSegment = 4;
  bitmap.Colors = {{0, 0, 0}, {255, 255, 255}};
  for (uint32_t i = 0; i < 32; ++i) bitmap.Pixels.push_back(static_cast<uint8_t>(i % 3 == 0));
  Records r;
  r.PabDef(1).PabRef(1).Text("Minutes:");
  for (int i = 0; i < 1200; ++i) AddFileHotspotWithIcon(r, "agenda.txt", icon);
  r.Par();
  for (int i = 0; i < 3; ++i) testsupport::AppendNotesBitmap(r, bitmap).Text("b");
  AddGifPicture(r, picture);
  r.Text("p");
  AddGifPicture(r, picture);
  r.Text("end").Par();
  const std::string cd = CdFile("many.cd", r);
  std::ofstream(In("agenda.txt"), std::ios::binary) << "the agenda\n";

  const Result html = Tavlo({"html", cd, "-o", In("many.html"), "--attach", In("agenda.txt")});
  ASSERT_EQ(0, html.Exit) << html.Output;
  const std::vector<std::string> lines = LinkLines("--page", In("many.html"));
  EXPECT_EQ(std::vector<std::string>{}, BadLinks(lines, {"file"}));
  EXPECT_EQ(1200u * 2 + 3 + 2, Of(lines, "link").size());
  std::map<std::string, int> targets;
  for (const std::string& link : Of(lines, "link")) {
    const size_t value = link.find('\t');
    ++targets[link.substr(value + 1, link.rfind('\t') - value - 1)];
  }
  EXPECT_EQ(4u, targets.size()) << ::testing::PrintToString(targets);
  EXPECT_EQ(1200, targets["many_files/agenda.txt"]) << ::testing::PrintToString(targets);
  EXPECT_EQ("4\n", RunCommand("ls -A " + ShellQuoted(In("many_files")) + " | wc -l").Output);
  EXPECT_EQ("the agenda\n", Read(In("many_files/agenda.txt")));
  size_t icons = 0, pictures = 0, bitmaps = 0;
  for (const auto& [target, count] : targets) {
    if (target == "many_files/agenda.txt") continue;
    const std::string bytes = Read(In(target));
    if (bytes == icon) icons += count;
    else if (bytes == picture) pictures += count;
    else if (bytes.rfind("GIF8", 0) == 0) bitmaps += count;
  }
  EXPECT_EQ(1200u, icons);
  EXPECT_EQ(2u, pictures);
  EXPECT_EQ(3u, bitmaps);
}

}  // namespace
