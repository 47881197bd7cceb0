// File names from outside: what a cleaned name keeps and replaces, where a long name is cut, the
// stored name that fits the note and a file alike, a note's name made a file name, the escaping of
// a name for the error stream, and the names given out when the wanted one is taken.
#include "store/filename.h"
#include "store/attach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

TEST(FileName, CleanedNamesKeepNothingThatMisleads) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"c:\\temp\\x.doc", "x.doc"},
      {"invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},         // U+202E
      {"a\xE2\x81\xA6" "b\xE2\x81\xA9.txt", "a_b_.txt"},            // isolates
      {"csi\xC2\x9B" "1m.txt", "csi_1m.txt"},                       // U+009B
      {"zw\xE2\x80\x8B\xE2\x80\x8C\xEF\xBB\xBF.txt", "zw___.txt"},  // zero-width
      {"a\xEF\xBC\x8F" "b\xE2\x88\x95" "c.txt", "a_b_c.txt"},       // U+FF0F, U+2215
      {"-n.txt", "_n.txt"},
      {".profile", "_profile"},
      {"  report.pdf . ", "report.pdf"},
      {"...", ""},
      {"bad\xFF\xC3.txt", "bad__.txt"},                             // not UTF-8
      {"a:b*c?.txt", "a_b_c_.txt"},
      {"caf\xC3\xA9 \xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf", "caf\xC3\xA9 \xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(c.Out, CleanReceivedFileName(c.In));
  }
}

TEST(FileName, LongNamesAreCutAtACharacterWithTheirExtension) {
  std::string e140;
  for (int i = 0; i < 140; ++i) e140 += "\xC3\xA9";
  const std::string fitted = FitFileName(e140 + ".pdf", 255);
  EXPECT_EQ(254u, fitted.size());
  EXPECT_EQ(e140.substr(0, 250) + ".pdf", fitted);
  // One byte less: the cut goes back to the character's start.
  EXPECT_EQ(e140.substr(0, 248) + ".pdf", FitFileName(e140 + ".pdf", 253));
  // An extension longer than a quarter of the room cannot be kept, and no dot of the cut name passes
  // for one.
  EXPECT_EQ(std::string(10, 'a') + "_" + std::string(9, 'a'), FitFileName(std::string(10, 'a') + "." + std::string(30, 'a'), 20));
  EXPECT_EQ(std::string(251, 'A') + "_exe", FitFileName(std::string(251, 'A') + ".exe." + std::string(100, 'x'), 255));
  EXPECT_EQ("short.txt", FitFileName("short.txt", 255));
}

std::string Emoji(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\xF0\x9F\x98\x80";  // U+1F600, six LMBCS bytes
  return out;
}

// A name cut for the note (132 LMBCS bytes) keeps its last extension whole behind a stem cut at a
// character, however many bytes a character takes in either form; an inner extension never ends it.
TEST(FileName, AStoredNameKeepsItsLastExtensionWhole) {
  struct Case {
    std::string In;
    std::string Out;  // UTF-8; empty when the name cannot be cut so
  } cases[] = {
      {"AAAAs.exe" + Emoji(80) + ".txt", "AAAAs.exe" + Emoji(19) + ".txt"},
      {"AAAAs.exe" + Emoji(20) + ".txt", "AAAAs.exe" + Emoji(19) + ".txt"},
      {"AAAAs.exe" + Emoji(19) + ".txt", "AAAAs.exe" + Emoji(19) + ".txt"},
      {"x.exe." + std::string(200, 'y'), ""},                       // the extension cannot be kept
      {std::string(300, 'a') + "." + std::string(33, 'b'), ""},      // a quarter of the note's room and one byte
      {std::string(300, 'a') + "." + std::string(31, 'b'), std::string(100, 'a') + "." + std::string(31, 'b')},
      {std::string(300, 'a'), std::string(132, 'a')},              // no extension to keep
      {Emoji(30), Emoji(22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In.substr(0, 40));
    const std::string stored = StoredFileName(c.In, 132);
    EXPECT_LE(stored.size(), 132u);
    EXPECT_EQ(c.Out, plat::LmbcsToUtf8(stored));
  }
  for (int n = 1; n <= 100; ++n) {
    SCOPED_TRACE(n);
    const std::string stored = plat::LmbcsToUtf8(StoredFileName(Emoji(n) + ".txt", 132));
    EXPECT_EQ(Emoji(std::min(n, 21)) + ".txt", stored);
  }
}

TEST(FileName, AStoredNameFitsTheNoteAndAFile) {
  std::string e140;
  for (int i = 0; i < 140; ++i) e140 += "\xC3\xA9";
  const std::string stored = StoredFileName(e140 + ".pdf", 132);
  EXPECT_LE(stored.size(), 132u);
  const std::string utf8 = plat::LmbcsToUtf8(stored);
  EXPECT_LE(utf8.size(), 255u);
  EXPECT_EQ(e140.substr(0, 250) + ".pdf", utf8);
}

// A name cut short never ends in a blank: the file written of it, whose name drops blanks at its end,
// has the name the note stores (a name of 130 "a" and "   b" was stored ending in two blanks and
// written without them, and the rendering then missed the file).
TEST(FileName, ACutNameIsTheNameOfItsFile) {
  const std::string cases[] = {
      std::string(130, 'a') + "   b",
      std::string(131, 'a') + " \t b",
      Emoji(21) + "    " + Emoji(3),
      std::string(120, 'a') + "            .pdf.x",
      std::string(300, 'a') + "     " + std::string(8, 'b') + ".txt",
  };
  for (const std::string& declared : cases) {
    SCOPED_TRACE(declared.substr(0, 40));
    const std::string stored = StoredFileName(CleanReceivedFileName(declared), 132);
    ASSERT_FALSE(stored.empty());
    EXPECT_LE(stored.size(), 132u);
    EXPECT_NE(' ', stored.back());
    EXPECT_EQ(plat::LmbcsToUtf8(stored), DiskFileNameOf(stored));
  }
  EXPECT_EQ(std::string(130, 'a'), plat::LmbcsToUtf8(StoredFileName(std::string(130, 'a') + "   b", 132)));
  EXPECT_EQ(std::string(250, 'a'), FitFileName(std::string(250, 'a') + "      b", 255));
}

TEST(FileName, ANotesNameIsConvertedBeforeItIsCleaned) {
  // The LMBCS bytes of a Cyrillic name hold group bytes below 0x20; they are no control characters.
  const std::string name = "\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD.pdf";
  EXPECT_EQ(name, DiskFileNameOf(plat::Utf8ToLmbcs(name)));
  EXPECT_EQ("x.gif", DiskFileNameOf(std::string("dir/x.gif\0tail", 14)));
  EXPECT_EQ("a_b.exe", DiskFileNameOf(plat::Utf8ToLmbcs("a\xE2\x80\xAE" "b.exe")));
}

TEST(FileName, NamesAreEscapedForTheTerminal) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"plain name.pdf", "plain name.pdf"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"in\xE2\x80\xAEvoice", "in\\u{202E}voice"},
      {"esc\x1B[2J", "esc\\x1B[2J"},
      {"csi\xC2\x9B", "csi\\x9B"},
      {"bad\xFF", "bad\\xFF"},
      {"back\\slash", "back\\\\slash"},
      {"a\xEF\xBC\x8F" "b", "a\xEF\xBC\x8F" "b"},  // drawn, so shown as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(c.Out, EscapedForTerminal(c.In));
  }
}

TEST(FileName, TakenNamesAreNumberedOnWithoutEnd) {
  testsupport::ResetPlatform();
  {
    testsupport::NotesDb db("store/filename.nsf");
    const plat::NoteHandle note = db.Open(db.AddDocument());
    ASSERT_NE(0u, note);
    ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "Report.PDF", reinterpret_cast<const uint8_t*>("x"), 1, plat::kNoTime,
                                           plat::kNoTime, nullptr));
    ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "Att0.pdf", reinterpret_cast<const uint8_t*>("x"), 1, plat::kNoTime,
                                           plat::kNoTime, nullptr));
    AttachmentNameSet taken;
    ASSERT_EQ(kRTOk, taken.Load(note));
    EXPECT_TRUE(taken.Holds("report.pdf"));
    EXPECT_EQ("Att1.pdf", taken.Take("report.pdf", ".pdf"));
    EXPECT_EQ("other.pdf", taken.Take("other.pdf", ".pdf"));
    EXPECT_EQ("Att2.pdf", taken.Take("OTHER.pdf", ".pdf"));
    EXPECT_EQ("Att0.txt", taken.Take("report.pdf", ".txt"));
    for (int i = 3; i < 1500; ++i) ASSERT_EQ("Att" + std::to_string(i) + ".pdf", taken.Take("other.pdf", ".pdf"));
    plat::NoteClose(note);
  }
  testsupport::ResetPlatform();
}

// Names compare a whole character of LMBCS at a time: a Shift-JIS trail byte that is the byte of an
// ASCII letter does not fold, so ヂ.txt beside ア.txt (their trail bytes 'a' and 'A') keeps its name,
// as does a Unicode-group character; ASCII letters still fold, in a name of other characters too.
TEST(FileName, NamesCompareWholeCharacters) {
  const std::string a = plat::Utf8ToLmbcs("\xE3\x82\xA2.txt"), di = plat::Utf8ToLmbcs("\xE3\x83\x82.txt");
  ASSERT_EQ(std::string("\x10\x83\x41.txt", 7), a);
  ASSERT_EQ(std::string("\x10\x83\x61.txt", 7), di);
  struct Case {
    std::string Left, Right;
    bool Same;
  };
  const Case cases[] = {
      {a, di, false},
      {a, plat::Utf8ToLmbcs("\xE3\x82\xA2.TXT"), true},
      {std::string("\x14\x04\x41x", 4), std::string("\x14\x04\x61x", 4), false},
      {std::string("\x14\x04\x41X", 4), std::string("\x14\x04\x41x", 4), true},
      {"Report.PDF", "report.pdf", true},
      {"report.pdf", "report.pdX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Left) + " " + ::testing::PrintToString(c.Right));
    EXPECT_EQ(c.Same, SameAttachmentName(c.Left, c.Right));
    EXPECT_EQ(c.Same, FoldedName(c.Left) == FoldedName(c.Right));
  }
  testsupport::ResetPlatform();
  {
    testsupport::NotesDb db("store/filename.nsf");
    const plat::NoteHandle note = db.Open(db.AddDocument());
    ASSERT_NE(0u, note);
    ASSERT_EQ(plat::kOK, plat::AttachBytes(note, a, reinterpret_cast<const uint8_t*>("x"), 1, plat::kNoTime,
                                           plat::kNoTime, nullptr));
    AttachmentNameSet taken;
    ASSERT_EQ(kRTOk, taken.Load(note));
    EXPECT_TRUE(taken.Holds(a));
    EXPECT_FALSE(taken.Holds(di));
    EXPECT_EQ(di, taken.Take(di, ".txt"));
    EXPECT_EQ("Att0.txt", taken.Take(plat::Utf8ToLmbcs("\xE3\x83\x82.TXT"), ".txt"));
    AttachmentIndex index;
    const NoteAttachment* found = nullptr;
    EXPECT_EQ(kRTNotFound, index.Find(note, di, &found));
    ASSERT_EQ(kRTOk, index.Find(note, a, &found));
    EXPECT_EQ(a, found->StoredName);
    plat::NoteClose(note);
  }
  testsupport::ResetPlatform();
}

// A name kept for a file that will be attached later is given to that file when it comes by another
// way, once, and only when no attachment holds it and no other file asked for it.
TEST(FileName, AReservedNameGoesToTheFileItWasKeptFor) {
  testsupport::ResetPlatform();
  {
    testsupport::NotesDb db("store/filename.nsf");
    const plat::NoteHandle note = db.Open(db.AddDocument());
    ASSERT_NE(0u, note);
    ASSERT_EQ(plat::kOK, plat::AttachBytes(note, "held.gif", reinterpret_cast<const uint8_t*>("x"), 1, plat::kNoTime,
                                           plat::kNoTime, nullptr));
    AttachmentNameSet taken;
    ASSERT_EQ(kRTOk, taken.Load(note));
    for (const char* name : {"photo.gif", "held.gif", "twice.gif", "TWICE.gif"}) taken.Reserve(name);
    EXPECT_TRUE(taken.Holds("photo.gif"));
    EXPECT_FALSE(taken.TakeReserved("other.gif"));
    EXPECT_FALSE(taken.TakeReserved("held.gif"));
    EXPECT_FALSE(taken.TakeReserved("twice.gif"));
    EXPECT_FALSE(taken.TakeReserved(""));
    EXPECT_TRUE(taken.TakeReserved("PHOTO.gif"));
    EXPECT_FALSE(taken.TakeReserved("photo.gif"));
    EXPECT_TRUE(taken.Holds("photo.gif"));
    EXPECT_EQ("Att0.gif", taken.Take("photo.gif", ".gif"));
    plat::NoteClose(note);
  }
  testsupport::ResetPlatform();
}

}  // namespace
