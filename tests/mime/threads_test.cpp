// Several threads, one session each, converting different messages at once: every exported entry
// takes the library lock, so each result is byte for byte the result of the same conversion run
// alone (the date line set aside). A race that slipped past the lock would show as a changed result
// here, or under a ThreadSanitizer build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/notesdb.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/notes_fixture.h"
#include "support/records_fixture.h"

namespace {

// The "Date:" line's value varies with the clock; everything else must not.
std::string WithoutDate(std::string text) {
  for (size_t at = 0; (at = text.find("Date: ", at)) != std::string::npos;) {
    const size_t end = text.find('\n', at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, "Date: -");
    at += 7;
  }
  return text;
}

// The message and the HTML of one note, converted with a session of its own.
std::string Convert(plat::NoteHandle note, int number) {
  LSXLsiSession session;
  auto item = std::make_unique<TavloRTItem>(&session);
  if (item->ConnectBackend(note, "Body", 0) != kRTOk || item->DefaultChunk == nullptr) return "not connected";
  std::vector<char> buffer(200000);
  uint32_t length = static_cast<uint32_t>(buffer.size());
  const std::string options = "ExpSubject=Message" + std::to_string(number) + " ExpFrom=ann@example.com";
  item->GenerateMIMEForRTItem(0, "", nullptr, "HTML", options.c_str(), 0, "", 0, buffer.data(), &length, nullptr,
                              nullptr);
  std::string out = std::to_string(item->LastStatus) + "\n" + std::string(buffer.data(), length);
  uint32_t htmlLength = 0;
  const char* html = item->DefaultChunk->GenerateHTML(nullptr, "HTML", "", 0, nullptr, nullptr, &htmlLength);
  out += html != nullptr ? std::string(html, htmlLength) : std::string("no html");
  delete item->DefaultChunk;
  return WithoutDate(out);
}

TEST(Threads, ConversionsAtOnceGiveTheSerialResults) {
  testsupport::ResetPlatform();
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::vector<plat::NoteHandle> notes;
  {
    testsupport::NotesDb db("threads/mail.nsf");
    for (int i = 0; i < kThreads; ++i) {
      testsupport::Records r;
      r.PabDef(1).PabRef(1);
      for (int p = 0; p <= i; ++p) r.Text("Message " + std::to_string(i) + " paragraph " + std::to_string(p)).Par();
      if (i % 2 == 1) r.Table(2, 2);
      const plat::NoteId id =
          db.AddDocument([&](plat::NoteHandle n) { testsupport::AddRichTextInstances(n, "Body", r); });
      const plat::NoteHandle note = db.Open(id);
      ASSERT_NE(note, 0u);
      plat::OriginatorId oid{};
      oid.File[0] = 1;
      oid.Note.Innards[0] = static_cast<uint32_t>(0x100 + i);
      ASSERT_EQ(plat::NoteSetOriginatorId(note, oid), plat::kOK);
      notes.push_back(note);
    }
    std::vector<std::string> serial;
    for (int i = 0; i < kThreads; ++i) serial.push_back(Convert(notes[i], i));
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(serial[i].rfind("0\n", 0), 0u) << serial[i].substr(0, 200);
      EXPECT_NE(serial[i].find("Message " + std::to_string(i) + " paragraph " + std::to_string(i)), std::string::npos);
    }

    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        for (int round = 0; round < kRounds; ++round) results[i].push_back(Convert(notes[i], i));
      });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i)
      for (int round = 0; round < kRounds; ++round) EXPECT_EQ(results[i][round], serial[i]) << i << " " << round;
    for (plat::NoteHandle n : notes) plat::NoteClose(n);
  }
  testsupport::ResetPlatform();
}

}  // namespace
