// The text of a page, and of a received message's HTML part, through `tavlo import` and back out
// through `tavlo html` and `tavlo mime`: words of two scripts side by side in one paragraph, at
// lengths below and above 4 KB and past 64 KB, every word read back from the page and from the
// message's HTML part as a browser reads them (page_markup.py, html5lib), none turned into other
// letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../mime/received_fixture.h"
#include "scratch_cli.h"
#include "support/command.h"

namespace {

// This folder, where the build found check_html.py.
const std::string kHere = std::string(TAVLO_CHECK_HTML).substr(0, std::string(TAVLO_CHECK_HTML).find_last_of('/'));

class ImportTextCliTest : public clitest::ScratchCliTest {
 protected:
  // The words a reader sees in the file (kind "--page" or "--eml"): page_markup.py's text line, split
  // at its blanks.
  std::vector<std::string> Words(const std::string& kind, const std::string& name) {
    const testsupport::CommandRunApart run = testsupport::RunCommandApart(
        "/usr/bin/python3 '" + kHere + "/page_markup.py' " + kind + " '" + dir_ + "/" + name + "'");
    EXPECT_EQ(0, run.Exit) << run.Err;
    std::vector<std::string> words;
    for (const std::string& line : Lines(run.Out)) {
      if (line.rfind("text\t", 0) != 0) continue;
      for (size_t at = 5; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
    return words;
  }
};

// Each mix at each length is a paragraph of its own, so that each is a text of its own for the import
// to translate; the page and the message are each imported once and rendered once each way.
TEST_F(ImportTextCliTest, MixedScriptsComeBackWordForWord) {
  const struct {
    const char* Name;
    std::vector<std::string> Words;
  } mixes[] = {
      {"Cyrillic and Chinese", {"Привет", "你好"}},
      {"Greek and Chinese", {"Καλημέρα", "世界"}},
      {"Cyrillic and Korean", {"Здравствуйте", "안녕하세요"}},
      {"Greek and Japanese", {"Ελλάδα", "こんにちは", "日本語"}},
      {"Latin and Chinese", {"Grüße", "你好"}},
      {"Chinese and emoji", {"中文", "\xF0\x9F\x98\x80"}},
  };
  struct Paragraph {
    std::string Name;
    size_t First, Count;  // its words among all the page's
  };
  std::vector<Paragraph> paragraphs;
  std::vector<std::string> expected;
  std::string page;
  for (const auto& mix : mixes) {
    for (const size_t bytes : {3000u, 6000u, 80000u}) {
      std::string text;
      const size_t first = expected.size();
      while (text.size() < bytes) {
        for (const std::string& word : mix.Words) {
          text += word + " ";
          expected.push_back(word);
        }
      }
      paragraphs.push_back({std::string(mix.Name) + ", " + std::to_string(text.size()) + " bytes", first,
                            expected.size() - first});
      page += "<p>" + text + "</p>\n";
    }
  }
  Write("page.html", page);
  Write("m.eml", received::Message(received::Leaf("text/html; charset=utf-8", "base64", page)));
  for (const std::string source : {"page.html", "m.eml"}) {
    SCOPED_TRACE(source);
    const testsupport::CommandRunApart imported = Tavlo("import " + source + " -o in.cd");
    ASSERT_EQ(0, imported.Exit) << imported.Err;
    const testsupport::CommandRunApart rendered = Tavlo("html in.cd -o out.html");
    ASSERT_EQ(0, rendered.Exit) << rendered.Err;
    const testsupport::CommandRunApart message = Tavlo("mime in.cd -o out.eml");
    ASSERT_EQ(0, message.Exit) << message.Err;
    for (const auto& [kind, name] : {std::pair<std::string, std::string>{"--page", "out.html"}, {"--eml", "out.eml"}}) {
      const std::vector<std::string> read = Words(kind, name);
      EXPECT_EQ(expected.size(), read.size()) << name;
      for (const Paragraph& p : paragraphs) {
        size_t inPlace = 0;
        for (size_t i = p.First; i < p.First + p.Count && i < read.size(); ++i)
          inPlace += expected[i] == read[i] ? 1 : 0;
        EXPECT_EQ(p.Count, inPlace) << name << ": " << p.Name;
      }
    }
  }
}

}  // namespace
