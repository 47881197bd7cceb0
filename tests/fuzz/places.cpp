#include "fuzz/places.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "addin/addin.h"
#include "htmlparser/htmlparser.h"
#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace fuzz {
namespace {

// The choices of the page, read from the bytes; past their end a generator seeded by them goes on, so
// that every input builds a whole page.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {
    for (size_t i = 0; i < size; ++i) state_ = state_ * 31 + data[i];
  }
  // A number below n (n > 0).
  uint32_t Below(uint32_t n) {
    uint32_t value = 0;
    if (at_ < size_) {
      value = data_[at_++];
      if (n > 256 && at_ < size_) value = value * 256 + data_[at_++];
    } else {
      state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
      value = static_cast<uint32_t>(state_ >> 33);
    }
    return value % n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint64_t state_ = 88172645463325252ULL;
};

// Where a browser draws a word: a table word at its row and column, a list word at its level in its
// item (a list word in a cell of the table both); a word of a table in a list is only looked for once.
struct Place {
  enum Kind { kTable, kList, kAnywhere } What = kAnywhere;
  int Row = 0, Column = 0;
  int Level = 0, Item = 0;
  int Indent = 0;  // pixels further in than the item's text
  // Looked at for words of blocks and quotations only: the alignment of the word's line (1 centred, 0
  // not; -1 not looked at), whether the word begins a line, and the marks a browser draws right
  // before and after it (0: not looked at).
  int Align = -1;
  bool LineStart = false;
  char32_t Before = 0, After = 0;
};

// A browser's left margin of a description.
constexpr int kDescriptionIndent = 40;

struct Page {
  bool Blanks = false;  // blank text, line ends and comments at the edges of blocks
  std::string Html;
  std::map<int, Place> Words;  // by the word's number
  int Count = 0;
  int Items = 0;      // the list items made, in the table's cells and after it
  int Separator = 0;  // the word between the table and the lists
};

std::string Word(int n) { return "w" + std::to_string(n); }

// What stands at the edge of a block (before or after its start or end tag) when the page has blanks
// there: nothing, blanks, line ends (of either kind) or a comment among blanks. A browser draws none of
// it: each word stays whole where it stood.
std::string Edge(Choices& choose, const Page* page) {
  if (!page->Blanks) return {};
  static const char* const kEdges[] = {"", "", " ", "\n", "  \n  ", "\r\n", "\t", "<!-- c -->", " <!-- c -->\n", "\n\n"};
  return kEdges[choose.Below(sizeof kEdges / sizeof kEdges[0])];
}

struct Cell {
  int Number, ColumnSpan, RowSpan;  // RowSpan 0: to the group's end
  std::string List;                 // what follows the cell's word (lists, blocks), or empty
  std::vector<int> ListWords;       // the words of that which stand in the cell (at a list level or not)
};
struct Group {
  std::string Tag;  // "" for rows outside any group
  std::vector<std::vector<Cell>> Rows;
};

void BuildList(Choices& choose, Page* page, std::string& html, int level, bool blocks);

// After a word, words in a block or quoted, in the place `where` (at a list level and item, or none):
// a centre or a division between words, each of its words and those after it beginning a line; or a
// quotation, now and then one nested in it, each mark drawn next to its word.
void BuildBlocks(Choices& choose, Page* page, std::string& html, const Place& where, std::vector<int>* made) {
  auto add = [&](Place place) {
    const int n = ++page->Count;
    page->Words[n] = place;
    if (made != nullptr) made->push_back(n);
    return n;
  };
  Place at = where;
  switch (choose.Below(4)) {
    case 0:
    case 1: {
      // "Hello<center>middle</center>Thank you": the middle on a centred line of its own, what follows
      // on the next line in the alignment around it.
      const bool centre = choose.Below(2) == 0;
      at.LineStart = true;
      at.Align = centre ? 1 : 0;
      const int inside = add(at);
      at.Align = 0;
      const int after = add(at);
      html += Edge(choose, page) + (centre ? "<center>" : "<div>") + Edge(choose, page) + Word(inside) +
              Edge(choose, page) + (centre ? "</center>" : "</div>") + Edge(choose, page) + Word(after);
      break;
    }
    default: {
      // She said <q>see you</q>: the marks outside, the nested ones single.
      at.Before = U'\u201C';
      const int first = add(at);
      html += " <q>" + Word(first);
      if (choose.Below(2) == 0) {
        at.Before = U'\u2018';
        at.After = U'\u2019';
        const int inner = add(at);
        at.Before = 0;
        at.After = U'\u201D';
        const int last = add(at);
        html += " <q>" + Word(inner) + "</q> " + Word(last) + "</q>.";
      } else {
        page->Words[first].After = U'\u201D';
        html += "</q>.";
      }
      break;
    }
  }
}

// The table: rows in groups, each cell a word (now and then followed by a list); the places the HTML
// table model gives them.
void BuildTable(Choices& choose, Page* page, const PlacesOptions& options) {
  const bool overlaps = options.Overlaps;
  const int rows = 60 + static_cast<int>(choose.Below(141));
  std::vector<Group> groups;
  for (int made = 0; made < rows;) {
    static const char* const kTags[] = {"", "", "tbody", "thead", "tfoot"};
    std::string tag = kTags[choose.Below(5)];
    // Rows outside groups right after others would be one body with them: they are a body of their own.
    if (tag.empty() && !groups.empty() && groups.back().Tag.empty()) tag = "tbody";
    const int length = std::min(rows - made, 1 + static_cast<int>(choose.Below(40)));
    groups.push_back(Group{tag, {}});
    std::set<std::pair<int, int>> taken;  // the group's slots, as the cells are placed
    for (int r = 0; r < length; ++r) {
      std::vector<Cell> row;
      const int cells = 1 + static_cast<int>(choose.Below(5));
      int column = 0;
      for (int c = 0; c < cells; ++c) {
        int colspan = choose.Below(5) == 0 ? 2 + static_cast<int>(choose.Below(2)) : 1;
        const uint32_t kind = choose.Below(12);
        const int rowspan = kind < 7 ? 1 : kind < 10 ? 2 + static_cast<int>(choose.Below(3))
                                                     : kind == 10 ? 0 : 5 + static_cast<int>(choose.Below(80));
        while (taken.count({r, column}) != 0) ++column;
        // Without overlaps, a merged cell stops before a column a cell from above covers.
        if (!overlaps)
          for (int dc = 1; dc < colspan; ++dc)
            if (taken.count({r, column + dc}) != 0) colspan = dc;
        const int span = rowspan == 0 ? length - r : std::min(rowspan, length - r);
        for (int dr = 0; dr < span; ++dr)
          for (int dc = 0; dc < colspan; ++dc) taken.insert({r + dr, column + dc});
        column += colspan;
        row.push_back(Cell{++page->Count, colspan, rowspan, {}, {}});
        if (options.Blocks && choose.Below(6) == 0)
          BuildBlocks(choose, page, row.back().List, Place{}, &row.back().ListWords);
        if (options.ListsInCells && choose.Below(8) == 0) {
          // One list or two side by side.
          const int first = page->Count + 1;
          for (int lists = 1 + static_cast<int>(choose.Below(2)); lists > 0; --lists)
            BuildList(choose, page, row.back().List, 1, options.Blocks);
          for (int n = first; n <= page->Count; ++n)
            if (page->Words[n].What == Place::kList) row.back().ListWords.push_back(n);
        }
      }
      groups.back().Rows.push_back(row);
    }
    made += length;
  }
  // The grid of each group on its own; the groups drawn header first, footer last.
  std::vector<const Group*> drawn;
  const Group* head = nullptr;
  const Group* foot = nullptr;
  for (const Group& g : groups) {
    if (head == nullptr && g.Tag == "thead") head = &g;
    if (foot == nullptr && g.Tag == "tfoot") foot = &g;
  }
  if (head != nullptr) drawn.push_back(head);
  for (const Group& g : groups)
    if (&g != head && &g != foot) drawn.push_back(&g);
  if (foot != nullptr) drawn.push_back(foot);
  int first = 0;
  for (const Group* g : drawn) {
    const int count = static_cast<int>(g->Rows.size());
    std::set<std::pair<int, int>> taken;
    for (int r = 0; r < count; ++r) {
      int column = 0;
      for (const Cell& cell : g->Rows[r]) {
        while (taken.count({r, column}) != 0) ++column;
        const int span = cell.RowSpan == 0 ? count - r : std::min(cell.RowSpan, count - r);
        for (int dr = 0; dr < span; ++dr)
          for (int dc = 0; dc < cell.ColumnSpan; ++dc) taken.insert({r + dr, column + dc});
        page->Words[cell.Number] = Place{Place::kTable, first + r, column, 0, 0};
        for (const int n : cell.ListWords) {
          Place& place = page->Words[n];
          place.What = Place::kTable;
          place.Row = first + r;
          place.Column = column;
        }
        column += cell.ColumnSpan;
      }
    }
    first += count;
  }
  std::string& html = page->Html;
  html += "<table border=1>" + Edge(choose, page);
  for (const Group& g : groups) {
    if (!g.Tag.empty()) html += "<" + g.Tag + ">" + Edge(choose, page);
    for (const auto& row : g.Rows) {
      html += "<tr>" + Edge(choose, page);
      for (const Cell& cell : row) {
        html += "<td";
        if (cell.ColumnSpan != 1) html += " colspan=" + std::to_string(cell.ColumnSpan);
        if (cell.RowSpan != 1) html += " rowspan=" + std::to_string(cell.RowSpan);
        html += ">" + Edge(choose, page) + Word(cell.Number) + cell.List + Edge(choose, page) + "</td>" + Edge(choose, page);
      }
      html += "</tr>" + Edge(choose, page);
    }
    if (!g.Tag.empty()) html += "</" + g.Tag + ">" + Edge(choose, page);
  }
  html += "</table>" + Edge(choose, page);
}

// A list of the level and what its items hold: words, lists, small tables, definition lists, words
// after them; now and then an item that holds only an empty list.
void BuildList(Choices& choose, Page* page, std::string& html, int level, bool blocks) {
  const bool numbered = choose.Below(2) == 0;
  html += std::string(numbered ? "<ol>" : "<ul>") + Edge(choose, page);
  const int count = 1 + static_cast<int>(choose.Below(4));
  for (int i = 0; i < count; ++i) {
    const int item = ++page->Items;
    html += "<li>" + Edge(choose, page);
    if (choose.Below(10) == 0) {
      // An item that holds only an empty list: an item still, with no word.
      html += blocks ? "<ol start=" + std::to_string(choose.Below(100)) + "></ol></li>" : "<ol start=23></ol></li>";
      continue;
    }
    const int word = ++page->Count;
    page->Words[word] = Place{Place::kList, 0, 0, level, item};
    html += Word(word);
    if (blocks && choose.Below(4) == 0) BuildBlocks(choose, page, html, page->Words[word], nullptr);
    bool inner = false;
    if (level < 4 && choose.Below(3) == 0) {
      BuildList(choose, page, html, level + 1, blocks);
      inner = true;
    }
    if (choose.Below(4) == 0) {
      html += Edge(choose, page) + "<table border=1>" + Edge(choose, page);
      for (int r = 0; r < 2; ++r) {
        html += "<tr>";
        for (int c = 0; c < 2; ++c) {
          const int cell = ++page->Count;
          page->Words[cell] = Place{};
          html += "<td>" + Edge(choose, page) + Word(cell) + Edge(choose, page) + "</td>";
        }
        html += "</tr>";
      }
      html += "</table>" + Edge(choose, page);
      inner = true;
    }
    if (choose.Below(8) == 0) {
      // A definition list in the item: its terms and definitions stand in the item, a definition
      // further in than the item's text.
      html += Edge(choose, page) + "<dl>" + Edge(choose, page);
      for (const char* tag : {"dt", "dd"}) {
        const int n = ++page->Count;
        page->Words[n] = Place{Place::kList, 0, 0, level, item, tag[1] == 'd' ? kDescriptionIndent : 0};
        html += std::string("<") + tag + ">" + Edge(choose, page) + Word(n) + Edge(choose, page) + "</" + tag + ">" +
                Edge(choose, page);
      }
      html += "</dl>" + Edge(choose, page);
      inner = true;
    }
    if (inner && choose.Below(2) == 0) {
      const int tail = ++page->Count;
      page->Words[tail] = Place{Place::kList, 0, 0, level, item};
      html += Word(tail);
    }
    html += Edge(choose, page) + "</li>" + Edge(choose, page);
  }
  html += std::string(numbered ? "</ol>" : "</ul>") + Edge(choose, page);
}

Page BuildPage(const uint8_t* data, size_t size, const PlacesOptions& options) {
  Choices choose(data, size);
  Page page;
  page.Blanks = options.Blanks;
  BuildTable(choose, &page, options);
  page.Separator = ++page.Count;
  page.Words[page.Separator] = Place{};
  page.Html += "<p>" + Edge(choose, &page) + Word(page.Separator);
  if (options.Blocks) BuildBlocks(choose, &page, page.Html, Place{}, nullptr);
  page.Html += Edge(choose, &page) + "</p>" + Edge(choose, &page);
  if (options.Lists) {
    const int lists = 1 + static_cast<int>(choose.Below(3));
    for (int l = 0; l < lists; ++l) BuildList(choose, &page, page.Html, 1, options.Blocks);
    const int last = ++page.Count;
    page.Words[last] = Place{};
    // With blanks, now and then a heading after the lists: it stands after them as a paragraph does.
    const char* tag = page.Blanks && choose.Below(2) == 0 ? "h3" : "p";
    page.Html += std::string("<") + tag + ">" + Edge(choose, &page) + Word(last) + Edge(choose, &page) + "</" + tag + ">";
  }
  return page;
}

// ---- Reading the written page ----------------------------------------------------------------------

// The value of an attribute of a tag's text, or empty.
std::string AttributeOf(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || tag[at - 1] != ' ') continue;
    size_t v = at + name.size();
    if (v >= tag.size() || tag[v] != '=') continue;
    ++v;
    const char quote = v < tag.size() && (tag[v] == '\'' || tag[v] == '"') ? tag[v] : ' ';
    if (quote != ' ') ++v;
    size_t end = v;
    while (end < tag.size() && tag[end] != quote && tag[end] != '>' && !(quote == ' ' && tag[end] == ' ')) ++end;
    return std::string(tag.substr(v, end - v));
  }
  return {};
}

int SpanOf(std::string_view tag, std::string_view name) {
  const std::string value = AttributeOf(tag, name);
  const int n = value.empty() ? 1 : std::atoi(value.c_str());
  return n < 1 ? 1 : n;
}

// The left margin a style attribute gives, in whole pixels (inches or pixels; 0 for none): its last
// one, as a browser reads a declaration said twice (mail's pieces write the class's, then the
// paragraph's own).
int MarginPixels(std::string_view style) {
  static constexpr std::string_view kMargin = "margin-left:";
  const size_t at = style.rfind(kMargin);
  if (at == std::string_view::npos) return 0;
  const std::string value(style.substr(at + kMargin.size()));
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  if (end == value.c_str()) return 0;
  return static_cast<int>(std::lround(std::string_view(end).substr(0, 2) == "in" ? number * 96 : number));
}

struct OpenTable {
  bool Main = false;           // a part of the sender's table
  int FirstRow = 0;            // the sender's row its first row stands for
  int Row = -1, Column = 0;    // the row being read and the next column
  std::set<std::pair<int, int>> Taken;
  int CellColumn = -1;         // the column of the open cell
};

struct Seen {
  Place Where;
  int Times = 0;
  // The line: its alignment (1 centred, else 0), whether the word begins it, the characters a reader
  // sees right before and after the word (a line end as '\n').
  int Align = 0;
  bool LineStart = false;
  char32_t Before = 0, After = 0;
};

// One character of a written text at `at` (a character reference, a UTF-8 sequence or a byte), and
// the length it takes.
char32_t CharacterAt(std::string_view text, size_t at, size_t* length) {
  if (text[at] == '&') {
    const size_t end = text.find(';', at);
    if (end != std::string_view::npos && end - at < 12) {
      *length = end - at + 1;
      const std::string_view name = text.substr(at + 1, end - at - 1);
      if (!name.empty() && name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        return static_cast<char32_t>(std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10));
      }
      static const std::map<std::string_view, char32_t> kNames = {
          {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'}, {"quot", U'"'},
          {"amp", U'&'},         {"lt", U'<'},          {"gt", U'>'},          {"nbsp", U'\u00A0'}, {"apos", U'\''}};
      const auto found = kNames.find(name);
      return found == kNames.end() ? U'?' : found->second;
    }
  }
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (size == 1 || at + size > text.size()) {
    *length = 1;
    return lead;
  }
  char32_t c = lead & (0x3F >> (size - 1));
  for (size_t k = 1; k < size; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  *length = size;
  return c;
}

// The tags that end a line where they stand.
bool EndsLine(const std::string& name) {
  static const std::set<std::string> kTags = {
      "br", "div", "/div", "p", "/p", "li", "/li", "ul", "/ul", "ol", "/ol", "dl", "/dl", "dt", "/dt",
      "dd", "/dd", "table", "/table", "tr", "/tr", "td", "/td", "th", "/th", "center", "/center", "hr",
      "blockquote", "/blockquote", "h1", "/h1", "h2", "/h2", "h3", "/h3", "h4", "/h4", "h5", "/h5",
      "h6", "/h6", "pre", "/pre", "caption", "/caption"};
  return kTags.count(name) != 0;
}

// The alignment a div or p tag gives its lines: 1 centred, 0 another, -1 none of its own.
int AlignmentOf(std::string_view tag) {
  std::string lower(tag);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string align = AttributeOf(lower, "align");
  if (!align.empty()) return align == "center" || align == "middle" ? 1 : 0;
  const size_t at = lower.find("text-align:");
  if (at == std::string::npos) return -1;
  size_t v = at + 11;
  while (v < lower.size() && lower[v] == ' ') ++v;
  return lower.compare(v, 6, "center") == 0 ? 1 : 0;
}

// Each word of the written page: where it stands, and how often.
std::map<int, Seen> ReadWritten(const std::string& html, int separator, int* items) {
  std::map<int, Seen> seen;
  std::vector<OpenTable> tables;
  int mainRows = 0;  // the rows of the sender's table read so far, over its parts
  bool afterTable = false;
  // The lists open outside tables, and those open in the cell of the sender's table being read.
  struct Lists {
    std::vector<int> items;  // the item open at each list level
    // The divisions open: the item each was opened in (0: none) and its left margin in pixels.
    std::vector<std::pair<int, int>> divisions;
    int Indent() const {
      int sum = 0;
      for (const auto& [item, margin] : divisions)
        if (!items.empty() && item == items.back()) sum += margin;
      return sum;
    }
  };
  Lists outside, cell;
  int itemsMade = 0;
  // The lists the next tag or word stands in, or none (in a table inside a list or a cell).
  auto lists = [&]() -> Lists* {
    if (tables.empty()) return &outside;
    return tables.size() == 1 && tables.back().Main ? &cell : nullptr;
  };
  const size_t body = html.find("<body");
  size_t at = body == std::string::npos ? 0 : body;
  // The line being read: whether a word still begins it, the alignments of the open blocks, the last
  // character read, and the word whose next character is still to come.
  bool lineStart = true;
  std::vector<int> alignments;
  char32_t last = '\n';
  Seen* waiting = nullptr;
  auto character = [&](char32_t c) {
    last = c;
    if (waiting != nullptr) {
      waiting->After = c;
      waiting = nullptr;
    }
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != U'\u00A0') lineStart = false;
  };
  auto word = [&](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      if (text[i] != 'w' || (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
        size_t length = 1;
        character(CharacterAt(text, i, &length));
        i += length;
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end == i + 1 || (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))) {
        for (; i < end; ++i) character(static_cast<unsigned char>(text[i]));
        continue;
      }
      const int n = std::atoi(std::string(text.substr(i + 1, end - i - 1)).c_str());
      Seen& s = seen[n];
      ++s.Times;
      s.Before = last;
      s.LineStart = lineStart;
      s.Align = 0;
      for (auto a = alignments.rbegin(); a != alignments.rend(); ++a)
        if (*a != -1) {
          s.Align = *a;
          break;
        }
      character('w');
      waiting = &s;
      last = 'w';
      if (!tables.empty()) {
        const OpenTable& t = tables.back();
        if (tables.size() == 1 && t.Main) {
          s.Where = Place{Place::kTable, t.FirstRow + t.Row, t.CellColumn, 0, 0};
          if (!cell.items.empty()) {
            s.Where.Level = static_cast<int>(cell.items.size());
            s.Where.Item = cell.items.back();
            s.Where.Indent = cell.Indent();
          }
        }
      } else if (!outside.items.empty()) {
        s.Where = Place{Place::kList, 0, 0, static_cast<int>(outside.items.size()), outside.items.back(),
                        outside.Indent()};
      }
      if (n == separator) afterTable = true;
      i = end;
    }
  };
  while (at < html.size()) {
    const size_t open = html.find('<', at);
    word(std::string_view(html).substr(at, (open == std::string::npos ? html.size() : open) - at));
    if (open == std::string::npos) break;
    const size_t close = html.find('>', open);
    if (close == std::string::npos) break;
    const std::string_view tag(html.data() + open, close - open + 1);
    at = close + 1;
    std::string name;
    for (size_t i = 1; i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '/'); ++i)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i])));
    if (EndsLine(name)) {
      lineStart = true;
      character('\n');
      lineStart = true;
    }
    if (name == "div" || name == "p" || name == "center")
      alignments.push_back(name == "center" ? 1 : AlignmentOf(tag));
    else if ((name == "/div" || name == "/p" || name == "/center") && !alignments.empty())
      alignments.pop_back();
    if (name == "table") {
      OpenTable t;
      t.Main = tables.empty() && !afterTable;
      t.FirstRow = mainRows;
      tables.push_back(t);
    } else if (name == "/table" && !tables.empty()) {
      if (tables.size() == 1 && tables.back().Main) mainRows += tables.back().Row + 1;
      tables.pop_back();
    } else if (name == "tr" && !tables.empty()) {
      ++tables.back().Row;
      tables.back().Column = 0;
    } else if ((name == "td" || name == "th") && !tables.empty()) {
      if (tables.size() == 1 && tables.back().Main) cell = Lists{};
      OpenTable& t = tables.back();
      const int row = std::max(t.Row, 0);
      while (t.Taken.count({row, t.Column}) != 0) ++t.Column;
      const int rowSpan = SpanOf(tag, "rowspan");
      const int columnSpan = SpanOf(tag, "colspan");
      for (int dr = 0; dr < rowSpan; ++dr)
        for (int dc = 0; dc < columnSpan; ++dc) t.Taken.insert({row + dr, t.Column + dc});
      t.CellColumn = t.Column;
      t.Column += columnSpan;
    } else if (Lists* open = lists(); open == nullptr) {
    } else if (name == "ul" || name == "ol") {
      open->items.push_back(0);
    } else if ((name == "/ul" || name == "/ol") && !open->items.empty()) {
      open->items.pop_back();
    } else if (name == "li" && !open->items.empty()) {
      open->items.back() = ++itemsMade;
    } else if (name == "div") {
      open->divisions.emplace_back(open->items.empty() ? 0 : open->items.back(), MarginPixels(AttributeOf(tag, "style")));
    } else if (name == "/div" && !open->divisions.empty()) {
      open->divisions.pop_back();
    }
  }
  *items = itemsMade;
  return seen;
}

std::string Mark(char32_t c) {
  if (c == '\n') return "a line end";
  char text[16];
  std::snprintf(text, sizeof text, c < 0x80 && c >= 0x20 ? "'%c'" : "U+%04X", static_cast<unsigned>(c));
  return text;
}

std::string Describe(const Place& p) {
  switch (p.What) {
    case Place::kTable:
      return "row " + std::to_string(p.Row) + " column " + std::to_string(p.Column) +
             (p.Level != 0 ? ", " + Describe(Place{Place::kList, 0, 0, p.Level, p.Item, p.Indent}) : "");
    case Place::kList:
      return "list level " + std::to_string(p.Level) + " item " + std::to_string(p.Item) +
             (p.Indent != 0 ? " " + std::to_string(p.Indent) + " pixels in" : "");
    default: return "outside tables and lists";
  }
}

// The page as a received message: its HTML part in UTF-8, in base64 lines.
std::string ReceivedMessage(const std::string& html) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string message =
      "From: sender@example.com\r\nTo: reader@example.com\r\nSubject: Places\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  std::string line;
  for (size_t i = 0; i < html.size(); i += 3) {
    uint32_t bits = static_cast<unsigned char>(html[i]) << 16;
    if (i + 1 < html.size()) bits |= static_cast<unsigned char>(html[i + 1]) << 8;
    if (i + 2 < html.size()) bits |= static_cast<unsigned char>(html[i + 2]);
    line += kAlphabet[(bits >> 18) & 63];
    line += kAlphabet[(bits >> 12) & 63];
    line += i + 1 < html.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    line += i + 2 < html.size() ? kAlphabet[bits & 63] : '=';
    if (line.size() >= 76 || i + 3 >= html.size()) {
      message += line + "\r\n";
      line.clear();
    }
  }
  return message;
}

// The body's HTML as its reader gets it by the road (`tavlo html` of the imported body, the HTML part
// of the mail it converts to, or `tavlo html` of the body a received message's import makes), or
// empty with *why set.
std::string ImportAndWrite(const std::string& html, PlacesOptions::Road road, std::string* why) {
  static int run = 0;
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("tavlo-places-" + std::to_string(getpid()) + "-" + std::to_string(++run)))
                               .string();
  const std::string database = "fuzz/places.nsf";
  plat::DbDelete(database.c_str());
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  std::string written;
  if (plat::DbCreate(database.c_str(), "Places") == plat::kOK && plat::DbOpen(database.c_str(), &db) == plat::kOK &&
      plat::NoteCreate(db, &note) == plat::kOK) {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    RTStatus status = kRTOk;
    if (road == PlacesOptions::Road::kReceived) {
      status = LoadEmlIntoNote(ReceivedMessage(html), note, "Body");
      // Connecting to the message's body imports its HTML part.
      if (status == kRTOk) status = item->ConnectBackend(note, "Body", 0);
      if (status == kRTOk && item->IsConnected != 1) status = kRTNotFound;
    } else {
      status = item->CreateBackend(note, "Body", 1);
      if (status == kRTOk && item->DefaultChunk != nullptr) status = item->DefaultChunk->AppendHTML("IN", html.c_str(), "");
      if (status == kRTOk) status = item->Save();
      if (status == kRTNothingToSave) status = kRTOk;
    }
    if (status == kRTOk && road == PlacesOptions::Road::kMail) {
      // The add-in's road: the body becomes the message's parts, its HTML written in the conversion's
      // pieces, and the HTML part is read back decoded.
      char conversion[kOptionsMax + 256];
      BuildConversionOptions("Router", conversion, sizeof conversion);
      item->LastStatus = 0;
      item->ConvertToMIME("Body", kHtmlPartHeader, nullptr, "HTML", conversion, 0, conversion, 0, nullptr);
      char* text = nullptr;
      uint32_t length = 0;
      status = item->LastStatus == kRTNothingToSave ? kRTOk : item->LastStatus;
      if (status == kRTOk) status = ReadMimeHtmlBody(note, "Body", "text/html", &text, &length);
      if (text != nullptr) {
        written.assign(text, MimeHtmlLineEnds(text, length));
        plat::HeapFree(text);
      }
      if (status != kRTOk) *why = "the mail's HTML part answered " + std::to_string(status);
      else if (written.empty()) *why = "the mail has no HTML part";
    } else if (status == kRTOk) {
      const std::string path = base + ".html";
      item->ExportToHTML(path.c_str(), "HTML", "", 0, nullptr);
      std::ifstream in(path, std::ios::binary);
      written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::error_code error;
      std::filesystem::remove(path, error);
      std::filesystem::remove_all(base + "_files", error);
      if (written.empty()) *why = "the page was not written (status " + std::to_string(item->LastStatus) + ")";
    } else {
      *why = "the import answered " + std::to_string(status);
    }
  } else {
    *why = "no scratch database";
  }
  if (note != 0) plat::NoteClose(note);
  if (db != 0) plat::DbClose(db);
  plat::DbDelete(database.c_str());
  return written;
}

}  // namespace

std::string PlacesPage(const uint8_t* data, size_t size, const PlacesOptions& options) {
  return BuildPage(data, size, options).Html;
}

std::string MisplacedWords(const uint8_t* data, size_t size, const PlacesOptions& options) {
  const Page page = BuildPage(data, size, options);
  std::string why;
  const std::string written = ImportAndWrite("<html><body>" + page.Html + "</body></html>", options.Way, &why);
  if (written.empty()) return why;
  int items = 0;
  const std::map<int, Seen> seen = ReadWritten(written, page.Separator, &items);
  // Sender's items and written ones pair one to one.
  std::map<int, int> itemOf, senderOf;
  for (const auto& [n, want] : page.Words) {
    const auto found = seen.find(n);
    if (found == seen.end() || found->second.Times != 1) {
      return Word(n) + " stands " + std::to_string(found == seen.end() ? 0 : found->second.Times) +
             " times in the page; a browser draws it once, at " + Describe(want);
    }
    const Place& got = found->second.Where;
    bool right = true;
    if (want.What == Place::kTable)
      right = got.What == Place::kTable && got.Row == want.Row && got.Column == want.Column;
    // A list word, in a cell or not, at its level and in its item; a cell's own word in no list.
    if (right && want.What != Place::kAnywhere && options.ListLevels) {
      right = got.What == want.What && got.Level == want.Level && got.Indent == want.Indent;
      if (right && want.Level != 0) {
        const auto a = itemOf.emplace(want.Item, got.Item);
        const auto b = senderOf.emplace(got.Item, want.Item);
        right = a.first->second == got.Item && b.first->second == want.Item;
      }
    }
    if (!right) return Word(n) + " stands at " + Describe(got) + "; a browser draws it at " + Describe(want);
    const Seen& line = found->second;
    if (want.Align != -1 && line.Align != want.Align)
      return Word(n) + (line.Align == 1 ? " stands in a centred line" : " stands in a line not centred") +
             "; a browser draws it " + (want.Align == 1 ? "centred" : "not centred");
    if (want.LineStart && !line.LineStart)
      return Word(n) + " goes on the line before it (after " + Mark(line.Before) + "); a browser begins a line with it";
    if (want.Before != 0 && line.Before != want.Before)
      return Word(n) + " follows " + Mark(line.Before) + "; a browser draws " + Mark(want.Before) + " right before it";
    if (want.After != 0 && line.After != want.After)
      return Word(n) + " is followed by " + Mark(line.After) + "; a browser draws " + Mark(want.After) + " right after it";
  }
  // Every item of the sender's lists is one item of the page, those without a word too.
  if (options.ListLevels && items != page.Items)
    return "the page has " + std::to_string(items) + " list items; the sender's lists have " + std::to_string(page.Items);
  return {};
}

}  // namespace fuzz
