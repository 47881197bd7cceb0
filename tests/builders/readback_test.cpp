// Builder output committed to a note's "Body" and read back through the exported classes, as a user
// of the engine would: the table, its rows and their cell texts, the layer and the picture.
#include <cstring>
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

// A button, a section and a field written by their builders read back through the classes: the
// button's label, the section's title, and the field as a chunk of its kind and in "$Fields".
TEST_F(ReadBackTest, AButtonSectionAndFieldReadBackThroughTheClasses) {
  TavloRTChunk* builder = item->DefineChunk("Paragraph 1");
  ASSERT_NE(nullptr, builder);
  context->chunk = builder;
  std::memcpy(session->TextBuffer + kHotspotCodeOffset, "1", 1);
  session->TextLength = 1;
  ASSERT_EQ(kRTOk, EmitHotspot(kHotspotKindButton, kHotspotRunFormula, "Button 1", 8, nullptr, 0, context.get()));
  session->TextLength = 0;
  context->text1 = "Section 1";
  ASSERT_EQ(kRTOk, EmitCollapsibleSection(context.get()));
  ASSERT_EQ(kRTOk, AppendTextRecord("Inside", 6, item->State->TextTemplate, &context->writer));
  ASSERT_EQ(kRTOk, EmitHotspotEnd(context.get(), kSigV4HotspotEnd, 0));
  context->text1 = nullptr;
  ASSERT_EQ(kRTOk, BuildFieldFromProperties("Name='Total' Type='Number'", nullptr, context.get()));
  ASSERT_EQ(kRTOk, EmitField(nullptr, "", 1, "Add", context.get()));
  Commit();

  TavloRTItem* reader = Reconnect();
  char text[256] = {};
  TavloRTChunk* button = reader->DefineChunk("Button 1");
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(1, button->Exists());
  button->GetPropertyText("ButtonText", text, sizeof text);
  EXPECT_EQ("Button 1", std::string(text));
  TavloRTChunk* section = reader->DefineChunk("Section 1");
  ASSERT_NE(nullptr, section);
  EXPECT_EQ(1, section->Exists());
  section->GetPropertyText("SectionTitle", text, sizeof text);
  EXPECT_EQ("Section 1", std::string(text));
  TavloRTChunk* field = reader->DefineChunk("Field 1");
  ASSERT_NE(nullptr, field);
  EXPECT_EQ(1, field->Exists());
  char fields[64] = {};
  ASSERT_EQ(plat::kOK, plat::ItemToText(note, "$Fields", ';', fields, sizeof fields, nullptr));
  EXPECT_EQ("Total", std::string(fields));
}

}  // namespace
