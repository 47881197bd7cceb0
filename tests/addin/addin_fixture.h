// Shared fixture of the add-in tests: a router process (the host is named "nrouter") whose add-in
// started once, and mail messages in "mail.box" with a rich-text body of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "addin/addin.h"
#include "platform/notesdb.h"
#include "platform/process.h"
#include "platform/router.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace addintest {

// Shuts the add-in down while the platform still stands.
class ShutdownEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { ShutdownAddin(); }
};

// Starts the add-in of this test program once, as a router's; its shutdown runs before the program ends.
inline void StartRouterAddin() {
  static bool started = [] {
    plat::SetHostProgramPath("/opt/domino/nrouter");
    EXPECT_EQ(MainEntryPoint(), 0);
    plat::SetHostProgramPath("");
    ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment);
    return true;
  }();
  (void)started;
}

// The rich-text body of a message: paragraphs of text.
inline std::vector<uint8_t> BodyRecords(const std::vector<std::string>& paragraphs) {
  std::vector<uint8_t> records;
  for (const std::string& p : paragraphs) {
    const std::vector<uint8_t> para = testsupport::ParagraphRecord();
    const std::vector<uint8_t> text = testsupport::TextRecord(p);
    records.insert(records.end(), para.begin(), para.end());
    records.insert(records.end(), text.begin(), text.end());
  }
  return records;
}

// Every instance of the note's "Body", joined; the soft line breaks of a quoted-printable part taken out.
inline std::string BodyText(plat::NoteHandle note) {
  std::string all;
  for (int i = 0;; ++i) {
    std::vector<uint8_t> v = testsupport::ItemValue(note, "Body", i);
    if (v.empty()) break;
    all.append(v.begin(), v.end());
  }
  for (size_t at; (at = all.find("=\r\n")) != std::string::npos;) all.erase(at, 3);
  return all;
}

// The mail box for one test.
class MailBox : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRouterAddin();
    testsupport::ResetPlatform();
    // Universal ids start again with the platform: the add-in's record of what it processed too.
    ForgetProcessed();
    ASSERT_EQ(plat::DbCreate(plat::kMailBoxPath, "Mail box"), plat::kOK);
    ASSERT_EQ(plat::DbOpen(plat::kMailBoxPath, &box_), plat::kOK);
  }
  void TearDown() override {
    for (plat::NoteHandle n : notes_) plat::NoteClose(n);
    plat::DbClose(box_);
    testsupport::ResetPlatform();
  }

  // A memo with its universal id, to the recipients, with a body of the paragraphs.
  plat::NoteHandle NewMessage(std::initializer_list<std::string_view> to, const std::vector<std::string>& body,
                              std::string_view subject = "Status") {
    plat::NoteHandle note = 0;
    EXPECT_EQ(plat::NoteCreate(box_, &note), plat::kOK);
    plat::OriginatorId oid{};
    EXPECT_EQ(plat::DbNewOriginatorId(box_, &oid), plat::kOK);
    EXPECT_EQ(plat::NoteSetOriginatorId(note, oid), plat::kOK);
    EXPECT_EQ(testsupport::AddText(note, "Form", "Memo"), plat::kOK);
    EXPECT_EQ(testsupport::AddText(note, "Subject", subject), plat::kOK);
    if (to.size() > 0) {
      EXPECT_EQ(testsupport::AddTextList(note, "EnterSendTo", to), plat::kOK);
      EXPECT_EQ(testsupport::AddTextList(note, "SendTo", to), plat::kOK);
    }
    EXPECT_EQ(testsupport::AddRichText(note, "Body", BodyRecords(body)), plat::kOK);
    notes_.push_back(note);
    return note;
  }

  static uint16_t BodyType(plat::NoteHandle note) {
    plat::ItemInfo info{};
    return plat::ItemInfoFirst(note, "Body", &info) == plat::kOK ? info.DataType : 0;
  }

  // Every item of the note: name, type and value.
  static std::vector<std::string> Items(plat::NoteHandle note) {
    std::vector<std::string> out;
    for (size_t i = 0;; ++i) {
      plat::ItemInfo info{};
      char name[256];
      if (plat::ItemInfoAt(note, i, &info, name, sizeof name) != plat::kOK) break;
      const uint8_t* v = plat::LockValue(info.Value);
      out.push_back(std::string(name) + "|" + std::to_string(info.DataType) + "|" +
                    std::string(reinterpret_cast<const char*>(v), info.ValueLength));
      plat::UnlockValue(info.Value);
    }
    return out;
  }

  plat::DbHandle box_ = 0;
  std::vector<plat::NoteHandle> notes_;
};

}  // namespace addintest
