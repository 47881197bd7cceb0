// The Append methods on a real item, through the engine: what they add reads back through the chunk
// and renders after the text that was there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

using testsupport::Records;

constexpr const char* kPath = "appendmethods/doc.nsf";

class AppendMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetPlatform();
    session = std::make_unique<LSXLsiSession>();
    db = std::make_unique<testsupport::NotesDb>(kPath);
    Records body;
    body.PabDef(1).PabRef(1).Text("Dear team,");
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", body); });
    note = db->Open(id);
    item = new TavloRTItem(session.get());
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
  }
  void TearDown() override {
    session.reset();
    if (note != 0) plat::NoteClose(note);
    db.reset();
    std::remove(file.c_str());
    ::rmdir(folder.c_str());
    testsupport::ResetPlatform();
  }
  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<testsupport::NotesDb> db;
  plat::NoteHandle note = 0;
  TavloRTItem* item = nullptr;
  // A folder of this test's own: the attachment keeps its name "a.txt", and tests running side by
  // side must not share the file.
  std::string folder = [] {
    std::string pattern = std::string(::testing::TempDir()) + "appendmethods-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string(::testing::TempDir());
  }();
  std::string file = folder + "/a.txt";
};

TEST_F(AppendMethodsTest, AppendedContentReadsBackAndRenders) {
  Records signature;
  signature.PabDef(1).PabRef(1).Text("Kind regards");
  const plat::NoteId source =
      db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", signature); });
  {
    std::ofstream out(file, std::ios::binary);
    out << "agenda";
  }

  std::unique_ptr<TavloRTChunk> all(item->DefineChunk("Everything"));
  ASSERT_NE(nullptr, all);
  EXPECT_EQ(kRTOk, all->AppendText(" The prices:", 12, nullptr));
  const char* columns[] = {"Text=Article", "Text=Price"};
  EXPECT_EQ(kRTOk, all->AppendTable(1, 2, 0, "CellBorder=1", columns, 2));
  EXPECT_EQ(kRTOk, all->AppendFileAttachment(file.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(kRTOk, all->AppendFileAttachment(file.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(kRTOk, all->AppendRTChunk("", kPath, source, "Body", "Everything", 0));

  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "att0.txt"}), names);

  char text[512];
  const uint16_t n = all->GetText("Everything", text, sizeof text, 1, "|");
  const std::string read(text, n);
  size_t at = 0;
  for (const char* piece : {"Dear team,", "The prices:", "Article", "Price", "Kind regards"}) {
    const size_t found = read.find(piece, at);
    EXPECT_NE(std::string::npos, found) << piece << " in " << read;
    if (found != std::string::npos) at = found;
  }
  std::unique_ptr<TavloRTChunk> table(item->DefineChunk("Table 1"));
  EXPECT_NE(0, table->Exists());

  uint32_t length = 0;
  const char* html = all->GenerateHTML(nullptr, "HTML", nullptr, 0, nullptr, nullptr, &length);
  ASSERT_NE(nullptr, html);
  const std::string page(html, length);
  at = 0;
  for (const char* piece : {"Dear team, The prices:", "<table", "Article", "Price", "Kind regards"}) {
    const size_t found = page.find(piece, at);
    EXPECT_NE(std::string::npos, found) << piece << " in " << page;
    if (found != std::string::npos) at = found;
  }
}

}  // namespace

// A chunk of another document copies the records its definition finds, behind the text that was
// there: a paragraph range with its paragraph breaks, the whole run that holds a found text, a list
// of paragraphs or texts as those targets alone. A table
// cell's range begins with the cell's own record, which has no table to go into outside one: the
// call is refused with the table-format status and the item stays as it was.
TEST_F(AppendMethodsTest, AppendRTChunkCopiesWhatTheSourceDefinitionFinds) {
  Records source;
  source.PabDef(1).PabRef(1).Text("First paragraph").Par().Text("Second paragraph").Par().Text("Third paragraph");
  source.Par().TableBegin();
  source.Cell(0, 0).Text("North cell").Cell(0, 1).Text("East cell");
  source.Cell(1, 0).Text("South cell").Cell(1, 1).Text("West cell");
  source.TableEnd().Par().Text("Closing words with a needle inside");
  struct Case {
    const char* Definition;
    RTStatus Status;
    const char* Expected;  // the target's text after the call, paragraphs joined by '|'
  };
  const Case cases[] = {
      {"Paragraph 2", kRTOk, "Dear team,|Second paragraph"},
      {"Paragraph 2-3", kRTOk, "Dear team,|Second paragraph|Third paragraph"},
      {"Text Substring 'needle' 1", kRTOk, "Dear team,Closing words with a needle inside"},
      {"Table 1; Row 2; Column 1", kRTNestingError, "Dear team,"},
      {"Text Substring 'haystack' 1", kRTNotFound, "Dear team,"},
      // Separate targets are copied as themselves, not with what lies between them.
      {"Paragraph 1,3", kRTOk, "Dear team,|First paragraph|Third paragraph"},
      {"Text Substring 'paragraph' *", kRTOk, "Dear team,First paragraph|Second paragraph|Third paragraph"},
      // A source definition that does not parse is the caller's mistake, as for DefineChunk.
      {"Paragraph 1-", kRTBadArgument, "Dear team,"},
      {"Text 'abc", kRTBadArgument, "Dear team,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Definition);
    TearDown();
    SetUp();
    const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", source); });
    std::unique_ptr<TavloRTChunk> all(item->DefineChunk("Everything"));
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(c.Status, all->AppendRTChunk("", kPath, id, "Body", c.Definition, 0));
    char text[512];
    const uint16_t n = all->GetText("Everything", text, sizeof text, 1, "|");
    EXPECT_EQ(c.Expected, std::string(text, n));
  }
}

namespace {

// Appended into a table cell, a chunk of another document lands inside that cell, behind its text;
// the other cells keep theirs.
TEST_F(AppendMethodsTest, AppendRTChunkIntoATableCell) {
  Records source;
  source.PabDef(1).PabRef(1).Text("First paragraph").Par().Text("Second paragraph");
  const plat::NoteId sourceId =
      db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", source); });
  Records body;
  body.PabDef(1).PabRef(1).Text("Prices").Par().Table(2, 2).Par().Text("End");
  const plat::NoteId id = db->AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", body); });
  const plat::NoteHandle target = db->Open(id);
  auto* tableItem = new TavloRTItem(session.get());
  ASSERT_EQ(kRTOk, tableItem->ConnectBackend(target, "Body", 0));
  std::unique_ptr<TavloRTChunk> cell(tableItem->DefineChunk("Table 1; Row 2; Column 1"));
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(kRTOk, cell->AppendRTChunk("", kPath, sourceId, "Body", "Paragraph 2", 0));
  std::unique_ptr<TavloRTChunk> all(tableItem->DefineChunk("Everything"));
  const auto text = [&](const char* definition) {
    char buffer[512];
    const uint16_t n = all->GetText(definition, buffer, sizeof buffer, 1, "|");
    return std::string(buffer, n);
  };
  EXPECT_EQ("1,0|Second paragraph", text("Table 1; Row 2; Column 1"));
  EXPECT_EQ("1,1", text("Table 1; Row 2; Column 2"));
  EXPECT_EQ("0,0", text("Table 1; Row 1; Column 1"));
  EXPECT_EQ("Prices|0,0|0,1|1,0|Second paragraph|1,1|End", text("Everything"));
  plat::NoteClose(target);
}

}  // namespace
