/*
 * Builds three rich-text bodies as record sequences by chaining calls on one Records object, whose
 * call order is the order of the body. A paragraph definition is placed ahead of the references
 * that use its id, and later paragraphs refer back to it instead of defining it again.
 */
#include "support/editorbodies.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lmbcs.h"

namespace editorbodies {

using testsupport::FontId;
using testsupport::PabSpec;
using testsupport::Records;

testsupport::Records PassThroughAcrossParagraphs() {
  Records r;
  // The pass-through block opened here stays open over two paragraph records, until PassthruEnd in
  // the third paragraph.
  r.PabDef(1).PabRef(1).PassthruBegin().Text("<style>");
  r.Par().PabRef(1).Text("p.note { color: red }</style>");
  r.Par().PabRef(1).PassthruEnd();
  r.Par().PabRef(1).Text(plat::Utf8ToLmbcs("Selección de textos"));
  r.Par().PabRef(1).Text("plain and ").Text("bold words", FontId{.Attributes = 1}).Text(" here");
  r.Par().PabRef(1).PreTable().TableBegin();
  r.Cell(0, 0).PabRef(1).Text("north").Cell(0, 1).PabRef(1).Text("south").TableEnd();
  r.Par().PabRef(1).Text("the end");
  return r;
}

testsupport::Records NumberedAndBulletLists() {
  Records r;
  r.PabDef(1).PabRef(1).Text("Lists");
  r.Par().PabDef(PabSpec{.Id = 2, .Flags = 0x0400, .LeftMargin = 1800, .FirstLine = 1800}).PabRef(2).Text("first bullet");
  r.Par().PabRef(2).Text("second ").Text("bullet", FontId{.Attributes = 1});
  r.Par().PabRef(1).Text("Steps:");
  r.Par().PabDef(PabSpec{.Id = 3, .Flags = 0x1000, .LeftMargin = 1800, .FirstLine = 1800}).PabRef(3).Text("lock up");
  r.Par().PabRef(3).Text("walk to the ").Text("station", FontId{.Attributes = 1});
  r.Par().PabRef(3).Text("take the train");
  r.Par().PabRef(1).Text("That is all.");
  return r;
}

testsupport::Records PicturesWithLineBreaksInCells() {
  Records r;
  // The length is explicit because a view made from the literal alone would stop at the zero byte
  // and be empty.
  const std::string_view lineBreak("\0", 1);
  r.PabDef(1).PabRef(1).Text("Our rooms");
  r.Par().PabRef(1).PreTable().TableBegin();
  const std::vector<uint8_t> largeBegin = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> largeEnd = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t cell = 0; cell < 4; ++cell) {
    // The second and fourth cells' paragraphs are large: the editor cut them behind the picture and
    // carries them over the cut with a paragraph record and a reference between the marks.
    const bool large = cell % 2 == 1;
    // Maps the running number to row and column: cell 3 becomes row 1, column 1.
    r.Cell(cell / 2, cell % 2);
    // Defined once, inside the first cell; the other three cells only refer to id 2, so cell 0
    // must come first.
    if (cell == 0) r.PabDef(PabSpec{.Id = 2, .Justify = 3});
    r.PabRef(2);
    if (large) r.Word(0xFF68, largeBegin);
    r.Begin(0x0099).Graphic().BitmapHeader().End(0x0099);
    if (large) r.Par().PabRef(2);
    r.Text(lineBreak).Text("room " + std::to_string(cell + 1));
    if (large) r.Word(0xFF68, largeEnd);
  }
  r.TableEnd();
  r.Par().PabRef(1).Text("Book early.");
  return r;
}

}  // namespace editorbodies
