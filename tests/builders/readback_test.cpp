// Builder output committed to a note's "Body" and read back through the exported classes, as a user
// of the engine would: the table, its rows and their cell texts, the layer and the picture.
#include <string>
#include <vector>

#include "store/rtchunk.h"
#include "tests/builders/builder_fixture.h"

namespace {

using buildertest::BuilderTest;

class ReadBackTest : public BuilderTest {
 protected:
  // A second item on the committed note, as a caller connects one.
  TavloRTItem* Reconnect() {
    auto* reader = new TavloRTItem(session.get());
    EXPECT_EQ(kRTOk, reader->ConnectBackend(note, "Body", 0));
    return reader;
  }
};

TEST_F(ReadBackTest, ATableLayerAndPictureReadBackThroughTheClasses) {
  ASSERT_EQ(kRTOk, AppendTextRecord("Prices", 6, item->State->TextTemplate, &context->writer));
  Columns(3, {"Text=Item", "Text=Price CellColor=Yellow", "Text=Stock VertAlign=Bottom"});
  ASSERT_EQ(kRTOk, EmitTable(3, 4, context.get()));
  context->nextPABID = 10;
  ASSERT_EQ(kRTOk, EmitLayer(1, context.get(), "Text=Note", "10px;20px;200px;50px"));
  ASSERT_EQ(kRTOk, EmitURLImage(2, "https://example.com/a.png", "AltText=A", context.get()));
  Commit();

  TavloRTItem* reader = Reconnect();
  TavloRTChunk* table = reader->DefineChunk("Table 1");
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(1, table->Exists());
  EXPECT_EQ(4, table->GetCount("Row"));
  char text[256] = {};
  table->GetText("Table 1; Row 2", text, sizeof text, 1, " | ");
  EXPECT_EQ("Item | Price | Stock", std::string(text));
  EXPECT_EQ(1, reader->DefineChunk("Layer 1")->Exists());
  EXPECT_EQ(0, reader->DefineChunk("Layer 2")->Exists());
  EXPECT_EQ(1, reader->DefineChunk("Graphic 1")->Exists());
}

}  // namespace
