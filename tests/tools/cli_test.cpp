// The command-line host as a user runs it: the built `tavlo` on the shipped samples and on bad input,
// its exit statuses and error lines, the files it leaves, and its messages read back by independent
// parsers (Python's email package, xmllint).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mime/python_reader.h"
#include "objects/cdfile.h"
#include "platform/bytes.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"
#include "support/validators.h"

namespace {

using testsupport::Records;

const char* const kSamples[] = {"appended", "controls", "edited", "editor", "fonts", "forward", "gallery",
                                "international", "layout", "letter", "links", "lists", "matched", "navigation",
                                "pasted", "pictures", "tables", "textimport"};
// The files the samples' attachment hotspots name, written beside them by makesamples.
constexpr const char kPicturesAttachment[] = "pictures-agenda.txt";
// The pages of samples/html that makesamples writes (the others there are written by hand), and the
// pictures that lie beside them.
const char* const kSamplePages[] = {"blocks.html", "images-flags.gif", "images-squares.jpg", "images.html",
                                    "links.html", "reply.html", "tables.html"};

struct Outcome {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string ReadText(const std::string& path) { return testsupport::ReadFileBytes(path); }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a program with the arguments, standard output and error into files of the folder.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  const std::string outPath = dir + "/.stdout";
  const std::string errPath = dir + "/.stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
  outcome.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.Out = ReadText(outPath);
  outcome.Err = ReadText(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return outcome;
}


// Runs a shell command line: its exit status, and its output (standard error too) added to *output.
int RunShell(const std::string& command, std::string* output) {
  const testsupport::CommandRun run = testsupport::RunCommand(command);
  *output += run.Output;
  return run.Exit;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-cli-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    std::string ignored;
    RunShell("rm -rf '" + dir_ + "'", &ignored);
  }
  // Every XHTML page a run writes is read by an XML parser.
  Outcome Tavlo(const std::vector<std::string>& args) {
    Outcome o = RunProgram(TAVLO_CLI, args, dir_);
    testsupport::ExpectWellFormedPage(o.Exit, testsupport::XhtmlOutputOf(args), dir_);
    return o;
  }
  static std::string Sample(const std::string& name) { return std::string(TAVLO_SAMPLES_DIR) + "/" + name + ".cd"; }
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  // A job's arguments with the file the sample's attachment hotspot names, as dev.sh gives it.
  static std::vector<std::string> WithAttachments(const std::string& sample, std::vector<std::string> args) {
    if (sample == "pictures") {
      args.push_back("--attach");
      args.push_back(std::string(TAVLO_SAMPLES_DIR) + "/" + kPicturesAttachment);
    }
    return args;
  }

  // The run failed with exactly this one line on standard error and left the folder as it was.
  void ExpectFailure(const std::vector<std::string>& args, const std::string& line,
                     const std::vector<std::string>& folder) {
    const Outcome o = Tavlo(args);
    EXPECT_EQ(1, o.Exit);
    EXPECT_EQ(line + "\n", o.Err);
    EXPECT_EQ("", o.Out);
    EXPECT_EQ(folder, testsupport::FolderNames(dir_));
  }

  std::string dir_;
};

// The tests that run every sample share the samples out over several tests, so that they run side by
// side: each takes every kSampleShards-th sample from its own number on.
constexpr size_t kSampleShards = 6;
static_assert(std::size(kSamples) >= kSampleShards, "a shard without samples would test nothing");

class SampleShardTest : public CliTest, public ::testing::WithParamInterface<size_t> {
 protected:
  static std::vector<const char*> Samples() {
    std::vector<const char*> samples;
    for (size_t i = GetParam(); i < std::size(kSamples); i += kSampleShards) samples.push_back(kSamples[i]);
    return samples;
  }
};

INSTANTIATE_TEST_SUITE_P(Shard, SampleShardTest, ::testing::Range(size_t{0}, kSampleShards));

// ---------------------------------------------------------------------------------------------
// The command line

TEST_F(CliTest, HelpPrintsTheUsage) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome o = Tavlo({flag});
    EXPECT_EQ(0, o.Exit);
    EXPECT_EQ("", o.Err);
    const std::vector<std::string> lines = Lines(o.Out);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ("usage: tavlo html IN.cd [-o OUT.html] [--xhtml] [--options TEXT] [--attach PATH]... [header options]",
              lines[0]);
    EXPECT_EQ("       tavlo html IN.eml [-o OUT.html]", lines[1]);
    EXPECT_EQ("       tavlo mime IN.cd [-o OUT.eml] [--attach PATH]... [header options]", lines[2]);
    EXPECT_EQ("       tavlo parse IN.html [-o OUT.xhtml] [--xml] [--encoding NAME]", lines[3]);
    EXPECT_EQ("       tavlo parse IN.html --tokens [--encoding NAME] [-o OUT]", lines[4]);
    EXPECT_EQ("       tavlo import IN.html [-o OUT.cd] [--options TEXT]", lines[5]);
    EXPECT_EQ("       tavlo import IN.eml [-o OUT.cd]", lines[6]);
    EXPECT_EQ("       tavlo route IN.cd... [-o DIR] [--ini FILE] [header options]", lines[7]);
    EXPECT_EQ("       tavlo chunk IN.cd DEFINITION METHOD [ARGS]... [-o OUT.cd]", lines[8]);
    EXPECT_EQ("       tavlo --help", lines[9]);
  }
}

// The picture library, ICU, the zip library and the libraries behind them are no part of the
// command's start: the loader's own trace (LD_DEBUG) names every library the command loads.
TEST_F(CliTest, TheHelpStartsWithoutThePictureTextOrZipLibraries) {
  setenv("LD_DEBUG", "libs", 1);
  const Outcome help = Tavlo({"--help"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(0, help.Exit);
  EXPECT_EQ(0u, help.Out.rfind("usage: tavlo html IN.cd", 0)) << help.Out;
  EXPECT_NE(std::string::npos, help.Err.find("libc.so")) << "the loader's trace is missing";
  // The command holds the host itself.
  EXPECT_EQ(std::string::npos, help.Err.find("libtavlo_platform"));
  EXPECT_EQ(std::string::npos, help.Err.find("libMagickCore"));
  EXPECT_EQ(std::string::npos, help.Err.find("libicu"));
  EXPECT_EQ(std::string::npos, help.Err.find("libminizip"));
  EXPECT_EQ(std::string::npos, help.Err.find("libz.so"));
}

// The declaration a page of a received message begins its head with.
constexpr const char* kUtf8Declaration = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

// ICU comes in when a message's text first needs it: received messages in the sets East European and
// East Asian mail is written in give their text in UTF-8.
TEST_F(CliTest, ReceivedMessagesInOtherCharacterSetsGiveTheirTextAfterTheLateLoad) {
  const struct {
    const char* Charset;
    const char* Bytes;
    const char* Utf8;
  } cases[] = {
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"gb2312", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"iso-2022-jp", "\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x1B\x28\x42", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
  };
  for (const auto& c : cases) {
    const std::string eml = In(std::string(c.Charset) + ".eml");
    const std::string html = In(std::string(c.Charset) + ".html");
    std::ofstream(eml, std::ios::binary) << "From: a@example.com\r\nSubject: " << c.Charset
                                         << "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=\"" << c.Charset
                                         << "\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n<p>" << c.Bytes << "</p>\r\n";
    const Outcome o = Tavlo({"html", eml, "-o", html});
    ASSERT_EQ(0, o.Exit) << c.Charset << ": " << o.Err;
    // As a line of its own, on a page that says it is UTF-8.
    EXPECT_EQ(std::string(kUtf8Declaration) + "<p>" + c.Utf8 + "</p>\n", ReadText(html)) << c.Charset;
  }
}

TEST_F(CliTest, WrongCommandLinesExitWithTwo) {
  struct Case {
    std::vector<std::string> Args;
    const char* Line;
  };
  const Case cases[] = {
      {{}, "tavlo: no job given (html, mime, parse, import, route or chunk)"},
      {{"pdf", "x.cd"}, "tavlo: unknown job 'pdf' (html, mime, parse, import, route or chunk)"},
      {{"html"}, "tavlo: no input .CD file given"},
      {{"mime", "a.cd", "b.cd"}, "tavlo: more than one input file given ('b.cd')"},
      {{"html", "a.cd", "-o"}, "tavlo: option -o needs a path"},
      {{"html", "a.cd", "--subject"}, "tavlo: option --subject needs a text"},
      {{"html", "a.cd", "--bogus"}, "tavlo: unknown option '--bogus'"},
      {{"mime", "a.cd", "--xhtml"}, "tavlo: --xhtml belongs to the html job"},
      {{"html", "a.cd", "--options"}, "tavlo: option --options needs a text"},
      {{"mime", "a.cd", "--options", "CSSBorders=Yes"}, "tavlo: --options belongs to the html job"},
      {{"html", "a.cd", "--options", "Tab=\xFF"}, "tavlo: --options must be UTF-8 text"},
      {{"mime", "a.cd", "--subject", "Gr\xFC\xDF" "e"}, "tavlo: --subject must be UTF-8 text"},
      {{"mime", "a.cd", "--from", "\xC0\xAF@example.com"}, "tavlo: --from must be UTF-8 text"},
      {{"mime", "a.cd", "--to", "a@example.com,\xED\xA0\x80@example.com"}, "tavlo: --to must be UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const Outcome o = Tavlo(c.Args);
    EXPECT_EQ(2, o.Exit);
    EXPECT_EQ(std::string(c.Line) + "\nTry 'tavlo --help'.\n", o.Err);
    EXPECT_EQ("", o.Out);
  }
  EXPECT_TRUE(testsupport::FolderNames(dir_).empty());
}

// ---------------------------------------------------------------------------------------------
// Bad input: one line, exit 1, nothing written

TEST_F(CliTest, BadInputGivesOneLineAndWritesNothing) {
  ASSERT_EQ(0, std::system(("printf '<html>hello</html>' > '" + In("page.cd") + "'").c_str()));
  // A text run whose length runs past the end of the file.
  WriteBytes(In("cut.cd"), {1, 0, 0x81, 2, 0x85, 0xFF, 40, 0, 1, 0, 0, 10, 'a', 'b'});
  const std::vector<std::string> inputs = {"cut.cd", "page.cd"};
  struct Case {
    std::string Input;
    std::string Reason;
  };
  const Case cases[] = {
      {In("missing.cd"), "cannot read the file: No such file or directory"},
      {In("page.cd"), "not a .CD file: it begins with the word 0x683C, not the data-type word 1"},
      {In("cut.cd"), "corrupt .CD file: the record at byte 4 claims 40 bytes, but only 10 bytes remain"},
  };
  for (const char* job : {"html", "mime"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(job) + " " + c.Input);
      ExpectFailure({job, c.Input, "-o", In("out")}, "tavlo: " + c.Input + ": " + c.Reason, inputs);
    }
  }
}

TEST_F(CliTest, ATruncatedSampleIsRefused) {
  std::string bytes = ReadText(Sample("letter"));
  ASSERT_GT(bytes.size(), 700u);
  bytes.resize(700);
  WriteBytes(In("letter.cd"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const Outcome o = Tavlo({"html", In("letter.cd"), "-o", In("letter.html")});
  EXPECT_EQ(1, o.Exit);
  EXPECT_EQ(0u, o.Err.rfind("tavlo: " + In("letter.cd") + ": corrupt .CD file: the record at byte ", 0)) << o.Err;
  EXPECT_EQ(1u, Lines(o.Err).size());
  EXPECT_EQ(std::vector<std::string>{"letter.cd"}, testsupport::FolderNames(dir_));
}

TEST_F(CliTest, AnOutputFolderThatDoesNotExistIsReported) {
  const std::string target = In("no-such-folder/letter.html");
  ExpectFailure({"html", Sample("letter"), "-o", target},
                "tavlo: cannot write " + target + ": No such file or directory", {});
}

// The pictures of a message travel as parts of their own with their bytes, the attached file as an
// attachment part with its name and bytes; Python's email package finds no defect.
TEST_F(CliTest, PicturesAndTheAttachedFileTravelInTheMimeMessage) {
  const std::string attached = std::string(TAVLO_SAMPLES_DIR) + "/" + kPicturesAttachment;
  const Outcome o = Tavlo({"mime", Sample("pictures"), "-o", In("pictures.eml"), "--attach", attached});
  ASSERT_EQ(0, o.Exit) << o.Err;
  const mimetest::PythonReading reading = mimetest::ReadWithPython(In("pictures.eml"));
  EXPECT_EQ(0, reading.ExitCode) << ::testing::PrintToString(reading.Lines);

  // The pictures as an independent reader of the .CD file finds them.
  const std::string here = __FILE__;
  std::string found;
  ASSERT_EQ(0, RunShell("python3 '" + here.substr(0, here.find_last_of('/') + 1) + "read_cd.py' '" +
                            Sample("pictures") + "'",
                        &found));
  std::vector<std::string> pictures;  // "1\tHEX", "2\tHEX"
  for (const std::string& line : Lines(found))
    if (line.rfind("image\t", 0) == 0) pictures.push_back(line.substr(6));
  ASSERT_EQ(2u, pictures.size()) << found;
  auto bytes = [](const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  auto py = [](const std::string& raw) { return mimetest::PyBytes(raw); };
  const std::vector<std::string> parts = reading.Of("part");
  ASSERT_EQ(8u, parts.size()) << ::testing::PrintToString(parts);
  EXPECT_EQ("0\tmultipart/mixed\t\t\t-", parts[0]);
  EXPECT_EQ("0.1\tmultipart/related\t\t\t-", parts[1]);
  EXPECT_EQ("0.1.1\tmultipart/alternative\t\t\t-", parts[2]);
  EXPECT_EQ(0u, parts[3].rfind("0.1.1.1\ttext/html\t", 0)) << parts[3];
  const std::string gif = "0.1.2\timage/gif\t<_1_";
  const std::string jpeg = "0.1.3\timage/jpeg\t<_2_";
  ASSERT_EQ(0u, parts[4].rfind(gif, 0)) << parts[4];
  ASSERT_EQ(0u, parts[5].rfind(jpeg, 0)) << parts[5];
  EXPECT_EQ(pictures[0].substr(0, 2), "1\t");
  EXPECT_EQ(pictures[1].substr(0, 2), "2\t");
  EXPECT_EQ("base64\t" + py(bytes(pictures[0].substr(2))), parts[4].substr(parts[4].find("\tbase64\t") + 1));
  EXPECT_EQ("base64\t" + py(bytes(pictures[1].substr(2))), parts[5].substr(parts[5].find("\tbase64\t") + 1));
  // The attachment's icon is a picture of the message too.
  EXPECT_EQ(0u, parts[6].rfind("0.1.4\timage/gif\t<_1_", 0)) << parts[6];
  EXPECT_EQ("0.2\tapplication/octet-stream\t\tbase64\t" + py(ReadText(attached)), parts[7]);
  EXPECT_EQ((std::vector<std::string>{std::string("0.2\t") + kPicturesAttachment}), reading.Of("file"));
}

// A received message made by Python: the text of its HTML part, as UTF-8 with its line ends; messages
// the readers refuse exit with 1 and the reason.
TEST_F(CliTest, AReceivedMessageGivesTheTextOfItsHtmlPart) {
  const std::string data = std::string(TAVLO_SAMPLES_DIR) + "/../tests/data/mime/";
  ASSERT_EQ(0, Tavlo({"html", data + "cafe.eml", "-o", In("cafe.html")}).Exit);
  EXPECT_EQ(std::string("<html>") + kUtf8Declaration +
                "<body><p>Un caf\xC3\xA9, s'il vous pla\xC3\xAEt.</p>\n<img src=\"cid:flag1\"></body></html>\n",
            ReadText(In("cafe.html")));
  ExpectFailure({"html", data + "png.eml", "-o", In("png.html")},
                "tavlo: " + data + "png.eml: the message holds PNG or SVG images, which are not rendered (status 14409)",
                {"cafe.html"});
  ExpectFailure({"html", data + "external.eml", "-o", In("external.html")},
                "tavlo: " + data +
                    "external.eml: the message loads images from outside it (<img src=\"http://example.com/a.gif\">), "
                    "and the note does not allow that (status 5081)",
                {"cafe.html"});
  ExpectFailure({"mime", data + "cafe.eml", "-o", In("cafe.eml")},
                "tavlo: " + data +
                    "cafe.eml: a received message is MIME already: 'tavlo import' turns it into a .CD file, which "
                    "'tavlo mime' converts",
                {"cafe.html"});
}

// Without the attached file the message cannot be sent whole: one line says what to give.
TEST_F(CliTest, AnAttachmentTheMessageDoesNotHoldIsReported) {
  ExpectFailure({"mime", Sample("pictures"), "-o", In("pictures.eml")},
                "tavlo: " + Sample("pictures") +
                    ": the MIME conversion failed: a file-attachment hotspot names an attachment the message does "
                    "not hold (give the file with --attach; status 546)",
                {});
  // A page whose attachment has no copy beside it is no page of the message either: nothing is kept.
  ExpectFailure({"html", Sample("pictures"), "-o", In("pictures.html")},
                "tavlo: " + Sample("pictures") +
                    ": the HTML rendering failed: a file-attachment hotspot names an attachment the message does "
                    "not hold (give the file with --attach; status 546)",
                {});
  ExpectFailure({"mime", Sample("letter"), "-o", In("letter.eml"), "--attach", In("none.txt")},
                "tavlo: cannot attach " + In("none.txt") + ": No such file or directory", {});
}

// ---------------------------------------------------------------------------------------------
// The samples

TEST_P(SampleShardTest, EverySampleRendersToHtmlAndXhtml) {
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string html = In(std::string(sample) + ".html");
    const std::string xhtml = In(std::string(sample) + ".xhtml");
    Outcome o = Tavlo(WithAttachments(sample, {"html", Sample(sample), "-o", html}));
    EXPECT_EQ(0, o.Exit);
    EXPECT_EQ("", o.Err);
    o = Tavlo(WithAttachments(sample, {"html", "--xhtml", Sample(sample), "-o", xhtml}));
    EXPECT_EQ(0, o.Exit);
    EXPECT_EQ("", o.Err);
    const std::string text = ReadText(html);
    EXPECT_NE(std::string::npos, text.find("<html")) << text;
    EXPECT_NE(std::string::npos, text.find("</html>")) << text;
    EXPECT_NE(std::string::npos, ReadText(xhtml).find("</html>"));
  }
  // Beside the pages only the folders of their pictures and attachments.
  size_t pages = 0;
  for (const std::string& name : testsupport::FolderNames(dir_))
    pages += name.size() > 6 && name.compare(name.size() - 6, 6, "_files") == 0 ? 0 : 1;
  EXPECT_EQ(2 * Samples().size(), pages);
}

TEST_F(CliTest, TheLetterShowsItsTextInTheHtml) {
  ASSERT_EQ(0, Tavlo({"html", Sample("letter"), "-o", In("letter.html")}).Exit);
  const std::string text = ReadText(In("letter.html"));
  for (const char* words : {"Quarterly update", "Dear team,", "The new build server is running.", "Kind regards,"})
    EXPECT_NE(std::string::npos, text.find(words)) << words << "\n" << text;
}

// The tables' cells come out in the HTML with their texts, escaped.
TEST_F(CliTest, TheTablesShowTheirCellTextsInTheHtml) {
  ASSERT_EQ(0, Tavlo({"html", Sample("tables"), "-o", In("tables.html")}).Exit);
  const std::string text = ReadText(In("tables.html"));
  for (const char* words : {"Article", "Description", "Price", "Notebook, squared, A5", "3,50 &euro;",
                            "Fountain pen &lt;Classic&gt; &amp; cartridges", "Desk lamp &quot;Z&uuml;rich&quot;",
                            "Weekday", "Monday to Friday", "9:00 - 13:00"})
    EXPECT_NE(std::string::npos, text.find(words)) << words << "\n" << text;
  ASSERT_EQ(0, Tavlo({"html", Sample("layout"), "-o", In("layout.html")}).Exit);
  EXPECT_NE(std::string::npos, ReadText(In("layout.html")).find("Free entry for children under 12!"));
}

// The pasted sample's picture, a Notes bitmap in the editor's run-length form, shows in the page as a GIF
// of its size beside it and travels in the message as a GIF part: the dithered sky and sea, the red
// hull, the grey pier and the green shore where makesamples drew them.
TEST_F(CliTest, ThePastedPictureShowsInThePageAndTravelsInTheMessage) {
  const Outcome html = Tavlo({"html", Sample("pasted"), "-o", In("pasted.html")});
  ASSERT_EQ(0, html.Exit);
  EXPECT_EQ("", html.Err);
  const std::string page = ReadText(In("pasted.html"));
  EXPECT_NE(std::string::npos, page.find("<img src=\"pasted_files/Body_0_26a.gif\" height=\"40\" width=\"61\"")) << page;
  const std::string file = ReadText(In("pasted_files/Body_0_26a.gif"));
  const testsupport::DecodedGif gif = testsupport::ReadGifWithPil(std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_EQ("GIF", gif.Format) << gif.Error;
  EXPECT_EQ(61, gif.Width);
  EXPECT_EQ(40, gif.Height);
  const auto pixel = [&gif](int x, int y) {
    const uint8_t* p = gif.Rgba.data() + (static_cast<size_t>(y) * 61 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ((std::vector<int>{120, 180, 230, 255}), pixel(0, 0));    // sky
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255}), pixel(2, 0));    // the sky's white
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255}), pixel(25, 20));  // the sail
  EXPECT_EQ((std::vector<int>{200, 30, 40, 255}), pixel(30, 23));    // the hull
  EXPECT_EQ((std::vector<int>{170, 170, 170, 255}), pixel(55, 20));  // the pier
  EXPECT_EQ((std::vector<int>{40, 140, 70, 255}), pixel(55, 25));    // the shore
  EXPECT_EQ((std::vector<int>{20, 40, 120, 255}), pixel(0, 39));     // the sea

  const std::string eml = In("pasted.eml");
  const Outcome mime = Tavlo({"mime", Sample("pasted"), "-o", eml});
  ASSERT_EQ(0, mime.Exit);
  EXPECT_EQ("", mime.Err);
  std::string reading;
  EXPECT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' '" + eml + "'", &reading)) << reading;
  size_t gifs = 0;
  for (const std::string& line : Lines(reading))
    gifs += line.rfind("part\t", 0) == 0 && line.find("\timage/gif\t") != std::string::npos ? 1 : 0;
  EXPECT_EQ(1u, gifs) << reading;
}

// A reader of .CD files apart from the engine (read_cd.py beside this file) finds every table's full
// grid of cells with its pre-table record, and the layer with its positioning and box records and the
// pictures' storage links.
TEST_F(CliTest, AnIndependentReaderFindsTheTablesTheLayerAndTheLinks) {
  const std::string here = __FILE__;
  const std::string reader = here.substr(0, here.find_last_of('/') + 1) + "read_cd.py";
  std::string tables;
  ASSERT_EQ(0, RunShell("python3 '" + reader + "' '" + Sample("tables") + "'", &tables)) << tables;
  const std::vector<std::string> tableLines = Lines(tables);
  EXPECT_NE(tableLines.end(), std::find(tableLines.begin(), tableLines.end(), "table\t1\t5\t3\t15\t1\t1")) << tables;
  EXPECT_NE(tableLines.end(), std::find(tableLines.begin(), tableLines.end(), "table\t2\t3\t2\t6\t1\t1")) << tables;
  EXPECT_NE(tableLines.end(), std::find(tableLines.begin(), tableLines.end(), "text\tRuler, 30 cm")) << tables;
  std::string layout;
  ASSERT_EQ(0, RunShell("python3 '" + reader + "' '" + Sample("layout") + "'", &layout)) << layout;
  const std::vector<std::string> layoutLines = Lines(layout);
  EXPECT_NE(layoutLines.end(), std::find(layoutLines.begin(), layoutLines.end(), "layer\t1\t1\t1")) << layout;
  EXPECT_NE(layoutLines.end(), std::find(layoutLines.begin(), layoutLines.end(),
                                         "link\thttps://www.example.com/festival/harbour.jpg"))
      << layout;
  EXPECT_NE(layoutLines.end(), std::find(layoutLines.begin(), layoutLines.end(),
                                         "link\thttps://www.example.com/festival/map.png?size=small&lang=en"))
      << layout;
}

// The forwarded letter came in through the rich-text copy: the same reader finds every paragraph
// reference after the definition it names, no id defined twice, the letter's faces in the note's
// font table beside the note's own, and the letter's texts after the forwarding lines.
TEST_F(CliTest, TheForwardedLetterReadsWithEveryReferenceAfterItsDefinition) {
  const std::string here = __FILE__;
  const std::string reader = here.substr(0, here.find_last_of('/') + 1) + "read_cd.py";
  std::string out;
  ASSERT_EQ(0, RunShell("python3 '" + reader + "' '" + Sample("forward") + "'", &out)) << out;
  const std::vector<std::string> lines = Lines(out);
  auto at = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  for (const std::string& line : lines) {
    EXPECT_NE(0u, line.rfind("unresolved", 0)) << line;
    EXPECT_NE(0u, line.rfind("redefined", 0)) << line;
  }
  // Two definitions of the note, six of the letter; a reference per paragraph.
  EXPECT_NE(lines.size(), static_cast<size_t>(at("pabs\t8\t15"))) << out;
  for (const char* face : {"Georgia", "Arial", "Courier New"}) {
    bool found = false;
    for (const std::string& line : lines)
      found = found || (line.rfind("face\t", 0) == 0 && line.substr(line.find('\t', 5) + 1) == face);
    EXPECT_TRUE(found) << face << "\n" << out;
  }
  const auto forwarded = at("text\t---------- Forwarded message ----------");
  const auto heading = at("text\tQuarterly update");
  const auto closing = at("text\tKind regards,");
  EXPECT_LT(forwarded, heading) << out;
  EXPECT_LT(heading, closing) << out;
  EXPECT_GT(lines.size(), static_cast<size_t>(closing)) << out;
}

// The same reader finds the order form's controls: the hotspot kinds (3 button, 2 action, 1 popup,
// 22 mouse-over, 11 link), the button's label, the fields by name and the links' URLs.
TEST_F(CliTest, AnIndependentReaderFindsTheOrderFormsControls) {
  const std::string here = __FILE__;
  const std::string reader = here.substr(0, here.find_last_of('/') + 1) + "read_cd.py";
  std::string out;
  ASSERT_EQ(0, RunShell("python3 '" + reader + "' '" + Sample("controls") + "'", &out)) << out;
  const std::vector<std::string> lines = Lines(out);
  for (const char* line : {"hotspot\t3", "hotspot\t2", "hotspot\t1", "hotspot\t22", "hotspot\t11",
                           "button\tSave order", "field\tCustomer", "field\tQuantity", "field\tDeliveryDate",
                           "field\tSize", "url\thttps://www.example.com/terms?lang=en&print=1",
                           "url\thttps://www.example.com/calendar", "text\tterms of sale", "text\tfree"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line << "\n" << out;
  ASSERT_EQ(0, Tavlo({"html", Sample("controls"), "-o", In("controls.html")}).Exit);
  const std::string html = ReadText(In("controls.html"));
  for (const char* words : {"Order form", "Read our ", "terms of sale", "before you order."})
    EXPECT_NE(std::string::npos, html.find(words)) << words << "\n" << html;
}

// The order form's button "Save order" is read wherever the message is read, on the line the button
// stands on, before the action hotspot that follows it: in the page (HTML and XHTML), in the message
// that tavlo mime writes and the router sends, and in the text of its chunks (it was dropped by all).
TEST_F(CliTest, TheButtonsLabelIsReadWhereverTheMessageIsRead) {
  // Where the answer is read: the page's bytes, the words of a message's HTML part as Python's email
  // package and HTML parser read them, or the command's standard output.
  enum class Read { Page, Message, Answer };
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    Read From;
    const char* Output;  // the page or message file
    const char* Expected;
  };
  const Case cases[] = {
      {"html", {"html", Sample("controls"), "-o", In("c.html")}, Read::Page, "c.html",
       "<div class=\"pabid1\">Save order <a href=\"\" OnClick="},
      {"xhtml", {"html", Sample("controls"), "-o", In("c.xhtml"), "--xhtml"}, Read::Page, "c.xhtml",
       "<div class=\"pabid1\">Save order <a href=\"\" onclick="},
      {"mime", {"mime", Sample("controls"), "-o", In("c.eml")}, Read::Message, "c.eml",
       "Size: Save order Check the order"},
      {"route", {"route", Sample("controls"), "--to", "jdoe@example.com", "-o", In("rt")}, Read::Message,
       "rt/controls.eml", "Size: Save order Check the order"},
      {"button text", {"chunk", Sample("controls"), "Button 1", "GetText"}, Read::Answer, nullptr, "Save order\n"},
      {"paragraph text", {"chunk", Sample("controls"), "Paragraph 6", "GetText"}, Read::Answer, nullptr,
       "Save order Check the order\n"},
      {"body text", {"chunk", Sample("controls"), "Everything", "GetText", "|"}, Read::Answer, nullptr,
       "|Size: |Save order| |Check the order|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Outcome run = Tavlo(c.Args);
    ASSERT_EQ(0, run.Exit) << run.Err;
    std::string text;
    if (c.From == Read::Answer) {
      text = run.Out;
    } else if (c.From == Read::Page) {
      text = ReadText(In(c.Output));
    } else {
      const mimetest::PythonReading reading = mimetest::ReadWithPython(In(c.Output), false);
      EXPECT_EQ(0, reading.ExitCode);
      text = reading.Words();
    }
    EXPECT_NE(std::string::npos, text.find(c.Expected)) << text;
  }
}

// The navigation sample: its document, view and database links and its URL link are anchors to the URLs
// their records name, its sections open and close in every form, and the order form's popup and
// script hotspot become their anchors; the pages stay valid.
TEST_F(CliTest, LinksAndSectionsBecomeAnchorsAndSections) {
  ASSERT_EQ(0, Tavlo({"html", Sample("navigation"), "-o", In("navigation.html")}).Exit);
  const std::string html = ReadText(In("navigation.html"));
  for (const char* part :
       {"<a href=\"//__85257A3C0051F2E1.NSF/38D46BF5E8F08834852564B500129B2C/8F2A4A1D0B3C11D6852571E0004F9C11"
        "?OpenDocument\">",
        "<a href=\"/Mail/Acme/__85257A3C0051F2E1.NSF/38D46BF5E8F08834852564B500129B2C?OpenView\">",
        "<a href=\"//__85257A3C0051F2E1.NSF?OpenDatabase\">",
        "<a href=\"https://wiki.example.com/projects/harbour?view=full&amp;lang=en\">"})
    EXPECT_NE(std::string::npos, html.find(part)) << part << "\n" << html;
  ASSERT_EQ(0, Tavlo({"html", Sample("controls"), "-o", In("controls.html")}).Exit);
  const std::string controls = ReadText(In("controls.html"));
  for (const char* part : {"<a onclick=\"return false;\" title=\"Without VAT and delivery.\"",
                           "<a href=\"\" OnClick=\"alert(&#39;Thank you for your order!&#39;);return false;\">",
                           "<a href=\"https://www.example.com/terms?lang=en&amp;print=1\">"})
    EXPECT_NE(std::string::npos, controls.find(part)) << part << "\n" << controls;
  for (const bool xhtml : {false, true}) {
    for (const char* options : {"SectionsInCSS=Yes", "iVornastelSections=Yes"}) {
      SCOPED_TRACE(std::string(options) + (xhtml ? " XHTML" : " HTML"));
      const std::string out = In(xhtml ? "sections.xhtml" : "sections.html");
      std::vector<std::string> args = {"html", Sample("navigation"), "-o", out, "--options", options};
      if (xhtml) args.push_back("--xhtml");
      ASSERT_EQ(0, Tavlo(args).Exit);
      const std::string page = ReadText(out);
      if (std::string(options) == "SectionsInCSS=Yes") {
        // The nested section's expanded block ends before the text that follows it in the outer one.
        const size_t inner = page.find("id=\"sctn2e\""), after = page.find("Dates may move by a week.");
        ASSERT_NE(std::string::npos, inner) << page;
        EXPECT_LT(page.find("</div>", page.find("Is the budget final?")), after) << page;
      } else {
        EXPECT_NE(std::string::npos, page.find("id='sctn3p'")) << page;
        EXPECT_NE(std::string::npos, page.find("<hr width='100%' size='2px'")) << page;
      }
      if (xhtml ? testsupport::HaveXhtmlValidator() : testsupport::HaveHtml401Validator())
        EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(out, xhtml));
      else
        EXPECT_FALSE(testsupport::ValidatorsRequired()) << "a validator is missing, and this run requires it";
    }
  }
}

TEST_F(CliTest, TheDefaultOutputIsNamedAfterTheInputInTheCurrentFolder) {
  const std::string cwd = dir_;
  char previous[4096];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  ASSERT_EQ(0, chdir(cwd.c_str()));
  const Outcome html = Tavlo({"html", Sample("lists")});
  const Outcome mime = Tavlo({"mime", Sample("lists")});
  ASSERT_EQ(0, chdir(previous));
  EXPECT_EQ(0, html.Exit);
  EXPECT_EQ(0, mime.Exit);
  EXPECT_EQ((std::vector<std::string>{"lists.eml", "lists.html"}), testsupport::FolderNames(dir_));
}

TEST_P(SampleShardTest, HtmlOutputIsValidHtml401) {
  TAVLO_REQUIRE_VALIDATOR(testsupport::HaveHtml401Validator(), "onsgmls (opensp) or the HTML 4.01 DTDs of sgml-data");
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string path = In(std::string(sample) + ".html");
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"html", Sample(sample), "-o", path})).Exit);
    EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(path, false));
  }
}

// Well-formed XML for every sample, and valid against the XHTML 1.0 Transitional DTD (nested lists
// included), but for the attributes the writers give mail programs that the DTDs lack.
TEST_P(SampleShardTest, XhtmlOutputIsWellFormedAndValidXhtml10) {
  TAVLO_REQUIRE_VALIDATOR(testsupport::HaveXhtmlValidator(),
                          "xmllint (libxml2-utils) or the XML catalog with w3c-sgml-lib");
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string path = In(std::string(sample) + ".xhtml");
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"html", "--xhtml", Sample(sample), "-o", path})).Exit);
    EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(path, true));
  }
}

TEST_P(SampleShardTest, EverySampleConvertsToAMimeMessageThatPythonReads) {
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string eml = In(std::string(sample) + ".eml");
    const Outcome o = Tavlo(WithAttachments(sample, {"mime", Sample(sample), "-o", eml, "--from", "ana@example.com",
                                                     "--to", "team@example.com, boss@example.com", "--subject",
                                                     "Quarterly update"}));
    EXPECT_EQ(0, o.Exit);
    EXPECT_EQ("", o.Err);
    std::string reading;
    EXPECT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' '" + eml + "'", &reading)) << reading;
    const std::vector<std::string> lines = Lines(reading);
    auto has = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("header\tFrom\tana@example.com")) << reading;
    EXPECT_TRUE(has("header\tTo\tteam@example.com, boss@example.com")) << reading;
    EXPECT_FALSE(has("headerdefect")) << reading;
    EXPECT_TRUE(has("header\tSubject\tQuarterly update")) << reading;
    EXPECT_TRUE(has("header\tMIME-Version\t1.0")) << reading;
    const auto html = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("part\t", 0) == 0 && l.find("\ttext/html\t") != std::string::npos;
    });
    EXPECT_NE(lines.end(), html) << reading;
  }
  EXPECT_EQ(Samples().size(), testsupport::FolderNames(dir_).size());
}

// Every picture part of a sample's message is named by its HTML (a part nothing names is a nameless
// attachment in a mail reader), and every picture the HTML shows is one the message carries: no
// server path such as /icons/doclink.gif, which loads nothing in a mail reader. Links drawn as their
// text bring no icon along.
TEST_P(SampleShardTest, EveryPicturePartOfASampleIsNamedByItsHtml) {
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string eml = In(std::string(sample) + ".eml");
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"mime", Sample(sample), "-o", eml})).Exit);
    std::string reading;
    EXPECT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' --pictures '" + eml + "'", &reading));
    EXPECT_EQ("", reading);
  }
}

// Every "cid:" of a sample's HTML part names the Content-ID of a part of the same message; the
// gallery's shows its pictures so.
TEST_P(SampleShardTest, EachContentReferenceOfASampleNamesAPartOfItsMessage) {
  size_t references = 0;
  bool gallery = false;
  for (const char* sample : Samples()) {
    gallery = gallery || std::string(sample) == "gallery";
    // The pictures sample's attachment icon is marked as one only by the hotspot walk.
    if (std::string(sample) == "pictures") continue;
    SCOPED_TRACE(sample);
    const std::string eml = In(std::string(sample) + ".eml");
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"mime", Sample(sample), "-o", eml, "--from", "ana@example.com",
                                                "--to", "team@example.com"}))
                     .Exit);
    std::string reading;
    EXPECT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' '" + eml + "'", &reading)) << reading;
    std::vector<std::string> ids;
    std::string html;
    for (const std::string& line : Lines(reading)) {
      if (line.rfind("part\t", 0) != 0) continue;
      std::vector<std::string> fields;
      for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      if (fields.size() > 3 && fields[3].size() > 2) ids.push_back(fields[3].substr(1, fields[3].size() - 2));
      if (fields.size() > 2 && fields[2] == "text/html") html = line;
    }
    for (size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 4)) {
      size_t end = at + 4;
      while (end < html.size() && (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '_' ||
                                   html[end] == '.' || html[end] == '-'))
        ++end;
      const std::string id = html.substr(at + 4, end - at - 4);
      EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), id)) << id << "\n" << reading;
      ++references;
    }
  }
  if (gallery) {
    EXPECT_LT(0u, references);
  }
}

// The message in the editor's record order, read by Python's own HTML parser: every word once, in
// order, each paragraph and cell a block of its own, the first paragraph centred.
// The tables sample's MIME message carries its tables in the HTML part.
TEST_F(CliTest, TheTablesSampleKeepsItsTablesInTheMimeMessage) {
  const std::string eml = In("tables.eml");
  ASSERT_EQ(0, Tavlo({"mime", Sample("tables"), "-o", eml}).Exit);
  std::string reading;
  EXPECT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' '" + eml + "'", &reading)) << reading;
  std::string html;
  for (const std::string& line : Lines(reading))
    if (line.rfind("part\t", 0) == 0 && line.find("\ttext/html\t") != std::string::npos) html = line;
  for (const char* part : {"<table", "rowspan=", "colspan=", "<caption>Courses &amp; rooms</caption>", "Kiln",
                           "<hr ", "<a name=\"timetable\"></a>", "<input name=\"Name\"", "<b>Pass-through</b>"})
    EXPECT_NE(std::string::npos, html.find(part)) << part << "\n" << html;
}

// "--options" hands the generation options to the rendering: a tabbed table gets its tab navigation.
TEST_F(CliTest, OptionsReachTheRendering) {
  testsupport::Records r;
  r.PreTable(testsupport::PreTableSpec{.Viewer = 4}).TableBegin(0, 0, 0);
  r.Cell(testsupport::CellSpec{}).TableLabel("Monday").Text("Pottery");
  r.Cell(testsupport::CellSpec{.Row = 1}).TableLabel("Tuesday").Text("Drawing").TableEnd();
  std::string file("\x01\x00", 2);
  file.append(r.Bytes().begin(), r.Bytes().end());
  const std::string cd = In("tabbed.cd");
  std::ofstream(cd, std::ios::binary) << file;
  for (const bool xhtml : {false, true}) {
    SCOPED_TRACE(xhtml ? "XHTML" : "HTML");
    const std::string plain = In(xhtml ? "plain.xhtml" : "plain.html");
    const std::string tabbed = In(xhtml ? "tabbed.xhtml" : "tabbed.html");
    std::vector<std::string> args = {"html", cd, "-o", plain};
    if (xhtml) args.push_back("--xhtml");
    ASSERT_EQ(0, Tavlo(args).Exit);
    args[3] = tabbed;
    args.insert(args.end(), {"--options", "TabbedTablesInCSS=Yes"});
    ASSERT_EQ(0, Tavlo(args).Exit);
    EXPECT_EQ(std::string::npos, ReadText(plain).find("tabnav"));
    const std::string page = ReadText(tabbed);
    EXPECT_NE(std::string::npos, page.find("<ul id=\"tabnav\"><li class=\"tab1\">")) << page;
    EXPECT_NE(std::string::npos, page.find("switchTab(2, 1, 2)")) << page;
    EXPECT_NE(std::string::npos, page.find("<div id=\"ttbl1row2\" style=\"display: none\">")) << page;
    if (xhtml ? testsupport::HaveXhtmlValidator() : testsupport::HaveHtml401Validator())
      EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(tabbed, xhtml));
    else
      EXPECT_FALSE(testsupport::ValidatorsRequired()) << "a validator is missing, and this run requires it";
  }
}

TEST_F(CliTest, TheEditorsMessageShowsEveryWordOnceInOrder) {
  const std::vector<std::string> expected = {
      "first\tdiv\tcenter",
      "Protokoll – Compte rendu",
      "Liebe Kolleginnen und Kollegen, hier ist die Übersicht für März.",
      "Chères collègues, voici le résumé de la réunion à Besançon.",
      "Schlüssel",
      "Größe",
      "Straße",
      "Fußgängerzone",
      "Points à retenir :",
      "Die Kantine öffnet früher.",
      "Le café est gratuit le vendredi.",
      "Mit freundlichen Grüßen – Cordialement, Élodie Weiß",
  };
  for (const char* mode : {"--html", "--xhtml"}) {
    SCOPED_TRACE(mode);
    const std::string path = In(std::string("editor") + mode + ".html");
    std::vector<std::string> args = {"html", Sample("editor"), "-o", path};
    if (std::string(mode) == "--xhtml") args.insert(args.begin() + 1, "--xhtml");
    ASSERT_EQ(0, Tavlo(args).Exit);
    std::string reading;
    ASSERT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_HTML + "' '" + path + "'", &reading)) << reading;
    EXPECT_EQ(expected, Lines(reading)) << ReadText(path);
    // The struck first letter is struck alone.
    const std::string html = ReadText(path);
    const size_t item = html.find("<li");
    ASSERT_NE(std::string::npos, item) << html;
    EXPECT_EQ(std::string::npos, html.substr(item, html.find('>', item) - item).find("line-through")) << html;
  }
}

// The edited message shows its edits: "cat" alone highlighted (red, bold) and "catalog" not, the
// link's text kept without the link, the attachment gone, the one paragraph centred.
TEST_F(CliTest, TheEditedSampleShowsItsEdits) {
  ASSERT_EQ(0, Tavlo({"html", Sample("edited"), "-o", In("edited.html")}).Exit);
  const std::string html = ReadText(In("edited.html"));
  EXPECT_NE(std::string::npos, html.find("The <span style=\"color: rgb(255,0,0); \"><b>cat</b></span> food is in the catalog;"))
      << html;
  EXPECT_NE(std::string::npos, html.find("our shop")) << html;
  EXPECT_EQ(std::string::npos, html.find("<a ")) << html;
  EXPECT_EQ(std::string::npos, html.find("price-list.pdf")) << html;
  EXPECT_NE(std::string::npos, html.find("align='center' class=\"pabid11\">This paragraph is centred now.")) << html;
  EXPECT_EQ(std::string::npos, html.find("align='center' class=\"pabid11\">Price list")) << html;
}

// The matched message: "cat" and "mat" linked (in the link font), "catalog" not; the wiki names
// resolved, none left between delimiters.
TEST_F(CliTest, TheMatchedSampleShowsItsLinks) {
  ASSERT_EQ(0, Tavlo({"html", Sample("matched"), "-o", In("matched.html")}).Exit);
  const std::string html = ReadText(In("matched.html"));
  EXPECT_NE(std::string::npos, html.find("\">cat</span></a> sat on the <a href=\"//__")) << html;
  EXPECT_NE(std::string::npos, html.find("\">mat</span></a> by the catalog.")) << html;
  EXPECT_NE(std::string::npos, html.find("See <a href=\"http://x.example\">")) << html;
  // A wiki link shows its name's text in the link font (blue, underlined by its anchor), the compose
  // button of a name without a page in the button font (dark green, underlined): a reader sees which
  // is which.
  const std::string link = "<span style=\"color: rgb(0,0,255); \">";
  EXPECT_NE(std::string::npos, html.find(link + "Example</span></a>, <a href=\"//__")) << html;
  // A named wiki link's anchor and a keyword's draw that underline too, once: their runs write none of
  // their own, which would draw a second line in the run's colour.
  EXPECT_NE(std::string::npos, html.find("class=\"WikiLink\" title=\"Page\">" + link + "Page</span></a> and ")) << html;
  EXPECT_NE(std::string::npos, html.find(link + "cat</span></a> sat on the ")) << html;
  EXPECT_NE(std::string::npos,
            html.find(" and <span style=\"color: rgb(0,128,0); text-decoration: underline; \">New Page</span>."))
      << html;
  EXPECT_EQ(std::string::npos, html.find("((")) << html;
}

// The appended message shows what the Append methods wrote after the stored text, in order: the
// text, the tab, the anchor, the table, the centred paragraph and the heading copied again.
TEST_F(CliTest, TheAppendedSampleShowsItsAppends) {
  ASSERT_EQ(0, Tavlo({"html", Sample("appended"), "-o", In("appended.html")}).Exit);
  const std::string html = ReadText(In("appended.html"));
  size_t at = 0;
  for (const char* piece : {"Everything below this line was appended", "Text appended in the font in force.",
                            "Name", "after a tab", "<a name=\"prices\">", "<table", "Article", "Price", "align='center'",
                            "A centred paragraph in bold red", "Appended through the chunk methods"}) {
    const size_t found = html.find(piece, at);
    ASSERT_NE(std::string::npos, found) << piece << "\n" << html;
    at = found;
  }
}

// The imported text file, read by Python's own HTML parser: each line of the file a paragraph with its
// words, a line past 79 characters in pieces of 79, as the import cut it.
TEST_F(CliTest, TheImportedTextShowsEachLineAsAParagraph) {
  const std::string path = In("textimport.html");
  ASSERT_EQ(0, Tavlo({"html", Sample("textimport"), "-o", path}).Exit);
  std::string reading;
  ASSERT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_HTML + "' '" + path + "'", &reading)) << reading;
  std::vector<std::string> expected = {"first\tdiv\t"};
  std::istringstream text(ReadText(TAVLO_TEXT_SAMPLE));
  for (std::string line; std::getline(text, line);) {
    // Pieces of 79 characters (UTF-8: a character begins at every byte that is no continuation byte).
    size_t characters = 0;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
      const bool lead = i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
      if (i == line.size() || (lead && characters == 79)) {
        std::string piece = line.substr(start, i - start);
        piece.erase(0, piece.find_first_not_of(' '));  // the reader does not show a leading blank
        if (!piece.empty()) expected.push_back(piece);
        start = i;
        characters = 0;
      }
      if (lead) ++characters;
    }
  }
  EXPECT_EQ(expected, Lines(reading)) << ReadText(path);
}

TEST_F(CliTest, TheLetterShowsItsTextInTheMimeMessage) {
  ASSERT_EQ(0, Tavlo({"mime", Sample("letter"), "-o", In("letter.eml")}).Exit);
  std::string reading;
  ASSERT_EQ(0, RunShell(std::string("python3 '") + TAVLO_CHECK_MIME + "' '" + In("letter.eml") + "'", &reading))
      << reading;
  for (const char* words : {"Quarterly update", "Dear team,", "Kind regards,"})
    EXPECT_NE(std::string::npos, reading.find(words)) << words << "\n" << reading;
}

// The message reads without a defect, in one line-end convention, its lines within the limits, and
// the words of its HTML part are exactly those of the HTML rendering.
// What a reader sees of a MIME message and of the HTML of the same body: the words of the HTML part,
// and those of `tavlo html`'s file.
mimetest::PythonReading ReadMime(const std::string& path, bool htmlWords = false) {
  return mimetest::ReadWithPython(path, htmlWords);
}

// `onlyInMessage`: a word the message's HTML part shows and the note's HTML does not.
void ExpectReadWhole(const mimetest::PythonReading& message, const mimetest::PythonReading& html,
                     const std::string& onlyInMessage = "") {
  EXPECT_EQ(0, message.ExitCode) << ::testing::PrintToString(message.Of("defect"));
  EXPECT_TRUE(message.Of("defect").empty());
  EXPECT_TRUE(message.Of("headerdefect").empty()) << ::testing::PrintToString(message.Of("headerdefect"));
  ASSERT_EQ(1u, message.Of("lines").size());
  std::istringstream lines(message.Of("lines")[0]);
  std::string ends;
  size_t longest = 0;
  size_t longestHeader = 0;
  lines >> ends >> longest >> longestHeader;
  EXPECT_EQ("LF", ends);
  EXPECT_LE(longest, 998u);
  EXPECT_LE(longestHeader, 78u);
  ASSERT_EQ(1u, message.Of("words").size());
  ASSERT_EQ(1u, html.Of("words").size());
  EXPECT_FALSE(html.Words().empty());
  std::string words = message.Words();
  if (!onlyInMessage.empty()) {
    const size_t at = words.find(" " + onlyInMessage + " ");
    ASSERT_NE(std::string::npos, at) << words;
    words.erase(at, onlyInMessage.size() + 1);
  }
  EXPECT_EQ(html.Words(), words);
}

TEST_P(SampleShardTest, EverySampleReachesTheReaderWithTheWordsOfItsHtml) {
  for (const char* sample : Samples()) {
    SCOPED_TRACE(sample);
    const std::string eml = In(std::string(sample) + ".eml");
    const std::string html = In(std::string(sample) + ".html");
    // With a sender and a recipient: without them the lines hold the "<Generated by ...>" texts,
    // which are no addresses.
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"mime", Sample(sample), "-o", eml, "--from",
                                                 "Ana Müller <ana@example.com>", "--to", "team@example.com"}))
                     .Exit);
    ASSERT_EQ(0, Tavlo(WithAttachments(sample, {"html", Sample(sample), "-o", html})).Exit);
    // In the message, the attachment's link shows the file's name beside its icon (the file travels
    // as a part); in the note's HTML the icon alone links to the note's copy.
    ExpectReadWhole(ReadMime(eml), ReadMime(html, true),
                    std::string(sample) == "pictures" ? kPicturesAttachment : "");
  }
}

// A message as users write them: a non-ASCII subject and sender, 500 recipients with names in several
// scripts, and a long body in German, French, Greek, Russian and Japanese, with markup inside words.
TEST_F(CliTest, AMultilingualMessageForManyRecipientsReachesTheReaderWhole) {
  const char* const paragraphs[][3] = {
      {"Für die Umstellung wird ben", "ötigt", "  eine Übersicht aller Änderungen, die im nächsten Quartal anstehen."},
      {"Nous avons prévu une réunion à Genève où l'équipe présentera les résultats détaillés de l'ann", "ée",
       " écoulée."},
      {"Η συνάντηση θα πραγματοποιηθεί την επόμενη εβδομάδα στην Αθήνα με όλους τους συνεργ", "άτες",
       " του έργου."},
      {"Совещание состоится на следующей неделе в Москве, и все участники получат подробный отч", "ёт",
       " заранее."},
      {"来週の会議では、すべての参加者がプロジェクトの進捗状況について詳しく報告し、次の段階の計画を", "確認",
       "します。"},
  };
  Records body;
  body.PabDef(1);
  const testsupport::FontId bold{1, 0x01, 0, 10};
  for (int round = 0; round < 8; ++round) {
    for (const auto& p : paragraphs) {
      body.PabRef(1).Text(plat::Utf8ToLmbcs(p[0])).Text(plat::Utf8ToLmbcs(p[1]), bold).Text(plat::Utf8ToLmbcs(p[2]));
      body.Par();
    }
  }
  std::vector<uint8_t> file = {1, 0};
  file.insert(file.end(), body.Bytes().begin(), body.Bytes().end());
  WriteBytes(In("long.cd"), file);

  std::string to;
  for (int i = 0; i < 500; ++i) {
    const char* names[] = {"Jürgen", "Ελένη", "Иван", "花子", "Anne"};
    to += (i == 0 ? "" : ", ") + std::string(names[i % 5]) + " Nr. " + std::to_string(i) + " <r" + std::to_string(i) +
          "@example.com>";
  }
  const std::string subject = "Grüße – Καλημέρα – Привет – こんにちは: the quarterly report for every team";
  const Outcome o = Tavlo({"mime", In("long.cd"), "-o", In("long.eml"), "--from", "Jürgen Groß <juergen@example.de>",
                           "--to", to, "--subject", subject});
  ASSERT_EQ(0, o.Exit) << o.Err;
  ASSERT_EQ(0, Tavlo({"html", In("long.cd"), "-o", In("long.html")}).Exit);
  const mimetest::PythonReading message = ReadMime(In("long.eml"));
  ExpectReadWhole(message, ReadMime(In("long.html"), true));
  const std::vector<std::string> headers = message.Of("header");
  EXPECT_NE(headers.end(), std::find(headers.begin(), headers.end(), "Subject\t" + subject));
  const std::vector<std::string> addresses = message.Of("address");
  ASSERT_EQ(501u, addresses.size());
  EXPECT_EQ("From\tJürgen Groß\tjuergen@example.de", addresses[0]);
  EXPECT_EQ("To\tJürgen Nr. 0\tr0@example.com", addresses[1]);
  EXPECT_EQ("To\t花子 Nr. 3\tr3@example.com", addresses[4]);
  EXPECT_EQ("To\tAnne Nr. 499\tr499@example.com", addresses[500]);
  // The words inside which the markup changes stay whole.
  const std::string words = message.Words();
  for (const char* word : {"benötigt", "année", "συνεργάτες", "отчёт"})
    EXPECT_NE(std::string::npos, words.find(word)) << word;
}

// The shipped samples are what makesamples writes today, and they hold the text they were made with.
TEST_F(CliTest, TheSamplesAreWhatMakesamplesWrites) {
  const Outcome o = RunProgram(TAVLO_MAKESAMPLES, {dir_}, dir_);
  ASSERT_EQ(0, o.Exit) << o.Err;
  std::vector<std::string> expected;
  for (const char* sample : kSamples) expected.push_back(std::string(sample) + ".cd");
  expected.push_back(kPicturesAttachment);
  expected.push_back("html");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, testsupport::FolderNames(dir_));
  for (const std::string& name : expected) {
    if (name == "html") continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadText(std::string(TAVLO_SAMPLES_DIR) + "/" + name), ReadText(In(name)));
  }
  EXPECT_EQ(std::vector<std::string>(std::begin(kSamplePages), std::end(kSamplePages)), testsupport::FolderNames(In("html")));
  for (const char* name : kSamplePages) {
    SCOPED_TRACE(name);
    const std::string shipped = ReadText(std::string(TAVLO_SAMPLES_DIR) + "/html/" + name);
    EXPECT_FALSE(shipped.empty());
    EXPECT_EQ(shipped, ReadText(In(std::string("html/") + name)));
  }
}

// The sample pages the HTML import reads are valid HTML 4.01 as they stand.
TEST_F(CliTest, TheSamplePagesAreValidHtml401) {
  TAVLO_REQUIRE_VALIDATOR(testsupport::HaveHtml401Validator(), "onsgmls (opensp) or the HTML 4.01 DTDs of sgml-data");
  for (const char* name : kSamplePages) {
    const std::string page = name;
    if (page.size() < 5 || page.compare(page.size() - 5, 5, ".html") != 0) continue;
    SCOPED_TRACE(page);
    EXPECT_EQ(std::vector<std::string>{}, testsupport::HtmlFindings(std::string(TAVLO_SAMPLES_DIR) + "/html/" + page, false));
  }
}

TEST(CliSamples, TheSamplesHoldTheirText) {
  struct Case {
    const char* Sample;
    std::vector<const char*> Paragraphs;  // UTF-8; one per paragraph, in order (a selection)
  };
  const Case cases[] = {
      {"editor", {"Protokoll – Compte rendu", "Points à retenir :", "Die Kantine öffnet früher."}},
      {"letter",
       {"Quarterly update", "Dear team,", "Sales in Zürich grew by 12 %.",
        "Grüße aus Zürich – the budget for März is € 12.500.", "Ana Müller"}},
      {"fonts", {"Fonts", "E = mc2 and H2O."}},
      {"lists", {"Lists", "Book the train", "the charger", "Take the 8:15 train."}},
      {"international",
       {"Grüße – Greetings – Приветствия", "Ελληνικά: Καλημέρα κόσμε.", "日本語: こんにちは世界",
        "Prices: 12,50 € · 9 £ · 1 000 ¥ — “quoted” and ‘single’…"}},
      {"tables", {"Price list", "Article", "Price", "Notebook, squared, A5", "49,00 €", "Saturday", "9:00 - 13:00"}},
      {"layout", {"Harbour festival", "Free entry for children under 12!", "See you there!"}},
      {"forward",
       {"Hello Björn,", "---------- Forwarded message ----------", "Quarterly update", "Dear team,",
        "Sales in Zürich grew by 12 %.", "Ana Müller"}},
      {"pictures", {"Pictures from the harbour", "The flags on the quay:", "See you there!"}},
      {"edited", {"Pet shop inventory", "This paragraph is centred now.", "Article", "Price", "Kind regards"}},
      {"navigation", {"Project links", "Kick-off on 3 March, review on 28 April.", "Who books the rooms?",
                 "Thanks, the dates work for me.", "Kind regards, Ana"}},
  };
  testsupport::ResetPlatform();
  testsupport::NotesDb db("cli/samples.nsf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sample);
    const plat::NoteHandle note = db.Open(db.AddDocument());
    ASSERT_NE(0u, note);
    CDFileLoad_Info info;
    ASSERT_EQ(kRTOk, LoadCDFileIntoNote((std::string(TAVLO_SAMPLES_DIR) + "/" + c.Sample + ".cd").c_str(), note, "Body",
                                        &info));
    EXPECT_EQ(1, info.HasFonts);
    EXPECT_EQ(1u, info.Instances);
    char text[8192];
    size_t length = 0;
    ASSERT_EQ(plat::kOK, plat::ItemToText(note, "Body", '\n', text, sizeof text, &length));
    const std::vector<std::string> paragraphs = Lines(plat::LmbcsToUtf8(std::string_view(text, length)));
    size_t at = 0;
    for (const char* paragraph : c.Paragraphs) {
      const auto found = std::find(paragraphs.begin() + static_cast<long>(at), paragraphs.end(), paragraph);
      EXPECT_NE(paragraphs.end(), found) << paragraph;
      if (found != paragraphs.end()) at = static_cast<size_t>(found - paragraphs.begin());
    }
    plat::NoteClose(note);
  }
  testsupport::ResetPlatform();
}

// `tavlo route`: the add-in loaded by the router converts a message with an Internet recipient to MIME
// (read back by Python's email package with its HTML body), leaves one without it in rich text that
// renders as the input did, and two routers at once share the conversion mutex and both finish.
TEST_F(CliTest, RouteConvertsOrLeavesRichText) {
  const Outcome mime = Tavlo({"route", Sample("letter"), "--to", "jdoe@example.com", "-o", In("out/route")});
  ASSERT_EQ(0, mime.Exit) << mime.Err;
  EXPECT_EQ(Sample("letter") + ": converted to MIME, " + In("out/route") + "/letter.eml\n", mime.Out);
  const mimetest::PythonReading reading = mimetest::ReadWithPython(In("out/route/letter.eml"), false);
  EXPECT_EQ(0, reading.ExitCode);
  EXPECT_NE(std::string::npos, reading.Words().find("Quarterly update")) << reading.Words();
  EXPECT_EQ(std::vector<std::string>{"letter.eml"}, testsupport::FolderNames(In("out/route")));

  const Outcome notes = Tavlo({"route", Sample("letter"), "--to", "John Doe/Acme", "-o", In("rt")});
  ASSERT_EQ(0, notes.Exit) << notes.Err;
  ASSERT_EQ(std::vector<std::string>{"letter.cd"}, testsupport::FolderNames(In("rt")));
  EXPECT_EQ(ReadText(Sample("letter")), ReadText(In("rt/letter.cd")));

  std::ofstream(In("off.ini")) << "iVornastelOutboundRendering=0\n";
  const Outcome off = Tavlo({"route", Sample("letter"), Sample("lists"), "--to", "jdoe@example.com", "--ini",
                             In("off.ini"), "-o", In("off")});
  ASSERT_EQ(0, off.Exit) << off.Err;
  EXPECT_EQ((std::vector<std::string>{"letter.cd", "lists.cd"}), testsupport::FolderNames(In("off")));
  const Outcome html = Tavlo({"html", In("off/lists.cd"), "-o", In("lists.html")});
  const Outcome direct = Tavlo({"html", Sample("lists"), "-o", In("direct.html")});
  ASSERT_EQ(0, html.Exit);
  ASSERT_EQ(0, direct.Exit);
  EXPECT_EQ(ReadText(In("direct.html")), ReadText(In("lists.html")));
}

// The link pass on links.cd through `tavlo route`, by the settings: the banner and the Notes URL text
// in the HTML part; URL texts left in rich text; labels in the text and the NDL files as attachment
// parts of a multipart/mixed message; a template's link text percent-encoded into the URL hotspot; and
// hold mode, which writes nothing.
TEST_F(CliTest, RouteRewritesLinks) {
  const auto route = [&](const std::string& name, const std::string& settings) {
    std::ofstream(In(name + ".ini")) << settings;
    return Tavlo({"route", Sample("links"), "--to", "jdoe@example.com", "--ini", In(name + ".ini"), "-o", In(name)});
  };
  const std::string replica = "85255E01001F0E4B";
  {
    const Outcome o = route("notes", "iVornastelDocLinkType=1\niVornastelPrependDocLink=1\n");
    ASSERT_EQ(0, o.Exit) << o.Err;
    const mimetest::PythonReading reading = mimetest::ReadWithPython(In("notes/links.eml"));
    EXPECT_EQ(0, reading.ExitCode);
    const std::string words = reading.Words();
    EXPECT_NE(std::string::npos, words.find("[doclinks converted]")) << words;
    EXPECT_NE(std::string::npos, words.find("Doc-Link (Budget) notes:///" + replica + "/")) << words;
  }
  {
    const Outcome o = route("text", "iVornastelDocLinkType=4\niVornastelOutboundRendering=0\n");
    ASSERT_EQ(0, o.Exit) << o.Err;
    ASSERT_EQ(std::vector<std::string>{"links.cd"}, testsupport::FolderNames(In("text")));
    ASSERT_EQ(0, Tavlo({"html", In("text/links.cd"), "-o", In("text.html")}).Exit);
    EXPECT_NE(std::string::npos, ReadText(In("text.html")).find("notes://Mail1/__" + replica + ".nsf/"));
  }
  {
    const Outcome o = route("ndl", "iVornastelDocLinkType=2\n");
    ASSERT_EQ(0, o.Exit) << o.Err;
    const mimetest::PythonReading reading = mimetest::ReadWithPython(In("ndl/links.eml"));
    EXPECT_EQ(0, reading.ExitCode);
    const std::string words = reading.Words();
    EXPECT_NE(std::string::npos, words.find("[Link1]")) << words;
    EXPECT_NE(std::string::npos, words.find("Q3 report & plan [Link2]")) << words;
    const std::vector<std::string> parts = reading.Of("part");
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(0u, parts[0].find("0\tmultipart/mixed")) << parts[0];
    std::string all;
    for (const std::string& part : parts) all += part + "\n";
    EXPECT_NE(std::string::npos, all.find("Auto-generated by iVornastel!<NDL>\\n<REPLICA 85255E01:001F0E4B>")) << all;
    const std::string eml = ReadText(In("ndl/links.eml"));
    EXPECT_NE(std::string::npos, eml.find("filename=\"Link1.ndl\"")) << eml;
    EXPECT_NE(std::string::npos, eml.find("filename=\"Link2.ndl\"")) << eml;
  }
  {
    const Outcome o = route("map", "iVornastelDocLinkType=2\niVornastelMapDBFrom1=" + replica +
                                       "\niVornastelMapDBTo1=http://intranet.example.com/%db%/%view%/%note%%ext%&t=%text%\n");
    ASSERT_EQ(0, o.Exit) << o.Err;
    // The rendered anchor comes with the HTML writer of URL hotspots; the stored hotspot holds the URL.
    const mimetest::PythonReading reading = mimetest::ReadWithPython(In("map/links.eml"));
    EXPECT_EQ(0, reading.ExitCode);
    EXPECT_NE(std::string::npos, reading.Words().find("Q3 report & plan")) << reading.Words();
    std::ofstream(In("map/off.ini")) << "iVornastelDocLinkType=2\niVornastelOutboundRendering=0\niVornastelMapDBFrom1="
                                     << replica << "\niVornastelMapDBTo1=http://x/%db%?t=%text%\n";
    ASSERT_EQ(0, Tavlo({"route", Sample("links"), "--to", "jdoe@example.com", "--ini", In("map/off.ini"), "-o",
                        In("mapcd")}).Exit);
    EXPECT_NE(std::string::npos, ReadText(In("mapcd/links.cd")).find("http://x/__" + replica + ".nsf?t=Q3%20report%20%26%20plan"));
  }
  {
    const Outcome o = route("hold", "iVornastelDocLinkType=2\niVornastelMode=1\n");
    ASSERT_EQ(0, o.Exit) << o.Err;
    EXPECT_EQ(Sample("links") + ": held in the mail box\n", o.Out);
    EXPECT_TRUE(testsupport::FolderNames(In("hold")).empty());
  }
}

// Under each DocLinkType bit the message keeps every word its sender wrote in links.cd, in order:
// the words of the message read by Python's email package and html5lib hold the sender's words as a
// subsequence. Bits that the rendering serves (4, 8, 32) convert nothing: the words are the sender's
// alone, without a banner. A message over the link limit goes out unconverted with a warning.
class RouteLinkBitsTest : public CliTest {
 protected:
  std::vector<std::string> RoutedWords(const std::string& name, const std::string& settings) {
    std::ofstream(In(name + ".ini")) << settings;
    const Outcome o =
        Tavlo({"route", Sample("links"), "--to", "jdoe@example.com", "--ini", In(name + ".ini"), "-o", In(name)});
    EXPECT_EQ(0, o.Exit) << o.Err;
    const mimetest::PythonReading reading = mimetest::ReadWithPython(In(name + "/links.eml"));
    EXPECT_EQ(0, reading.ExitCode) << name;
    std::vector<std::string> out;
    std::istringstream in(reading.Words());
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  }
  // The words of links.cd as a reader sees them without the link pass.
  const std::vector<std::string> sender = {"Links", "for",  "the", "planning", "meeting", "The",     "budget:",
                                           "Please", "read", "Q3",  "report",   "&",       "plan",    "before",
                                           "Monday.", "Minutes", "are", "on", "the", "intranet."};
  void ExpectSenderWordsIn(const char* bits, bool exactly) {
    const std::vector<std::string> got = RoutedWords(
        std::string("bits") + bits, std::string("iVornastelDocLinkType=") + bits + "\niVornastelPrependDocLink=1\n");
    size_t at = 0;
    for (const std::string& word : got)
      if (at < sender.size() && word == sender[at]) ++at;
    EXPECT_EQ(sender.size(), at) << bits << ": the word " << (at < sender.size() ? sender[at] : "")
                                 << " is missing from: " << ::testing::PrintToString(got);
    if (exactly) {
      EXPECT_EQ(sender, got) << bits;
    }
  }
};

TEST_F(RouteLinkBitsTest, TextFormsAndNDLFilesKeepTheSendersWords) {
  for (const char* bits : {"1", "2", "16"}) ExpectSenderWordsIn(bits, false);
}

TEST_F(RouteLinkBitsTest, BitsTheRenderingServesChangeNothingAndTheLimitIsSaid) {
  for (const char* bits : {"4", "8", "32"}) ExpectSenderWordsIn(bits, true);
  std::ofstream(In("limit.ini")) << "iVornastelDocLinkType=2\niVornastelDocLinkLimit=1\n";
  const Outcome limited =
      Tavlo({"route", Sample("links"), "--to", "jdoe@example.com", "--ini", In("limit.ini"), "-o", In("limit")});
  EXPECT_EQ(0, limited.Exit);
  EXPECT_NE(std::string::npos,
            limited.Err.find("warning: " + Sample("links") + ": iVornastel: 2 links, more than the limit of 1"))
      << limited.Err;
  // The samples' document links hold their targets twice; each counts once. A message of 201 links
  // gets 200 NDL files, and the one link without a file is said.
  Records many;
  std::vector<uint8_t> link(40, 1);
  link.insert(link.end(), {'c', 0, 0, 0});
  for (int i = 0; i < 201; ++i) many.Word(0xFF92, link);
  std::string file("\x01\x00", 2);
  file.append(many.Bytes().begin(), many.Bytes().end());
  std::ofstream(In("many.cd"), std::ios::binary) << file;
  // A map entry after a gap in the numbering is said with -v, once a message.
  std::ofstream(In("counted.ini")) << "iVornastelDocLinkType=2\niVornastelDocLinkLimit=201\niVornastelDebug=1\n"
                                      "iVornastelMapDBFrom1=85255e01:001f0e4b\niVornastelForceView1=Inbox\n"
                                      "iVornastelMapDBFrom3=0000000000000001\niVornastelMapDBTo3=http://x/\n";
  const Outcome counted = Tavlo({"route", Sample("navigation"), Sample("matched"), In("many.cd"), "--to",
                                 "jdoe@example.com", "--ini", In("counted.ini"), "-o", In("counted"), "-v"});
  EXPECT_EQ(0, counted.Exit) << counted.Err;
  EXPECT_EQ(std::string::npos, counted.Err.find("more than the limit")) << counted.Err;
  size_t three = 0;
  for (size_t at = 0; (at = counted.Err.find("Actual Doclink #3\n", at)) != std::string::npos; ++at) ++three;
  EXPECT_EQ(2u, three) << counted.Err;
  size_t gaps = 0;
  for (size_t at = 0; (at = counted.Err.find("iVornastel: iVornastelMapDBFrom3 is ignored: the mappings end before "
                                             "mapping 2\n", at)) != std::string::npos; ++at)
    ++gaps;
  EXPECT_EQ(3u, gaps) << counted.Err;
  EXPECT_NE(std::string::npos, counted.Err.find("tavlo: warning: " + In("many.cd") +
                                                ": iVornastel: 1 link has no NDL file (a message carries at most "
                                                "200): each is labelled \"[Broken Link (N)]\"\n"))
      << counted.Err;
}

TEST_F(CliTest, RouteFailuresWriteNothing) {
  const Outcome missing = Tavlo({"route", Sample("letter"), In("none.cd"), "-o", In("out")});
  EXPECT_EQ(1, missing.Exit);
  EXPECT_EQ(1u, Lines(missing.Err).size()) << missing.Err;
  EXPECT_TRUE(testsupport::FolderNames(In("out")).empty());
  const Outcome ini = Tavlo({"route", Sample("letter"), "--ini", In("none.ini"), "-o", In("out")});
  EXPECT_EQ(1, ini.Exit);
  EXPECT_EQ("tavlo: cannot read the settings file " + In("none.ini") + "\n", ini.Err);
  EXPECT_EQ(2, Tavlo({"route"}).Exit);
  EXPECT_EQ(2, Tavlo({"route", Sample("letter"), "--xhtml"}).Exit);
  EXPECT_EQ(2, Tavlo({"html", Sample("letter"), "--ini", In("x.ini")}).Exit);
}

TEST_F(CliTest, TwoRoutersAtOnceBothFinish) {
  std::ofstream(In("wait.ini")) << "iVornastelSemaphoreWait=30\n";
  std::vector<std::string> args = {"route"};
  for (const char* sample : kSamples) args.push_back(Sample(sample));
  args.insert(args.end(), {"--to", "jdoe@example.com", "--ini", In("wait.ini"), "-o"});
  std::vector<std::string> first = args, second = args;
  first.push_back(In("one"));
  second.push_back(In("two"));
  std::string out1 = dir_ + "/one.log", out2 = dir_ + "/two.log";
  std::string command;
  auto line = [](const std::vector<std::string>& a) {
    std::string text = std::string("'") + TAVLO_CLI + "'";
    for (const std::string& s : a) text += " '" + s + "'";
    return text;
  };
  std::string output;
  EXPECT_EQ(0, RunShell("(" + line(first) + " > '" + out1 + "' & " + line(second) + " > '" + out2 +
                            "'; r2=$?; wait $!; r1=$?; exit $((r1 + r2)))",
                        &output))
      << output;
  for (const char* dir : {"one", "two"}) {
    const std::vector<std::string> names = testsupport::FolderNames(In(dir));
    EXPECT_EQ(std::size(kSamples), names.size()) << dir;
    // The pictures' attachment is not in the mail box, so that message keeps its rich text.
    for (const std::string& name : names)
      EXPECT_NE(std::string::npos, name.find(name == "pictures.cd" ? ".cd" : ".eml")) << name;
  }
}

}  // namespace
