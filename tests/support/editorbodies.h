// Bodies of the shapes the editor writes that a change must leave as they were outside its selection,
// built record for record: a pass-through HTML block that runs over several paragraphs, numbered and
// bullet lists, and table cells holding a picture with a line break behind it.
#pragma once

#include "support/records_fixture.h"

namespace editorbodies {

// A style sheet as pass-through HTML: begun in paragraph 1 ("<style>"), its rules in paragraph 2, its
// end marker alone in paragraph 3 (which reads empty); then a paragraph of text with letters outside
// ASCII ("Selección"), one with a bold run, and a table of two cells.
testsupport::Records PassThroughAcrossParagraphs();

// A heading, a bullet list of two items, a paragraph, a numbered list of three items (one definition
// for all three, as the editor writes a list) and a closing paragraph.
testsupport::Records NumberedAndBulletLists();

// A table whose cells each hold a picture followed by a line break (a text run of one zero byte) and
// a caption, centred, as the editor writes a picture with its caption under it; text before and after.
// Two of the cells hold a large paragraph: between its begin and end marks (0xFF68) a paragraph record
// and a reference behind the picture carry the one paragraph over a cut of the item's values.
testsupport::Records PicturesWithLineBreaksInCells();

}  // namespace editorbodies
