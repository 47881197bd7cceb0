// Received messages as the wire brings them: damaged and cut messages go through the .eml loader and
// the three MIME readers without a crash, an overrun or a leak, and every answer is a status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"
#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Rng;

// A message with the constructs the readers look at: nested containers, encodings, charsets,
// Content-IDs, dispositions, image sources.
std::string Message(Rng& rng) {
  // The list is static, so it is built once and shared by all rounds. It holds both boundaries of
  // the message below, with and without the closing dashes, so an edit can bring in a delimiter
  // that opens or ends a container in the wrong place.
  static const std::vector<std::string> kTokens = {
      "--b1",          "--b1--",        "--b2",          "--b2--",         "\r\n",          "\r\n\r\n",
      "=\r\n",         "=C3=A9",        "=A0",           "=E9",            "=3D",           "src=",
      "src=3D\"cid:x", "src=\"http:",   "charset=",      "\"iso-8859-2\"", "utf-8",         "us-ascii",
      "base64",        "quoted-printable", "binary",     "image/gif",      "image/png",     "image/jpeg",
      "application/pdf", "Content-ID: <a>", "Content-Disposition: inline", "attachment", "filename=\"f.pdf\"",
      "filename=",     "Content-Type: multipart/related; boundary=b2", "R0lGODlh", "<p>", "</p>", "\xEF\xBB\xBF"};
  // The sound message that the edits start from. Container b1 holds container b2 and a PDF
  // attachment; b2 holds an HTML part and a GIF. The image source cid:a names the Content-ID <a>
  // of the GIF, so an edit to either one breaks the link between them.
  std::string m =
      "From: a@example.com\r\nTo: b@example.com, \"c, d\" <c@example.com>\r\nSubject: s\r\n"
      "Date: Fri, 07 Mar 2003 09:05:03 -0500\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\npreamble\r\n--b1\r\n"
      "Content-Type: multipart/related; boundary=b2\r\n\r\n--b2\r\n"
      "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "<p>caf=C3=A9</p><img src=3D\"cid:a\">\r\n--b2\r\nContent-Type: image/gif\r\nContent-ID: <a>\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlhAQABAAAAACw=\r\n--b2--\r\n--b1\r\n"
      "Content-Type: application/pdf\r\nContent-Disposition: inline; filename=\"f.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b1--\r\n";
  // Zero to seven edits: with zero, and no cut below, the sound message itself goes through the
  // readers.
  const int edits = static_cast<int>(rng.Below(8));
  for (int i = 0; i < edits; ++i) robust::MutateText(rng, m, kTokens);
  // The + 1 lets the cut fall at the full length, which removes nothing, as well as at 0, which
  // leaves an empty message.
  if (rng.OneIn(4)) m.resize(rng.Below(static_cast<uint32_t>(m.size()) + 1));
  return m;
}

TEST(RobustMimeReader, DamagedMessagesAreLoadedAndReadWithAStatus) {
  testsupport::ResetPlatform();
  testsupport::NotesDb db("robust/reader.nsf");
  Rng rng(robust::Seed(0x22E1));
  // The baseline is taken once the database is open and before the first note, so the comparison
  // at the end counts only what the rounds left behind.
  const size_t blocks = plat::MemLiveCount(plat::MemFamily::Block);
  for (int round = 0; round < robust::Rounds(300); ++round) {
    SCOPED_TRACE(round);
    const plat::NoteHandle note = db.Open(db.AddDocument());
    ASSERT_NE(0u, note);
    const std::string message = Message(rng);
    const RTStatus loaded = LoadEmlIntoNote(message, note, "Body");
    // A refused load is an accepted outcome, and the round then only closes its note. The three
    // readers run only on a body that was stored.
    if (loaded == kRTOk) {
      char* text = nullptr;
      uint32_t length = 0;
      const RTStatus st = ReadMimeHtmlBody(note, "Body", "text/html", &text, &length);
      // kRTOk with a null text is allowed too. That case shares the else branch with the failures,
      // where no buffer may be handed out that nobody would free.
      if (st == kRTOk && text != nullptr) {
        // The terminator stands at index length, so the block must hold at least length + 1 bytes.
        EXPECT_EQ('\0', text[length]);
        plat::HeapFree(text);
      } else {
        EXPECT_EQ(nullptr, text);
      }
      RTStatus status = 0;
      // The list head must come back whatever the status says, since the loop and the free below
      // both use it.
      MimeImageList_Info* list = ReadMimeImages(note, "Body", nullptr, &status, nullptr);
      ASSERT_NE(nullptr, list);
      for (const MimeImage_Info* i = list->FirstImage; i != nullptr; i = i->NextImage)
        EXPECT_TRUE(i->ImageKind == 1 || i->ImageKind == 2);
      FreeMimeImageList(list);
      ImportMimeAttachments(note, "Body", nullptr);
    }
    // Closed in every round, loaded or not, because the block count below covers all rounds
    // together.
    plat::NoteClose(note);
  }
  EXPECT_EQ(blocks, plat::MemLiveCount(plat::MemFamily::Block));
  testsupport::ResetPlatform();
}

}  // namespace
