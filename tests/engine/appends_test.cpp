// The insertions where the walk leaves a target: each Append code writes its records after the
// target (text, line breaks, tabs, page breaks, paragraphs, anchors, tables, attachments, imports),
// and a call that fails anywhere leaves the stored item as it was.
#include "engine/appends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "platform/faults.h"
#include "store/attach.h"

namespace {

using edittest::EditTest;
using edittest::Rec;
using testsupport::Records;

constexpr uint16_t kCodeAppendTableNoMethod = 2443;

Records Hello() {
  Records r;
  r.PabDef(1).PabRef(1).Text("hello");
  return r;
}

// The records behind the first `skip` ones.
std::vector<Rec> After(const std::vector<Rec>& all, size_t skip) {
  return std::vector<Rec>(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
}

std::vector<uint16_t> Signatures(const std::vector<Rec>& records) {
  std::vector<uint16_t> out;
  for (const Rec& r : records) out.push_back(r.Signature);
  return out;
}

class AppendsTest : public EditTest {
 protected:
  std::vector<uint8_t> Stored() const {
    std::vector<uint8_t> all;
    for (const auto& v : testsupport::InstanceValues(note, "Body")) all.insert(all.end(), v.begin(), v.end());
    return all;
  }
  void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
  }
  void TearDown() override {
    for (const std::string& f : files) std::remove(f.c_str());
    EditTest::TearDown();
  }
  std::vector<std::string> files;
};

TEST_F(AppendsTest, AppendCodesWriteTheirRecordsAfterTheTarget) {
  struct Case {
    const char* Name;
    uint16_t Code;
    uint16_t N1, N2;
    const char* T1;
    const char* T2;
    std::string Text;                // every character of the item after the call
    std::vector<uint16_t> Tail;      // the last records written, in order (empty: not checked)
  };
  const std::string nuls32(32, '\0'), nuls40(40, '\0');
  const Case cases[] = {
      {"text", kActionAppendText, 0, 5, "world", nullptr, "helloworld", {}},
      {"coloured text", kActionAppendText, 0, 3, "red", "RED", "hellored",
       {kSigBegin, kSigTextRun, kSigColor, kSigEnd}},
      {"no line breaks", kActionAppendNewLines, 0, 0, nullptr, nullptr, "hello", {}},
      {"32 line breaks", kActionAppendNewLines, 32, 0, nullptr, nullptr, "hello" + nuls32, {}},
      {"40 line breaks", kActionAppendNewLines, 40, 0, nullptr, nullptr, "hello" + nuls40, {}},
      {"line break and paragraph", kActionAppendNewLines, 1, 1, nullptr, nullptr, std::string("hello\0", 6),
       {kSigTextRun, kSigParagraph, kSigPABReference}},
      {"tabs", kActionAppendTabs, 3, 0, nullptr, nullptr, "hello\t\t\t", {}},
      {"page break", kActionAppendPageBreak, 0, 0, nullptr, nullptr, "hello",
       {kSigParagraph, kSigPABDefinition, kSigPABReference, kSigTextRun, kSigParagraph, kSigPABReference}},
      {"paragraph", kActionAppendParagraph, 0, 0, "Justify=Center", nullptr, "hello",
       {kSigParagraph, kSigPABDefinition, kSigPABReference, kSigTextRun}},
      {"anchor", kActionAppendAnchor, 0, 3, "top", nullptr, "hello", {kSigTextRun, kSigAnchor}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(Hello());
    ASSERT_EQ(kRTOk, Run("Everything", c.Code, c.N1, c.N2, c.T1, c.T2));
    const std::vector<Rec> now = Now();
    EXPECT_EQ(c.Text, AllText(now)) << Show(now);
    if (!c.Tail.empty()) {
      ASSERT_GE(now.size(), c.Tail.size()) << Show(now);
      EXPECT_EQ(c.Tail, Signatures(After(now, now.size() - c.Tail.size()))) << Show(now);
    }
  }
}

TEST_F(AppendsTest, PageBreakAndParagraphDefinitionsAreTheirOwn) {
  Open(Hello());
  ASSERT_EQ(kRTOk, Run("Everything", kActionAppendPageBreak));
  std::vector<Rec> defs = Only(Now(), kSigPABDefinition);
  ASSERT_EQ(2u, defs.size());
  EXPECT_EQ(0x0101, defs[1].Word(62));   // a new page before the paragraph
  EXPECT_EQ(1440, defs[1].Word(14));
  EXPECT_NE(defs[0].Word(4), defs[1].Word(4));
  // What follows the page break is in the paragraph definition it followed.
  const std::vector<Rec> refs = Only(Now(), kSigPABReference);
  EXPECT_EQ(defs[0].Word(4), refs.back().Word(2));

  Open(Hello());
  ASSERT_EQ(kRTOk, Run("Everything", kActionAppendParagraph, 0, 0, "Justify=Center"));
  defs = Only(Now(), kSigPABDefinition);
  ASSERT_EQ(2u, defs.size());
  EXPECT_EQ(3, defs[1].Word(6));
  EXPECT_EQ(defs[1].Word(4), Only(Now(), kSigPABReference).back().Word(2));
}

TEST_F(AppendsTest, AnchorsAndTablesAreWrittenWhole) {
  Open(Hello());
  ASSERT_EQ(kRTOk, Run("Everything", kActionAppendAnchor, 0, 3, "top"));
  const std::vector<Rec> anchors = Only(Now(), kSigAnchor);
  ASSERT_EQ(1u, anchors.size());
  EXPECT_EQ(3, anchors[0].Word(4));
  EXPECT_EQ("top", std::string(anchors[0].Bytes.begin() + 10, anchors[0].Bytes.begin() + 13));

  // A name that does not fit the record's work area is refused and writes nothing.
  const std::string longName(5000, 'n');
  const std::vector<uint8_t> stored = Stored();
  EXPECT_EQ(kRTBadArgument, Run("Everything", kActionAppendAnchor, 0, 0, longName.c_str()));
  EXPECT_EQ(stored, Stored());

  for (const uint16_t code : {kActionAppendTable, kCodeAppendTableNoMethod}) {
    Open(Hello());
    session->State->TableBaseWidth = 7200;
    for (int i = 0; i < 3; ++i) session->State->ColumnWidths[i] = 2400;
    ASSERT_EQ(kRTOk, Run("Everything", code, 3, 2, nullptr));
    EXPECT_EQ(1u, Count(Now(), kSigTableBegin));
    EXPECT_EQ(6u, Count(Now(), kSigTableCell));
  }
}

TEST_F(AppendsTest, AttachmentsTakeAFreeName) {
  // The file keeps its name "a.txt" in a folder of its own: tests running side by side must not share it.
  std::string folder = std::string(::testing::TempDir()) + "appends-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder.data()));
  const std::string path = folder + "/a.txt";
  WriteFile(path, {'h', 'i'});
  Open(Hello());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kRTOk, Run("Everything", kActionAppendFileAttachment, 0, 0, path.c_str()));
  std::vector<std::string> names;
  ASSERT_EQ(kRTOk, ListAttachmentNamesLower(note, &names));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "att0.txt", "att1.txt"}), names);
  // The hotspots show the file's own name.
  std::string all;
  for (const Rec& r : Now()) all.append(r.Bytes.begin(), r.Bytes.end());
  EXPECT_NE(std::string::npos, all.find("Att1.txt"));
  EXPECT_NE(std::string::npos, all.find("a.txt"));
  std::remove(path.c_str());
  ::rmdir(folder.c_str());
}

TEST_F(AppendsTest, ImportsCopyACompositeFileAndRefuseAnUnknownKind) {
  const std::string cd = std::string(::testing::TempDir()) + "appends_import.CD";
  Records file;
  file.Raw({1, 0});
  file.PabDef(1).Par().PabRef(1).Text(" imported");
  WriteFile(cd, file.Bytes());
  Open(Hello());
  ASSERT_EQ(kRTOk, Run("Everything", kActionAppendGraphicFile, 0, 0, cd.c_str(), ""));
  EXPECT_EQ("hello imported", AllText(Now()));

  const std::string doc = std::string(::testing::TempDir()) + "appends_import.doc";
  WriteFile(doc, {'x'});
  Open(Hello());
  const std::vector<uint8_t> stored = Stored();
  EXPECT_EQ(kRTBadArgument, Run("Everything", kActionAppendGraphicFile, 0, 0, doc.c_str(), ""));
  EXPECT_EQ(stored, Stored());
}

// Every allocation of an append failing in turn: the call reports it and the item stays as it was,
// until the call succeeds.
TEST_F(AppendsTest, AFailingWriteIsTheCallsStatusAndKeepsTheItem) {
  for (const plat::FaultPoint point : {plat::FaultPoint::MemAllocate, plat::FaultPoint::HeapAllocate}) {
    for (const uint16_t code : {kActionAppendPageBreak, kActionAppendParagraph, kActionAppendText}) {
      SCOPED_TRACE(code);
      unsigned n = 1;
      for (; n < 400; ++n) {
        Open(Hello());
        const std::vector<uint8_t> stored = Stored();
        plat::FailNth(point, n);
        const RTStatus status = Run("Everything", code, 0, 4, "text");
        plat::ClearFaults();
        if (status == kRTOk) break;
        EXPECT_EQ(stored, Stored()) << n;
      }
      EXPECT_LT(n, 400u);
    }
  }
}

}  // namespace
