// Smaller readers of untrusted values: CSS lengths from layer records and style texts, text lists joined
// into small buffers, charset names, and "$FILE" items with damaged file objects and hostile names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform/bytes.h"
#include "platform/notesdb.h"
#include "store/attach.h"
#include "store/charset.h"
#include "store/csslength.h"
#include "store/itemutil.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

using robust::Bytes;
using robust::ExactText;
using robust::Rng;

void PutDouble(uint8_t* at, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

TEST(RobustCSSLengths, AnyValueReadsParsesAndFormatsWithinItsRoom) {
  Rng rng(robust::Seed(0xC55E0001));
  // Values at the edges of number conversions: both zeros, the smallest denormal, infinities and
  // NaN, 2 to the power of 32, which is one more than a 32-bit unsigned holds, and one less than
  // the smallest 32-bit signed value.
  const double kOdd[] = {0.0, -0.0, 1e308, -1e308, 5e-324, std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                         4294967296.0, -2147483649.0, 12.7, 1440.0};
  const std::vector<std::string> tokens = {"auto", "inherit", "2in", "50%", "12px", "1e999", "-1e999", "em", "ex",
                                           "ch", "cm", "mm", "pt", "pc", "nan", "inf", ".", "-", "+", "e", "0x1p3"};
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    SCOPED_TRACE(round);
    Bytes record = robust::RandomBytes(rng, kCSSLengthSize);
    // Half of the records get one of the odd doubles at offset 2, because random bytes would
    // rarely hit those exact values.
    if (rng.OneIn(2)) PutDouble(record.data() + 2, rng.Pick(kOdd));
    const size_t avail = rng.OneIn(4) ? rng.Below(kCSSLengthSize) : kCSSLengthSize;
    // The copy is as long as avail says, so a read past a short record leaves the block. An avail
    // of 0 still gets one byte, which gives a valid pointer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[avail == 0 ? 1 : avail]);
    std::copy_n(record.data(), avail, exact.get());
    CSSLength_Info length;
    const bool read = ReadCSSLength(exact.get(), avail, &length);
    // Length alone decides: a full record is read whatever its bytes are, and a record one byte
    // short is refused.
    ASSERT_EQ(avail >= kCSSLengthSize, read);

    const std::string text = robust::RandomText(rng, tokens, 3);
    ExactText t(text);
    // Parsing goes on from what the record gave, even after a refused read. The results of this
    // call and the next are not compared; both only have to stay within the text.
    ParseCSSLength(&length, t.get(), rng.Below(2));
    LeadingDecimalNumber(t.get());

    const size_t cap = rng.Below(40);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    // With x in every byte the buffer has no terminator. The next two lines then give some rounds
    // an empty text or the text "ab ", whose four bytes with the terminator are why cap must be
    // above 3.
    std::memset(out.get(), 'x', cap == 0 ? 1 : cap);
    if (cap > 0 && rng.OneIn(2)) out[0] = '\0';
    if (cap > 3 && rng.OneIn(3)) std::memcpy(out.get(), "ab ", 4);
    // Worked out before the call, which may change the buffer. FormatCSSLength needs a terminated
    // text to start from and must answer kRTBadArgument without one; a cap of 0 counts as
    // unterminated.
    const bool terminated = cap > 0 && robust::BoundedLength(out.get(), cap) < cap;
    const RTStatus st = FormatCSSLength(length, out.get(), cap);
    if (!terminated) {
      ASSERT_EQ(kRTBadArgument, st);
      continue;
    }
    ASSERT_TRUE(st == kRTOk || st == kRTNoMemory) << st;
    ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    uint8_t back[kCSSLengthSize];
    // Whatever was read or parsed, infinities and NaN included, must fit the fixed record again.
    ASSERT_TRUE(WriteCSSLength(length, back, sizeof back));
  }
}

// A text-list value: entry count, lengths, texts; then damaged.
Bytes TextList(Rng& rng) {
  const uint16_t count = static_cast<uint16_t>(rng.Below(6));
  std::vector<std::string> entries;
  for (uint16_t i = 0; i < count; ++i)
    entries.push_back(rng.OneIn(4) ? "\x10\x27\x3B\x14\x20\xAC" : std::string(rng.Below(12), 'e'));
  // The value is a count word, one length word per entry, then the texts without separators. Two
  // entries "ee" and "e" give 2 + 4 bytes of words and 3 of text, 9 in all.
  Bytes v(2 + 2 * count, 0);
  plat::PutU16(v.data(), count);
  for (uint16_t i = 0; i < count; ++i) {
    // The address is taken from v.data() anew for each entry, because the insert below can move
    // the buffer.
    plat::PutU16(v.data() + 2 + 2 * i, static_cast<uint16_t>(entries[i].size()));
    v.insert(v.end(), entries[i].begin(), entries[i].end());
  }
  if (rng.OneIn(2) && v.size() >= 2) {
    // Any even offset can be hit, so the hostile number may replace the count, a length or two
    // bytes of text. In a value of 9 bytes the choice is among offsets 0, 2, 4 and 6.
    const size_t word = 2 * rng.Below(static_cast<uint32_t>(v.size() / 2));
    plat::PutU16(v.data() + word, static_cast<uint16_t>(robust::HostileLength(rng)));
  }
  if (rng.OneIn(3)) robust::MutateRecords(rng, v);
  return v;
}

TEST(RobustTextLists, JoiningKeepsToTheRoomAndWholeCharacters) {
  Rng rng(robust::Seed(0x7E170001));
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    SCOPED_TRACE(round);
    const Bytes list = TextList(rng);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[list.size() + 1]);
    std::copy(list.begin(), list.end(), exact.get());
    const size_t cap = rng.Below(48);
    std::unique_ptr<char[]> out(new char[cap == 0 ? 1 : cap]);
    // 999 is above every cap used here, so a success that did not set the length fails the check
    // below.
    size_t length = 999;
    const char* separator = rng.Pick({", ", ";", "", "\x10\x27\x3B"});
    const RTStatus st = JoinTextList(exact.get(), list.size(), out.get(), cap, separator, &length);
    // With no room there is not even space for a terminator, so the call is refused and the buffer
    // is not looked at.
    if (cap == 0) {
      ASSERT_EQ(kRTBadArgument, st);
      continue;
    }
    // Holds for every status: a damaged list or a joined text that is too long still leaves a
    // terminated text.
    ASSERT_LT(robust::BoundedLength(out.get(), cap), cap);
    if (st == kRTOk) {
      ASSERT_LT(length, cap);
    }
  }
}

TEST(RobustCharsets, AnyNameGivesANumber) {
  Rng rng(robust::Seed(0xC4A50001));
  const std::vector<std::string> tokens = {"utf-8", "UTF8", "iso-8859-1", "ISO_8859-15", "windows-1252", "x-",
                                           "shift_jis", "\"", "'", " ", "charset=", "\x10\x27\x3B"};
  for (int round = 0; round < robust::Rounds(5000); ++round) {
    std::string name = robust::RandomText(rng, tokens, 3);
    // Now and then a name far longer than any token mix, to meet whatever fixed space a lookup may
    // use.
    if (rng.OneIn(20)) name = std::string(rng.Range(100, 3000), 'u');
    ExactText text(name);
    // 4711 is the fallback given by the caller. The answer must be that number or one listed in
    // CharsetRules, never something made up from the name.
    const uint16_t id = CharsetNameToID(text.get(), 4711);
    const auto rules = CharsetRules();
    ASSERT_TRUE(id == 4711 || std::any_of(rules.begin(), rules.end(),
                                          [id](const CharsetRule& rule) { return rule.number == id; }))
        << round;
  }
}

// "$FILE" items whose file object and name disagree: a stated name length past the value, names with
// NUL bytes, path separators, dot names and drive prefixes.
TEST(RobustAttachments, DamagedFileItemsAreFoundOrRefusedWithinBounds) {
  testsupport::ResetPlatform();
  Rng rng(robust::Seed(0xA77A0001));
  const std::vector<std::string> names = {"a.txt", "..", ".", "", "C:evil", "dir/../../x", "..\\..\\x",
                                          std::string("nul\0in", 6), std::string(300, 'n'), "\x10\x27\x3B.gif"};
  // The process id keeps runs at the same time apart. The closing slash matters to the prefix
  // check below: without it a sibling whose name merely starts the same would pass.
  const std::string directory = "/tmp/robust-attach-" + std::to_string(::getpid()) + "/";
  ::mkdir(directory.c_str(), 0700);
  int extracted = 0;
  {
    // The inner scope ends the database before ResetPlatform is called.
    testsupport::NotesDb db("robust/attach.nsf");
    for (int round = 0; round < robust::Rounds(150); ++round) {
      SCOPED_TRACE(round);
      const std::string stored = rng.Pick(names);
      const plat::NoteId id = db.AddDocument([&](plat::NoteHandle note) {
        // Half of the documents also hold a sound attachment of the same name, so a lookup can
        // meet a good and a damaged item together.
        if (rng.OneIn(2)) testsupport::AddAttachment(note, stored, "bytes");
        plat::FileObject file{};
        file.ObjectType = rng.OneIn(2) ? 0 : static_cast<uint16_t>(rng.Next());
        file.ObjectId = static_cast<uint32_t>(rng.Next());
        file.NameLength = static_cast<uint16_t>(rng.OneIn(2) ? stored.size() : robust::HostileLength(rng));
        file.FileSize = static_cast<uint32_t>(rng.Next());
        // The stored name is cut at a random place, so even a NameLength equal to the full size
        // can be too long. For "a.txt" the object may state 5 while only "a." follows.
        testsupport::AddFileItem(note, file, stored.substr(0, rng.Below(static_cast<uint32_t>(stored.size() + 1))));
      });
      const plat::NoteHandle note = db.Open(id);
      const size_t cap = rng.Below(40);
      // The name is read as a text whatever the room: an empty one asks for the first attachment.
      std::unique_ptr<char[]> buffer(new char[cap == 0 ? 1 : cap]);
      buffer[0] = '\0';
      AttachmentExists(note, buffer.get(), cap, 1);
      if (cap > 0) {
        ASSERT_LT(robust::BoundedLength(buffer.get(), cap), cap);
      }
      ExactText wanted(stored);
      // The buffer is used again by the calls that follow, and what each call returns is left
      // unchecked; the tests around them look only at the terminator.
      GetAttachmentStoredName(note, wanted.get(), buffer.get(), cap);
      GetFirstAttachmentName(note, buffer.get(), cap);
      if (cap > 0) {
        ASSERT_LT(robust::BoundedLength(buffer.get(), cap), cap);
      }
      uint32_t size = 0;
      GetAttachmentSize(db.Handle(), note, wanted.get(), &size, rng.Below(2));
      uint8_t* bytes = nullptr;
      ReadAttachment(note, wanted.get(), &bytes, &size);
      plat::HeapFree(bytes);

      // Extraction only ever writes below the directory it is given.
      char path[512];
      const RTStatus st = ExtractFirstAttachment(note, directory.c_str(), path, sizeof path);
      if (st == kRTOk) {
        const std::string written(path);
        // The written path must be the directory plus one plain name. With D/ as the directory,
        // D/x passes, while D/dir/x fails on the second slash and D/.. fails on the name.
        ASSERT_EQ(directory, written.substr(0, directory.size()));
        ASSERT_EQ(std::string::npos, written.find('/', directory.size()));
        ASSERT_NE("..", written.substr(directory.size()));
        // Each extracted file is removed at once, since rmdir at the end succeeds only on an empty
        // directory.
        std::remove(path);
        ++extracted;
      }
      plat::NoteClose(note);
    }
  }
  ::rmdir(directory.c_str());
  testsupport::ResetPlatform();
  // Shows that the path checks really ran; if every extraction were refused they would prove
  // nothing.
  EXPECT_GT(extracted, 10);
}

}  // namespace
