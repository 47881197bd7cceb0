// Where the sender's words stand: a page built from a run of bytes (a table of 60-200 rows with random
// colspans, rowspans, rowspans of 0 and row groups; or lists of random depth holding lists and small
// tables, also inside the table's cells), imported into rich text and written as HTML again. Each
// word of the sender is unique ("w" and a number); the written page is read back, and each word must
// stand in it once, at the row and column of the grid a browser builds for the sender's table (the
// HTML table model: row groups drawn header first and footer last, a merged cell cut at its group's
// end), or at the list level and in the item the sender gave it (a definition's description as far
// in from the item's text as a browser draws it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// What the check looks at: the tables alone, or the lists too (their levels and items).
struct PlacesOptions {
  bool Lists = true;
  bool ListLevels = true;  // each list word at its level and in its item, not only once in the page
  // Merged cells whose columns run into cells from the rows above, which a browser draws over them
  bool Overlaps = true;
  // Now and then a cell of the long table holds a list after its word, each list word at its row and
  // column and, in the cell, at its list level and in its item.
  bool ListsInCells = false;
  // Now and then words in blocks between words (a centre or a division: "a<center>b</center>c", each
  // word of the block on a line of its own and the words after it on the next, in the alignment
  // around them) and quotations, nested too (each quoted word's marks next to it), in list items and
  // cells; and an item holding only an empty list numbered from a given start, each item of the
  // sender's one item of the page.
  bool Blocks = false;
  // Blank text, line ends and comments at the edges of every block (before and after its start and
  // end tags), and now and then a heading after the lists: each word stays whole and in its place.
  bool Blanks = false;
  // How the page reaches its reader: written as a page of the imported body; as the HTML part of the
  // mail the body converts to (written in the conversion's pieces); or received as a message's HTML
  // part, imported and written as a page.
  enum class Road { kPage, kMail, kReceived } Way = Road::kPage;
};

// The page the bytes build (a body's content).
std::string PlacesPage(const uint8_t* data, size_t size, const PlacesOptions& options);

// The page imported and written again, and each word looked for. Empty when every word stands where a
// browser draws it; else the first misplaced word, where it was looked for and where it stands. A
// page the import or the writing refuses is reported so too.
std::string MisplacedWords(const uint8_t* data, size_t size, const PlacesOptions& options);

}  // namespace fuzz
