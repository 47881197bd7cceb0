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

#include "htmlparser/htmlparser.h"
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
};

// A browser's left margin of a description.
constexpr int kDescriptionIndent = 40;

struct Page {
  std::string Html;
  std::map<int, Place> Words;  // by the word's number
  int Count = 0;
  int Items = 0;      // the list items made, in the table's cells and after it
  int Separator = 0;  // the word between the table and the lists
};

std::string Word(int n) { return "w" + std::to_string(n); }

struct Cell {
  int Number, ColumnSpan, RowSpan;  // RowSpan 0: to the group's end
  std::string List;                 // a list after the cell's word, or empty
  std::vector<int> ListWords;       // the words of the list that stand in it at a level
};
struct Group {
  std::string Tag;  // "" for rows outside any group
  std::vector<std::vector<Cell>> Rows;
};

void BuildList(Choices& choose, Page* page, std::string& html, int level);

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
        if (options.ListsInCells && choose.Below(8) == 0) {
          // One list or two side by side.
          const int first = page->Count + 1;
          for (int lists = 1 + static_cast<int>(choose.Below(2)); lists > 0; --lists)
            BuildList(choose, page, row.back().List, 1);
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
  html += "<table border=1>";
  for (const Group& g : groups) {
    if (!g.Tag.empty()) html += "<" + g.Tag + ">";
    for (const auto& row : g.Rows) {
      html += "<tr>";
      for (const Cell& cell : row) {
        html += "<td";
        if (cell.ColumnSpan != 1) html += " colspan=" + std::to_string(cell.ColumnSpan);
        if (cell.RowSpan != 1) html += " rowspan=" + std::to_string(cell.RowSpan);
        html += ">" + Word(cell.Number) + cell.List + "</td>";
      }
      html += "</tr>";
    }
    if (!g.Tag.empty()) html += "</" + g.Tag + ">";
  }
  html += "</table>";
}

// A list of the level and what its items hold: words, lists, small tables, definition lists, words
// after them; now and then an item that holds only an empty list.
void BuildList(Choices& choose, Page* page, std::string& html, int level) {
  const bool numbered = choose.Below(2) == 0;
  html += numbered ? "<ol>" : "<ul>";
  const int count = 1 + static_cast<int>(choose.Below(4));
  for (int i = 0; i < count; ++i) {
    const int item = ++page->Items;
    html += "<li>";
    if (choose.Below(10) == 0) {
      // An item that holds only an empty list: an item still, with no word.
      html += "<ol start=23></ol></li>";
      continue;
    }
    const int word = ++page->Count;
    page->Words[word] = Place{Place::kList, 0, 0, level, item};
    html += Word(word);
    bool inner = false;
    if (level < 4 && choose.Below(3) == 0) {
      BuildList(choose, page, html, level + 1);
      inner = true;
    }
    if (choose.Below(4) == 0) {
      html += "<table border=1>";
      for (int r = 0; r < 2; ++r) {
        html += "<tr>";
        for (int c = 0; c < 2; ++c) {
          const int cell = ++page->Count;
          page->Words[cell] = Place{};
          html += "<td>" + Word(cell) + "</td>";
        }
        html += "</tr>";
      }
      html += "</table>";
      inner = true;
    }
    if (choose.Below(8) == 0) {
      // A definition list in the item: its terms and definitions stand in the item, a definition
      // further in than the item's text.
      html += "<dl>";
      for (const char* tag : {"dt", "dd"}) {
        const int n = ++page->Count;
        page->Words[n] = Place{Place::kList, 0, 0, level, item, tag[1] == 'd' ? kDescriptionIndent : 0};
        html += std::string("<") + tag + ">" + Word(n) + "</" + tag + ">";
      }
      html += "</dl>";
      inner = true;
    }
    if (inner && choose.Below(2) == 0) {
      const int tail = ++page->Count;
      page->Words[tail] = Place{Place::kList, 0, 0, level, item};
      html += Word(tail);
    }
    html += "</li>";
  }
  html += numbered ? "</ol>" : "</ul>";
}

Page BuildPage(const uint8_t* data, size_t size, const PlacesOptions& options) {
  Choices choose(data, size);
  Page page;
  BuildTable(choose, &page, options);
  page.Separator = ++page.Count;
  page.Words[page.Separator] = Place{};
  page.Html += "<p>" + Word(page.Separator) + "</p>";
  if (options.Lists) {
    const int lists = 1 + static_cast<int>(choose.Below(3));
    for (int l = 0; l < lists; ++l) BuildList(choose, &page, page.Html, 1);
    const int last = ++page.Count;
    page.Words[last] = Place{};
    page.Html += "<p>" + Word(last) + "</p>";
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

// The left margin a style attribute gives, in whole pixels (inches or pixels; 0 for none).
int MarginPixels(std::string_view style) {
  static constexpr std::string_view kMargin = "margin-left:";
  const size_t at = style.find(kMargin);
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
};

// Each word of the written page: where it stands, and how often.
std::map<int, Seen> ReadWritten(const std::string& html, int separator) {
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
  auto word = [&](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      if (text[i] != 'w' || (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end == i + 1 || (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))) {
        i = end;
        continue;
      }
      const int n = std::atoi(std::string(text.substr(i + 1, end - i - 1)).c_str());
      Seen& s = seen[n];
      ++s.Times;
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
  return seen;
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

// The body's HTML as `tavlo html` writes it, or empty with *why set.
std::string ImportAndWrite(const std::string& html, std::string* why) {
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
    RTStatus status = item->CreateBackend(note, "Body", 1);
    if (status == kRTOk && item->DefaultChunk != nullptr) status = item->DefaultChunk->AppendHTML("IN", html.c_str(), "");
    if (status == kRTOk) status = item->Save();
    if (status == kRTNothingToSave) status = kRTOk;
    if (status == kRTOk) {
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
  const std::string written = ImportAndWrite("<html><body>" + page.Html + "</body></html>", &why);
  if (written.empty()) return why;
  const std::map<int, Seen> seen = ReadWritten(written, page.Separator);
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
  }
  return {};
}

}  // namespace fuzz
