// The words of the sender stand where a browser draws them, for a fixed set of the pages the places
// fuzz program builds (fuzz/places.h): long tables of random spans, rowspans of 0 and row groups over
// the 64-row parts, merged cells overlapping or not, each word at its row and column; lists of random
// depth holding lists and tables, each word at its list level and in its item.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/places.h"
#include "htmlparser/htmlparser.h"

namespace {

std::vector<uint8_t> Seed(uint32_t n) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>((n * 2654435761u) >> (i * 3)));
  return bytes;
}

// Every word of each seed's page once, in its place; the page is shown with a failure.
void ExpectEveryWordInPlace(std::initializer_list<uint32_t> seeds, const fuzz::PlacesOptions& options) {
  for (const uint32_t n : seeds) {
    const std::vector<uint8_t> bytes = Seed(n);
    SCOPED_TRACE(fuzz::PlacesPage(bytes.data(), bytes.size(), options));
    EXPECT_EQ("", fuzz::MisplacedWords(bytes.data(), bytes.size(), options));
    ReleaseHTMLParserTables();
  }
}

TEST(PlacesTest, EveryTableWordAtItsRowAndColumn) {
  fuzz::PlacesOptions options;
  options.Lists = false;
  options.Overlaps = false;
  ExpectEveryWordInPlace({1u, 2u, 3u, 4u}, options);
}

// Merged cells whose columns run into merged cells from the rows above (which a browser draws over
// them): the pages that moved a word, among them merged cells that go on over a part's edge.
TEST(PlacesTest, EveryTableWordAtItsRowAndColumnWhereMergedCellsOverlap) {
  fuzz::PlacesOptions options;
  options.Lists = false;
  ExpectEveryWordInPlace({2u, 3u, 5u, 10u}, options);
}

// Each word of the lists stands once, at its list level and in its item.
TEST(PlacesTest, EveryListWordAtItsLevelInItsItem) {
  fuzz::PlacesOptions options;
  options.Overlaps = false;
  ExpectEveryWordInPlace({101u, 102u, 103u, 104u}, options);
}

// Lists and tables, merged cells overlapping: the pages that moved a word (a list whose last item ends
// with a table ran on into the next list; a list after one whose last item ends two levels further in
// stood inside it).
TEST(PlacesTest, EveryWordInItsPlaceWithListsAndOverlappingCells) {
  const fuzz::PlacesOptions options;
  ExpectEveryWordInPlace({370u, 1020u, 1183u, 1599u}, options);
}

// After the long table the page goes out to its file in pieces, and one may end right after a table
// in a nested item: the text after that table stays in the item (pages where it fell out of every
// list; where a piece ends moves with any change of what is written before it).
TEST(PlacesTest, TextAfterATableInANestedItemStaysInItWhereThePageWentOut) {
  const fuzz::PlacesOptions options;
  ExpectEveryWordInPlace({512u, 1506u, 1935u}, options);
}

// Lists in the table's cells, one or two side by side: each word at its row and column and at its
// level in its item (pages where a list ran on into the one before it in its cell, where the cell's
// text or the cell's paragraph comes first, also after an item ending levels further in with a table).
TEST(PlacesTest, EveryListWordInACellAtItsLevelInItsItem) {
  fuzz::PlacesOptions options;
  options.ListsInCells = true;
  ExpectEveryWordInPlace({2u, 6u, 13u, 24u}, options);
}

// A definition list in an item: its term at the item's text, its description a browser's 40 pixels
// further in, each in its item (the first pages of the fixed set that hold one).
TEST(PlacesTest, DefinitionsInAnItemStandInIt) {
  fuzz::PlacesOptions options;
  options.Overlaps = false;
  int checked = 0;
  for (uint32_t n = 200; n < 400 && checked < 2; ++n) {
    const std::vector<uint8_t> bytes = Seed(n);
    const std::string page = fuzz::PlacesPage(bytes.data(), bytes.size(), options);
    if (page.find("<li>") == std::string::npos || page.find("<dd>") == std::string::npos) continue;
    ++checked;
    SCOPED_TRACE(page);
    EXPECT_EQ("", fuzz::MisplacedWords(bytes.data(), bytes.size(), options));
    ReleaseHTMLParserTables();
  }
  EXPECT_EQ(2, checked);
}

// Words in centred blocks and divisions between words, each on a line of its own and the words after
// them on the next in the alignment around them, quotations with their marks, in cells and items of
// long pages (pages whose centred words, past the first 255 paragraph definitions of a table of
// many cells or in a list item, were written in lines not centred).
TEST(PlacesTest, WordsOfBlocksAndQuotationsOnTheirLinesWithTheirMarks) {
  fuzz::PlacesOptions options;
  options.Blocks = true;
  ExpectEveryWordInPlace({1u, 2u, 3u, 5u}, options);
}

// Lists in cells with blocks in their items: a list right after one whose last item holds a centred
// block stands on the cell's own definition, so the lists nested in the next cell's lists, and what
// follows a centred block in their items, are not centred (a page where they were).
TEST(PlacesTest, WordsAfterACentredBlockInAnItemOfACellNotCentred) {
  fuzz::PlacesOptions options;
  options.Overlaps = false;
  options.ListsInCells = true;
  options.Blocks = true;
  ExpectEveryWordInPlace({21u}, options);
}

// A sweep over many seeds, run by hand: PLACES_FROM and PLACES_TO (the seeds), PLACES_OPTIONS (bits:
// 1 lists, 2 list levels, 4 overlaps, 8 lists in cells, 16 blocks and quotations; 32 the mail's HTML
// part, 64 a received message; 128 blanks, line ends and comments at the blocks' edges). Each
// misplaced word is printed with its seed (and with PLACES_PAGE set, the page), and the sweep goes on.
TEST(PlacesTest, DISABLED_Sweep) {
  const char* from = std::getenv("PLACES_FROM");
  const char* to = std::getenv("PLACES_TO");
  const char* bits = std::getenv("PLACES_OPTIONS");
  const uint32_t first = from != nullptr ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10)) : 1;
  const uint32_t last = to != nullptr ? static_cast<uint32_t>(std::strtoul(to, nullptr, 10)) : first;
  const unsigned set = bits != nullptr ? static_cast<unsigned>(std::strtoul(bits, nullptr, 10)) : 7;
  fuzz::PlacesOptions options;
  options.Lists = (set & 1) != 0;
  options.ListLevels = (set & 2) != 0;
  options.Overlaps = (set & 4) != 0;
  options.ListsInCells = (set & 8) != 0;
  options.Blocks = (set & 16) != 0;
  options.Blanks = (set & 128) != 0;
  options.Way = (set & 32) != 0   ? fuzz::PlacesOptions::Road::kMail
                : (set & 64) != 0 ? fuzz::PlacesOptions::Road::kReceived
                                  : fuzz::PlacesOptions::Road::kPage;
  int misplaced = 0;
  for (uint32_t n = first; n <= last; ++n) {
    const std::vector<uint8_t> bytes = Seed(n);
    const std::string found = fuzz::MisplacedWords(bytes.data(), bytes.size(), options);
    ReleaseHTMLParserTables();
    if (found.empty()) continue;
    ++misplaced;
    std::printf("seed %u options %u: %s\n", n, set, found.c_str());
    if (std::getenv("PLACES_PAGE") != nullptr) std::printf("%s\n", fuzz::PlacesPage(bytes.data(), bytes.size(), options).c_str());
    std::fflush(stdout);
  }
  std::printf("seeds %u-%u options %u: %d misplaced\n", first, last, set, misplaced);
}

}  // namespace
