/*
 * Checks HTML and XHTML files with external tools and returns their complaints as text, where an
 * empty result means nothing was reported. HtmlFindings runs onsgmls or xmllint and drops the
 * complaints that Allowed accepts, using TagAt to find the element that an onsgmls message does
 * not name. It does not look for the tools itself, so callers should ask HaveHtml401Validator or
 * HaveXhtmlValidator first. XhtmlOutputOf picks the file to check out of a command's arguments.
 */
#include "support/validators.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/command.h"

namespace testsupport {

namespace {

constexpr const char* kHtml401Catalog = "/usr/share/sgml/html/dtd/4.01/catalog";
constexpr const char* kHtmlEntityCatalog = "/usr/share/sgml/html/entities/catalog";
constexpr const char* kXmlCatalog = "/etc/xml/catalog";

std::string Run(const std::string& command) { return RunCommand(command).Output; }

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Attributes the DTDs lack that the writers write on purpose, by element.
bool Allowed(std::string element, std::string attribute) {
  // Both names are folded to lower case, so a tool that reports them in upper case matches as
  // well.
  for (auto& c : element) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : attribute) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((element == "td" || element == "th") && (attribute == "border" || attribute == "background")) return true;
  if ((element == "table" || element == "p" || element == "div") && (attribute == "vspace" || attribute == "hspace"))
    return true;
  return element == "hr" && attribute == "color";
}

// The name of the tag that stands at or before a line and column (both from 1) of a file.
std::string TagAt(const std::vector<std::string>& lines, size_t line, size_t column) {
  if (line == 0 || line > lines.size()) return {};
  // Walk back from the position (crossing lines) to the "<" that opened the tag.
  size_t l = line - 1;
  // The column counts from 1, so used as an index it points just past the reported character, and
  // the loop steps back before it looks. In <p><td x="1"> column 8 is the x; the walk goes back
  // from there to the second "<" and returns "td". The minimum covers columns beyond the end of
  // the line.
  size_t c = std::min(column, lines[l].size());
  for (;;) {
    const std::string& text = lines[l];
    while (c > 0) {
      --c;
      if (text[c] == '<') {
        size_t end = c + 1;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        // A closing tag gives an empty name because "/" ends the scan at once. Allowed accepts no
        // empty element, so such a finding is kept.
        return text.substr(c + 1, end - c - 1);
      }
    }
    if (l == 0) return {};
    --l;
    c = lines[l].size();
  }
}

}  // namespace

bool ValidatorsRequired() {
  const char* value = std::getenv("TAVLO_REQUIRE_VALIDATORS");
  // Unset, empty and "0" mean not required; any other value, even "no", means required.
  return value != nullptr && std::strcmp(value, "0") != 0 && value[0] != '\0';
}

bool HaveHtml401Validator() {
  return HaveTool("onsgmls") && access(kHtml401Catalog, R_OK) == 0 && access(kHtmlEntityCatalog, R_OK) == 0;
}

bool HaveXhtmlValidator() { return HaveTool("xmllint") && access(kXmlCatalog, R_OK) == 0; }

std::string XmlWellFormedness(const std::string& path) {
  static constexpr const char* kScript =
      "import sys, xml.parsers.expat as X\n"
      "p = X.ParserCreate()\n"
      "try:\n"
      "    p.ParseFile(open(sys.argv[1], 'rb'))\n"
      "except X.ExpatError as e:\n"
      "    print(e)\n";
  const CommandRun run = RunCommand("python3 -c " + ShellQuoted(kScript) + " " + ShellQuoted(path));
  // The script catches a parse error and prints it, so that case exits with 0. A failed run
  // without output has to be reported here, or its empty text would pass for a well-formed file.
  if (run.Exit != 0 && run.Output.empty()) return "python3 could not be run";
  return run.Output;
}

std::string XhtmlOutputOf(const std::vector<std::string>& args) {
  bool xhtml = false;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--xhtml") xhtml = true;
    // The last -o wins, and one with no argument after it is ignored.
    if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) out = args[i + 1];
  }
  return xhtml ? out : std::string();
}

std::string XhtmlOutputOf(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  // Tracks whether a word has begun, separately from its text, so that an empty pair of quotes
  // still counts as a word. The line -o 'my file.html' --xhtml splits into three words and gives
  // my file.html. A backslash escapes the next character only outside quotes.
  bool inWord = false;
  char quote = 0;
  for (size_t at = 0; at < commandLine.size(); ++at) {
    const char c = commandLine[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && at + 1 < commandLine.size()) {
      word += commandLine[++at];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return XhtmlOutputOf(words);
}

std::vector<std::string> HtmlFindings(const std::string& path, bool xhtml) {
  std::vector<std::string> findings;
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::vector<std::string> lines = SplitLines(content.str());
  if (!xhtml) {
    const std::string output = Run(std::string("SGML_CATALOG_FILES= onsgmls -s -c ") + kHtml401Catalog + " -c " +
                                   kHtmlEntityCatalog + " '" + path + "'");
    // The groups are line, column and attribute. Output of any other shape fails the match and is
    // kept as a finding.
    static const std::regex noAttribute(R"re(^onsgmls:.*:(\d+):(\d+):E: there is no attribute "([A-Za-z]+)"$)re");
    for (const std::string& line : SplitLines(output)) {
      std::smatch m;
      if (std::regex_match(line, m, noAttribute) &&
          Allowed(TagAt(lines, std::stoul(m[1]), std::stoul(m[2])), m[3].str()))
        continue;
      findings.push_back(line);
    }
    return findings;
  }
  const std::string xmllint = std::string("XML_CATALOG_FILES=") + kXmlCatalog + " xmllint --noout --nonet ";
  // The first pass loads the DTD but does not validate. If it reports anything, the validating
  // pass is skipped, so the same errors are not listed twice.
  for (const std::string& line : SplitLines(Run(xmllint + "--loaddtd '" + path + "'"))) findings.push_back(line);
  if (!findings.empty()) return findings;
  static const std::regex noDeclaration(
      R"re(^.*: element ([A-Za-z0-9]+): validity error : No declaration for attribute ([A-Za-z]+) of element ([A-Za-z0-9]+)$)re");
  for (const std::string& line : SplitLines(Run(xmllint + "--valid '" + path + "'"))) {
    if (line.rfind(path + ":", 0) != 0) continue;  // the excerpt and caret lines under a finding
    std::smatch m;
    // This message names the element itself, in group 3, with the attribute in group 2, so TagAt
    // is not needed.
    if (std::regex_match(line, m, noDeclaration) && Allowed(m[3].str(), m[2].str())) continue;
    findings.push_back(line);
  }
  return findings;
}

}  // namespace testsupport
