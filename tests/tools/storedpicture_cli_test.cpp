// A received message whose one picture its text shows a thousand times, through the commands as a
// user runs them: `tavlo import` stores the picture once (the .CD file stays a small multiple of the
// message, the picture one file beside it), `tavlo html` writes it once and every img of the page
// links that file, `tavlo mime` and `tavlo route` send it as one image part that every img names. The
// page and the messages are read as a browser and a mail reader read them (tests/tools/picture_refs.py:
// html5lib and Python's email package). A picture shown once is kept in the body as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../mime/received_fixture.h"
#include "support/command.h"
#include "scratch_cli.h"
#include "support/notes_fixture.h"

namespace {

// The reader beside this file (found through the page checker's path, which the build gives whole).
const std::string kPictureReader =
    std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/')) + "/picture_refs.py";

// A GIF of 2 x 3 pixels of `size` bytes (its header, then data no command decodes).
std::string PictureOf(size_t size) {
  std::string bytes("GIF89a\x02\x00\x03\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x03\x00"
                    "\x00\x02",
                    28);
  bytes.resize(size - 1, '\x01');
  return bytes + ";";
}

// A message whose HTML part shows its one picture (Content-ID "same") `shows` times.
std::string MessageShowing(const std::string& picture, int shows) {
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < shows; ++i) html += "<img src=\"cid:same\">";
  html += "</body></html>";
  return received::Message(received::Multi(
      "related", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                  received::Leaf("image/gif", "base64", picture, "Content-ID: <same>")}));
}

// What picture_refs.py reads: the image parts (type, Content-ID, size) and the img sources by count.
struct Pictures {
  std::vector<std::vector<std::string>> Images;
  std::map<std::string, int> Sources;
};

class StoredPictureCliTest : public clitest::ScratchCliTest {
 protected:
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/" + folder, error))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The pictures of a page or a message, as a browser and a mail reader read them.
  Pictures ReadPictures(const std::string& name) {
    struct stat st {};
    const std::string python = stat("/usr/bin/python3", &st) == 0 ? "/usr/bin/python3" : "python3";
    const testsupport::CommandRun run =
        testsupport::RunCommand(python + " '" + kPictureReader + "' '" + dir_ + "/" + name + "'");
    EXPECT_EQ(0, run.Exit) << run.Output;
    Pictures pictures;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string what;
      words >> what;
      if (what == "image") {
        std::vector<std::string> fields(3);
        words >> fields[0] >> fields[1] >> fields[2];
        pictures.Images.push_back(fields);
      } else if (what == "source") {
        int count = 0;
        std::string source;
        words >> count >> std::ws;
        std::getline(words, source);
        pictures.Sources[source] = count;
      }
    }
    return pictures;
  }
};

TEST_F(StoredPictureCliTest, APictureShownAThousandTimesTravelsOnce) {
  const std::string picture = PictureOf(20000);
  const std::string message = MessageShowing(picture, 1000);
  Write("m.eml", message);

  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  // The body is a small multiple of the message (a thousand copies would be 20 MB), and the picture
  // one file beside it.
  EXPECT_LE(Read("m.cd").size(), 4 * message.size());
  const std::vector<std::string> attached = Files("m_attachments");
  ASSERT_EQ(1u, attached.size());
  EXPECT_EQ(picture, Read("m_attachments/" + attached[0]));

  const auto page = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  const std::vector<std::string> written = Files("m_files");
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ(picture, Read("m_files/" + written[0]));
  const Pictures shown = ReadPictures("m.html");
  EXPECT_EQ((std::map<std::string, int>{{"m_files/" + written[0], 1000}}), shown.Sources);

  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const Pictures mailed = ReadPictures("back.eml");
  ASSERT_EQ(1u, mailed.Images.size());
  EXPECT_EQ("image/gif", mailed.Images[0][0]);
  EXPECT_EQ(std::to_string(picture.size()), mailed.Images[0][2]);
  const std::string id = mailed.Images[0][1].substr(1, mailed.Images[0][1].size() - 2);
  EXPECT_EQ((std::map<std::string, int>{{"cid:" + id, 1000}}), mailed.Sources);

  const std::string ini = std::string(TAVLO_SAMPLES_DIR) + "/route.ini";
  const auto routed = Tavlo("route m.cd -o routed --ini '" + ini + "' --to reader@example.com");
  ASSERT_EQ(0, routed.Exit) << routed.Err;
  const Pictures relayed = ReadPictures("routed/m.eml");
  ASSERT_EQ(1u, relayed.Images.size());
  EXPECT_EQ(std::to_string(picture.size()), relayed.Images[0][2]);
  const std::string relayedId = relayed.Images[0][1].substr(1, relayed.Images[0][1].size() - 2);
  EXPECT_EQ((std::map<std::string, int>{{"cid:" + relayedId, 1000}}), relayed.Sources);

  // Without the file beside the .CD the page shows every place without a source, and says so once.
  std::filesystem::remove_all(dir_ + "/m_attachments");
  const auto bare = Tavlo("html m.cd -o bare.html");
  ASSERT_EQ(0, bare.Exit) << bare.Err;
  size_t told = 0;
  const std::string said = "could not be read";
  for (size_t at = bare.Err.find(said); at != std::string::npos; at = bare.Err.find(said, at + 1)) ++told;
  EXPECT_EQ(1u, told) << bare.Err;
  EXPECT_EQ((std::map<std::string, int>{{"", 1000}}), ReadPictures("bare.html").Sources);
}

TEST_F(StoredPictureCliTest, APictureShownOnceStaysInTheBody) {
  const std::string picture = PictureOf(20000);
  Write("m.eml", MessageShowing(picture, 1));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_NE(std::string::npos, Read("m.cd").find(picture.substr(0, 10240)));
  EXPECT_TRUE(Files("m_attachments").empty());
  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const Pictures mailed = ReadPictures("back.eml");
  ASSERT_EQ(1u, mailed.Images.size());
  EXPECT_EQ(std::to_string(picture.size()), mailed.Images[0][2]);
}

// Small pictures (128 bytes, no larger than a link to a stored copy) stay in the body at each place,
// and still go out once each: one image part for each distinct picture, which every place names.
TEST_F(StoredPictureCliTest, SmallPicturesAtManyPlacesTravelOnceEach) {
  const std::string small = PictureOf(128);
  std::string other = small;
  other[40] = '\x02';
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < 30; ++i) html += "<img src=\"cid:a\"><img src=\"cid:b\">";
  html += "<img src=\"cid:c\"></body></html>";
  const std::string message = received::Message(received::Multi(
      "related", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                  received::Leaf("image/gif", "base64", small, "Content-ID: <a>"),
                  received::Leaf("image/gif", "base64", small, "Content-ID: <b>"),
                  received::Leaf("image/gif", "base64", other, "Content-ID: <c>")}));
  Write("m.eml", message);
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_TRUE(Files("m_attachments").empty());

  const std::string ini = std::string(TAVLO_SAMPLES_DIR) + "/route.ini";
  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const auto routed = Tavlo("route m.cd -o routed --ini '" + ini + "' --to reader@example.com");
  ASSERT_EQ(0, routed.Exit) << routed.Err;
  for (const std::string name : {"back.eml", "routed/m.eml"}) {
    SCOPED_TRACE(name);
    const Pictures mailed = ReadPictures(name);
    ASSERT_EQ(2u, mailed.Images.size());
    EXPECT_NE(mailed.Images[0][1], mailed.Images[1][1]);
    std::map<std::string, int> expected;
    expected["cid:" + mailed.Images[0][1].substr(1, mailed.Images[0][1].size() - 2)] = 60;
    expected["cid:" + mailed.Images[1][1].substr(1, mailed.Images[1][1].size() - 2)] = 1;
    EXPECT_EQ(expected, mailed.Sources);
  }
}

// On a page the same pictures are one file each beside it, which every place links: a browser finds
// every picture (tests/tools/check_links.py), and the folder holds one file per distinct picture, the
// first place's name kept.
TEST_F(StoredPictureCliTest, SmallPicturesAtManyPlacesAreOneFileEachOnAPage) {
  const std::string small = PictureOf(128);
  std::string other = small;
  other[40] = '\x02';
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < 300; ++i) html += "<img src=\"cid:a\"><img src=\"cid:b\">";
  html += "<img src=\"cid:c\"></body></html>";
  Write("m.eml", received::Message(received::Multi(
                     "related", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                                 received::Leaf("image/gif", "base64", small, "Content-ID: <a>"),
                                 received::Leaf("image/gif", "base64", small, "Content-ID: <b>"),
                                 received::Leaf("image/gif", "base64", other, "Content-ID: <c>")})));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  const auto page = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  std::map<std::string, std::string> files;
  for (const std::string& name : Files("m_files")) files[name] = Read("m_files/" + name);
  ASSERT_EQ(2u, files.size()) << ::testing::PrintToString(files).substr(0, 2000);
  std::map<std::string, int> expected;
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(bytes == small || bytes == other) << name;
    expected["m_files/" + name] = bytes == small ? 600 : 1;
  }
  EXPECT_EQ(expected, ReadPictures("m.html").Sources);
  const testsupport::CommandRun links =
      testsupport::RunCommand("python3 '" + std::string(TAVLO_CHECK_LINKS) + "' --page '" + dir_ + "/m.html'");
  ASSERT_EQ(0, links.Exit) << links.Output;
  size_t leading = 0;
  for (const std::string& line : Lines(links.Output)) {
    if (line.rfind("link\t", 0) != 0) continue;
    ++leading;
    EXPECT_EQ("file", line.substr(line.rfind('\t') + 1)) << line;
  }
  EXPECT_EQ(601u, leading);
}

// With the add-in's debug setting on (samples/route.ini), its line for each message it converts is
// said only with -v, and not as a warning; what went wrong (a picture whose attachment is missing) is
// still said as the message's warning.
TEST_F(StoredPictureCliTest, RouteWarnsOfFaultsNotOfItsDebugLines) {
  Write("m.eml", MessageShowing(PictureOf(2000), 6));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  ASSERT_EQ(1u, Files("m_attachments").size());
  const std::string route = "route m.cd --ini '" + std::string(TAVLO_SAMPLES_DIR) + "/route.ini' --to reader@example.com "
                            "--subject Quarterly -o ";
  const auto quiet = Tavlo(route + "quiet");
  ASSERT_EQ(0, quiet.Exit) << quiet.Err;
  EXPECT_EQ("", quiet.Err);
  const auto verbose = Tavlo(route + "verbose -v");
  ASSERT_EQ(0, verbose.Exit) << verbose.Err;
  const std::vector<std::string> lines = Lines(verbose.Err);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "tavlo: m.cd: iVornastel: Converting email 'Quarterly'"))
      << verbose.Err;
  EXPECT_EQ(std::string::npos, verbose.Err.find("warning")) << verbose.Err;

  std::filesystem::remove_all(dir_ + "/m_attachments");
  const auto missing = Tavlo(route + "missing");
  ASSERT_EQ(0, missing.Exit) << missing.Err;
  const std::vector<std::string> told = Lines(missing.Err);
  ASSERT_FALSE(told.empty());
  for (const std::string& line : told) {
    if (line.empty()) continue;
    EXPECT_EQ(0u, line.rfind("tavlo: warning: m.cd: The picture kept in the attachment ", 0)) << line;
  }
}

// Two files whose Shift-JIS names differ only in a trail byte that is the byte of 'A' or 'a' (ア.txt and
// ヂ.txt) keep their names through the import, beside the .CD file and in the message sent from it.
TEST_F(StoredPictureCliTest, ShiftJisNamesThatDifferInATrailByteStayTwo) {
  const std::string html = "<html><body><p>Hello</p></body></html>";
  Write("m.eml", received::Message(received::Multi(
                     "mixed", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                               received::Leaf("text/plain", "base64", "first\r\n",
                                              "Content-Disposition: attachment; filename*=Shift_JIS''%83A.txt"),
                               received::Leaf("text/plain", "base64", "second\r\n",
                                              "Content-Disposition: attachment; filename*=Shift_JIS''%83a.txt")})));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::map<std::string, std::string> files;
  for (const std::string& name : Files("m_attachments")) files[name] = Read("m_attachments/" + name);
  EXPECT_EQ((std::map<std::string, std::string>{{"\xE3\x82\xA2.txt", "first\r\n"}, {"\xE3\x83\x82.txt", "second\r\n"}}),
            files);
  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const std::string back = Read("back.eml");
  EXPECT_NE(std::string::npos, back.find("filename*=utf-8''%E3%82%A2.txt")) << back;
  EXPECT_NE(std::string::npos, back.find("filename*=utf-8''%E3%83%82.txt")) << back;
  EXPECT_EQ(std::string::npos, back.find("Att0")) << back;
}

// A message carries the pictures its HTML names, and only those: `tavlo route`, whose mail preset
// writes an attachment as a note without its icon, sends no part of the icon; `tavlo mime`, whose page
// shows the icon, sends it. Every image part of either is named by its HTML.
TEST_F(StoredPictureCliTest, AMessageCarriesOnlyThePicturesItsHtmlNames) {
  const std::string samples = TAVLO_SAMPLES_DIR;
  std::filesystem::copy_file(samples + "/pictures.cd", dir_ + "/pictures.cd");
  std::filesystem::create_directory(dir_ + "/pictures_attachments");
  std::filesystem::copy_file(samples + "/pictures-agenda.txt", dir_ + "/pictures_attachments/pictures-agenda.txt");
  const auto sent = Tavlo("mime pictures.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const auto routed = Tavlo("route pictures.cd -o routed --ini '" + samples + "/route.ini' --to reader@example.com");
  ASSERT_EQ(0, routed.Exit) << routed.Err;
  for (const auto& [name, count] : std::vector<std::pair<std::string, size_t>>{{"back.eml", 3}, {"routed/pictures.eml", 2}}) {
    SCOPED_TRACE(name);
    const Pictures mailed = ReadPictures(name);
    std::map<std::string, int> parts;
    for (const std::vector<std::string>& image : mailed.Images)
      parts["cid:" + image[1].substr(1, image[1].size() - 2)] = 1;
    EXPECT_EQ(count, parts.size());
    EXPECT_EQ(parts, mailed.Sources);
  }
}

// A picture part that is marked as an attachment and names its file, shown six times, is kept once in
// an attachment of that name: beside the .CD file, and as the name its one part is sent by.
TEST_F(StoredPictureCliTest, AStoredPictureKeepsTheFileNameOfItsPart) {
  const std::string picture = PictureOf(2000);
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < 6; ++i) html += "<img src=\"cid:same\">";
  html += "</body></html>";
  Write("m.eml", received::Message(received::Multi(
                     "related", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                                 received::Leaf("image/gif; name=\"photo.gif\"", "base64", picture,
                                                "Content-ID: <same>\nContent-Disposition: attachment; "
                                                "filename=\"photo.gif\"")})));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  EXPECT_EQ(std::vector<std::string>{"photo.gif"}, Files("m_attachments"));
  EXPECT_EQ(picture, Read("m_attachments/photo.gif"));
  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const Pictures mailed = ReadPictures("back.eml");
  ASSERT_EQ(1u, mailed.Images.size());
  EXPECT_EQ(0u, mailed.Images[0][1].rfind("<_f_photo.gif_", 0)) << mailed.Images[0][1];
  EXPECT_EQ(std::to_string(picture.size()), mailed.Images[0][2]);
  EXPECT_EQ(6, mailed.Sources.at("cid:" + mailed.Images[0][1].substr(1, mailed.Images[0][1].size() - 2)));
}

// A message whose picture is kept once in an attachment ("Picture1.gif") and whose own attachment is
// named "picture1.gif": the sender's file keeps its name, the stored picture takes another.
TEST_F(StoredPictureCliTest, TheSendersAttachmentKeepsItsName) {
  const std::string picture = PictureOf(2000);
  const std::string text = "the minutes of the meeting\r\n";
  std::string html = "<html><body><p>Hello</p>";
  for (int i = 0; i < 6; ++i) html += "<img src=\"cid:same\">";
  html += "</body></html>";
  const std::string message = received::Message(received::Multi(
      "mixed", {received::Multi("related", {received::Leaf("text/html; charset=utf-8", "7bit", html),
                                            received::Leaf("image/gif", "base64", picture, "Content-ID: <same>")}),
                received::Leaf("text/plain; name=\"picture1.gif\"", "base64", text,
                               "Content-Disposition: attachment; filename=\"picture1.gif\"")}));
  Write("m.eml", message);
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  std::map<std::string, std::string> files;
  for (const std::string& name : Files("m_attachments")) files[name] = Read("m_attachments/" + name);
  ASSERT_EQ(2u, files.size()) << ::testing::PrintToString(files);
  ASSERT_EQ(1u, files.count("picture1.gif")) << ::testing::PrintToString(files);
  EXPECT_EQ(text, files["picture1.gif"]);
  files.erase("picture1.gif");
  EXPECT_EQ(picture, files.begin()->second);
  EXPECT_NE(std::string::npos, files.begin()->first.find(".gif")) << files.begin()->first;

  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  const std::string back = Read("back.eml");
  EXPECT_NE(std::string::npos, back.find("filename=\"picture1.gif\"")) << back.substr(0, 4000);
  EXPECT_EQ(std::string::npos, back.find("Att0")) << back.substr(0, 4000);
  // The picture once, beside the icon of the attachment's hotspot.
  const Pictures mailed = ReadPictures("back.eml");
  EXPECT_EQ(1, std::count_if(mailed.Images.begin(), mailed.Images.end(), [&](const std::vector<std::string>& image) {
              return image[2] == std::to_string(picture.size());
            }));
}

// Pictures kept once whose files are not beside the .CD file: every command shows each place without
// a source (a mail reader cannot open the note's web address, so the message carries none) and says
// so in counted lines: the first 20 pictures by name, then one line that counts the rest.
TEST_F(StoredPictureCliTest, MissingPictureFilesAreToldInCountedLinesByEveryCommand) {
  constexpr int kPictures = 30;
  std::string html = "<html><body><p>Hello</p>";
  std::vector<received::Entity> parts(1);
  for (int i = 0; i < kPictures; ++i) {
    for (int shown = 0; shown < 5; ++shown) html += "<img src=\"cid:p" + std::to_string(i) + "\">";
    std::string picture = PictureOf(4000);
    picture[100] = static_cast<char>(i);
    parts.push_back(received::Leaf("image/gif", "base64", picture, "Content-ID: <p" + std::to_string(i) + ">"));
  }
  html += "</body></html>";
  parts[0] = received::Leaf("text/html; charset=utf-8", "7bit", html);
  Write("m.eml", received::Message(received::Multi("related", parts)));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  ASSERT_EQ(static_cast<size_t>(kPictures), Files("m_attachments").size());
  std::filesystem::remove_all(dir_ + "/m_attachments");

  const auto told = [](const std::string& err) {
    size_t lines = 0;
    const std::string said = ": The picture kept in the attachment ";
    for (size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1)) ++lines;
    return lines;
  };
  const std::string counted = "... and " + std::to_string(kPictures - 20) + " more: picture shown without its source";
  const auto page = Tavlo("html m.cd -o m.html");
  ASSERT_EQ(0, page.Exit) << page.Err;
  EXPECT_EQ(20u, told(page.Err)) << page.Err;
  EXPECT_NE(std::string::npos, page.Err.find(counted)) << page.Err;
  EXPECT_EQ((std::map<std::string, int>{{"", 5 * kPictures}}), ReadPictures("m.html").Sources);

  const auto sent = Tavlo("mime m.cd -o back.eml");
  ASSERT_EQ(0, sent.Exit) << sent.Err;
  EXPECT_EQ(20u, told(sent.Err)) << sent.Err;
  EXPECT_NE(std::string::npos, sent.Err.find(counted)) << sent.Err;
  EXPECT_EQ(std::string::npos, Read("back.eml").find("OpenElement"));
  const Pictures mailed = ReadPictures("back.eml");
  EXPECT_TRUE(mailed.Images.empty());
  EXPECT_EQ((std::map<std::string, int>{{"", 5 * kPictures}}), mailed.Sources);

  const std::string ini = std::string(TAVLO_SAMPLES_DIR) + "/route.ini";
  const auto routed = Tavlo("route m.cd -o routed --ini '" + ini + "' --to reader@example.com");
  ASSERT_EQ(0, routed.Exit) << routed.Err;
  EXPECT_EQ(20u, told(routed.Err)) << routed.Err;
  EXPECT_NE(std::string::npos, routed.Err.find(counted)) << routed.Err;
  EXPECT_EQ(std::string::npos, Read("routed/m.eml").find("OpenElement"));
  EXPECT_EQ((std::map<std::string, int>{{"", 5 * kPictures}}), ReadPictures("routed/m.eml").Sources);
}

// `tavlo route` reads the attachments folder as `tavlo html` and `tavlo mime` do: the files of the
// message's attachments come with it, so the message is converted with them.
TEST_F(StoredPictureCliTest, RouteTakesTheMessagesAttachmentsFromTheFolder) {
  Write("m.eml", received::Message(received::Multi(
                     "mixed", {received::Leaf("text/html; charset=utf-8", "7bit", "<p>See the report.</p>"),
                               received::Leaf("application/pdf", "base64", "%PDF-1.4 the report",
                                              "Content-Disposition: attachment; filename=\"Report.pdf\"")})));
  const auto imported = Tavlo("import m.eml -o m.cd");
  ASSERT_EQ(0, imported.Exit) << imported.Err;
  ASSERT_EQ(1u, Files("m_attachments").size());
  const std::string ini = std::string(TAVLO_SAMPLES_DIR) + "/route.ini";
  const auto routed = Tavlo("route m.cd -o routed --ini '" + ini + "' --to reader@example.com");
  ASSERT_EQ(0, routed.Exit) << routed.Err;
  EXPECT_NE(std::string::npos, routed.Out.find("converted to MIME")) << routed.Out << routed.Err;
  const std::string sent = Read("routed/m.eml");
  EXPECT_NE(std::string::npos, sent.find("filename=\"Report.pdf\"")) << sent;
  EXPECT_NE(std::string::npos, sent.find("\n%PDF-1.4 the report\n")) << sent;
}

}  // namespace
