// Memory that runs out as an exception: this program replaces the global operator new so that a test
// can make one chosen allocation throw std::bad_alloc, anywhere in the engine, the add-in or the
// platform. Nothing may then leave an exported entry: the add-in's handler answers, the message is
// converted or back as it came (never half-converted), a chunk method and the icon function answer
// their no-memory statuses, and a line is logged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "images/images.h"
#include "platform/bytes.h"
#include "platform/router.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "store/hostapi.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "support/capture.h"
#include "support/records_fixture.h"

namespace {

// Allocations counted while armed; the one numbered g_throw_at throws, once.
std::atomic<bool> g_armed{false};
std::atomic<unsigned long> g_count{0};
std::atomic<unsigned long> g_throw_at{0};
std::atomic<bool> g_thrown{false};

void* Allocate(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed)) {
    const unsigned long n = ++g_count;
    if (n == g_throw_at.load()) {
      g_thrown = true;
      throw std::bad_alloc();
    }
  }
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The n-th allocation from now throws.
void ThrowAt(unsigned long n) {
  g_count = 0;
  g_thrown = false;
  g_throw_at = n;
  g_armed = true;
}

// Disarms; whether the armed allocation was reached.
bool Disarm() {
  g_armed = false;
  return g_thrown.load();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using addintest::MailBox;

class Throwing : public MailBox {};

bool Logged(const testsupport::LogCapture& log, const std::string& part) {
  for (const std::string& line : log.Lines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Every allocation of the add-in's handler in turn throws (the router's own are the host's): the
// handler answers, and the message is converted with its text or has every item it came with.
TEST_F(Throwing, AnAllocationThatThrowsAnywhereInTheRoadLosesNothing) {
  unsigned converted = 0, kept = 0;
  for (unsigned long n = 1;; ++n) {
    const plat::NoteHandle note = NewMessage({"a@example.com"}, {"First paragraph", "Second paragraph"});
    const std::vector<std::string> before = Items(note);
    testsupport::LogCapture log;
    plat::Status st = plat::kOK;
    const plat::EmArgument args[2] = {note, 0};
    plat::EmRecord record{164, plat::kEmBefore, 0, args};
    ThrowAt(n);
    EXPECT_NO_THROW(st = EMHandlerProc(&record)) << "allocation " << n;
    const bool reached = Disarm();
    if (!reached) break;
    // No value is left locked as the exception passes, so the message can always be put back.
    EXPECT_NE(st, kMessageNotRestored) << "allocation " << n;
    if (BodyType(note) == plat::kTypeMimePart) {
      ++converted;
      EXPECT_EQ(st, kContinueStatus) << n;
    } else {
      ++kept;
      EXPECT_EQ(Items(note), before) << "allocation " << n;
      EXPECT_TRUE(Logged(log, "stopped") || Logged(log, "conversion failed") || Logged(log, "could not be copied") ||
                  st == kContinueStatus)
          << "allocation " << n;
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(converted, 0u);
}

// Every allocation of the link pass in turn throws while it rewrites a body with a document link:
// the body is afterwards the old one or the rewritten one, never both (the new items are appended
// before the old ones go, and nothing between may throw).
TEST_F(Throwing, TheLinkPassNeverLeavesTwoBodies) {
  testsupport::Records body;
  std::vector<uint8_t> link(40, 0);
  const uint32_t target[] = {0x001F0E4B, 0x85255E01, 0x0A3B5C01, 0x85255E01, 0x00A1B2C3,
                             0x85255E02, 0x1C2D3E4F, 0x85255E01, 0x00D4E5F6, 0x85255E03};
  for (size_t i = 0; i < 10; ++i) plat::PutU32(link.data() + 4 * i, target[i]);
  for (const char* text : {"Budget", "CN=Mail1/O=Org", ""}) link.insert(link.end(), text, text + std::strlen(text) + 1);
  body.Text("See ").Word(0xFF92, link).Text(" now");
  plat::SettingsSet("iVornastelDocLinkType", "4");
  plat::SettingsSet("iVornastelOutboundRendering", "0");
  auto bodyValues = [](plat::NoteHandle note) {
    std::vector<std::string> values;
    plat::ItemInfo info{};
    for (plat::Status st = plat::ItemInfoFirst(note, "Body", &info); st == plat::kOK;
         st = plat::ItemInfoNext(note, info.Item, "Body", &info)) {
      const uint8_t* v = plat::LockValue(info.Value);
      if (v == nullptr) {
        values.emplace_back("(a value that cannot be read)");
        continue;
      }
      values.emplace_back(reinterpret_cast<const char*>(v), info.ValueLength);
      plat::UnlockValue(info.Value);
    }
    return values;
  };
  // The pass with a fresh context; with throwAt, the allocation of that number throws (whether it was
  // reached goes into *reached).
  auto run = [&](plat::NoteHandle note, unsigned long throwAt, bool* reached) {
    auto context = std::make_unique<LinkContext_Info>();
    std::memset(context.get(), 0, sizeof(LinkContext_Info));
    CopyTextBounded(context->LinkText, "Link", sizeof context->LinkText);
    CopyTextBounded(context->AttachmentText, "Link", sizeof context->AttachmentText);
    uint32_t modified = 0;
    if (throwAt != 0) ThrowAt(throwAt);
    try {
      RunLinkPass(box_, note, "Router", &modified, context.get());
    } catch (const std::bad_alloc&) {
    }
    const bool thrown = Disarm();
    if (reached != nullptr) *reached = thrown;
    DeallocateAllTracked(context.get());
  };
  auto message = [&] {
    const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {});
    EXPECT_EQ(plat::ItemDelete(note, "Body"), plat::kOK);
    EXPECT_EQ(testsupport::AddRichTextInstances(note, "Body", body, 49022), plat::kOK);
    return note;
  };
  const plat::NoteHandle plain = message();
  const std::vector<std::string> before = bodyValues(plain);
  run(plain, 0, nullptr);
  const std::vector<std::string> rewritten = bodyValues(plain);
  ASSERT_NE(before, rewritten);
  unsigned kept = 0, changed = 0;
  for (unsigned long n = 1;; ++n) {
    const plat::NoteHandle note = message();
    bool reached = false;
    run(note, n, &reached);
    const std::vector<std::string> after = bodyValues(note);
    if (after == before) ++kept;
    else if (after == rewritten) ++changed;
    else ADD_FAILURE() << "allocation " << n << ": " << after.size() << " body items";
    if (!reached) break;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(changed, 0u);
  plat::SettingsClear();
}

// Throws inside the MIME conversion itself: the conversion entry answers the no-memory status on
// the item and logs (where no inner step turned the throw into a status first), and the road puts the
// message back.
unsigned long g_conversion_throw = 0;
TEST_F(Throwing, TheConversionEntryAnswersNoMemoryAndLogs) {
  SetConversionObserver([](plat::NoteHandle, int phase) {
    if (phase == 0)
      ThrowAt(g_conversion_throw);
    else
      Disarm();
  });
  bool entryLogged = false;
  for (g_conversion_throw = 1; g_conversion_throw < 400; ++g_conversion_throw) {
    const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Kept as it came"});
    const std::vector<std::string> before = Items(note);
    testsupport::LogCapture log;
    const plat::EmArgument args[2] = {note, 0};
    plat::EmRecord record{164, plat::kEmBefore, 0, args};
    uint16_t st = 0;
    EXPECT_NO_THROW(st = EMHandlerProc(&record));
    const bool reached = Disarm();
    if (!reached) break;
    EXPECT_NE(st, kMessageNotRestored) << g_conversion_throw;
    if (BodyType(note) == plat::kTypeMimePart) {
      // An inner step took the throw for a missing value and went on.
      std::string all;
      for (const std::string& item : Items(note)) all += item;
      EXPECT_NE(all.find("Kept as it came"), std::string::npos) << g_conversion_throw;
      continue;
    }
    EXPECT_EQ(Items(note), before) << g_conversion_throw;
    EXPECT_TRUE(Logged(log, "conversion failed; the message keeps its rich-text body")) << g_conversion_throw;
    entryLogged = entryLogged || Logged(log, "SaveAsMimeInternal stopped: std::bad_alloc");
  }
  SetConversionObserver(nullptr);
  EXPECT_TRUE(entryLogged);
}

// A chunk method and the icon function answer their statuses instead of throwing.
TEST_F(Throwing, MethodsAndIconsAnswerInsteadOfThrowing) {
  const plat::NoteHandle note = NewMessage({}, {"Some text"});
  LSXLsiSession session;
  TavloRTItem item(&session);
  ASSERT_EQ(item.ConnectBackend(note, "Body", 0), kRTOk);
  ASSERT_NE(item.DefaultChunk, nullptr);
  bool sawNoMemory = false;
  for (unsigned long n = 1; n < 400; ++n) {
    testsupport::LogCapture log;
    ThrowAt(n);
    EXPECT_NO_THROW(item.DefaultChunk->AppendText("more", 0, nullptr));
    const bool reached = Disarm();
    if (!reached) break;
    if (item.DefaultChunk->Status == kRTNoMemory && Logged(log, "AlterRichText stopped")) sawNoMemory = true;
  }
  EXPECT_TRUE(sawNoMemory);

  std::vector<unsigned char> out(kAnnotateBufferSize);
  bool iconAnswered = false;
  for (unsigned long n = 1; n < 50; ++n) {
    unsigned int length = 0;
    int st = 0;
    ThrowAt(n);
    EXPECT_NO_THROW(st = AnnotateGifToBuffer(nullptr, "report.pdf", out.data(), &length, 0, 10, nullptr, nullptr));
    const bool reached = Disarm();
    if (!reached) break;
    EXPECT_NE(st, 0) << n;
    EXPECT_EQ(length, 0u) << n;
    iconAnswered = true;
  }
  EXPECT_TRUE(iconAnswered);
}

// A page appended to a one-paragraph message: the append's status, the Body it leaves in the note,
// and whether the armed allocation was reached.
struct Appended {
  RTStatus Status = kRTOk;
  std::vector<uint8_t> Body;
  bool Reached = false;
};

class ThrowingImport : public MailBox, public ::testing::WithParamInterface<const char*> {
 protected:
  // The allocation numbered throwAt throws (0: none).
  Appended Append(const char* page, unsigned long throwAt) {
    Appended out;
    const plat::NoteHandle note = NewMessage({}, {"Before"});
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), kRTOk);
    if (item->DefaultChunk == nullptr) return out;
    if (throwAt != 0) ThrowAt(throwAt);
    EXPECT_NO_THROW(out.Status = item->DefaultChunk->AppendHTML("IN", page, "")) << throwAt;
    out.Reached = Disarm();
    EXPECT_EQ(item->Save(), kRTOk) << throwAt;
    out.Body = testsupport::ItemValue(note, "Body");
    return out;
  }
};

// An allocation that throws anywhere in an HTML import never turns into another result: the page is
// appended whole, or the chunk answers the no-memory status and the item is as it was. The pages
// reach the import's caches and look-ups: a style attribute, a style sheet, borders, sections.
TEST_P(ThrowingImport, AnAllocationThatThrowsGivesTheWholeResultOrNoMemory) {
  const char* const page = GetParam();
  const std::vector<uint8_t> unchanged = testsupport::ItemValue(NewMessage({}, {"Before"}), "Body");
  const Appended whole = Append(page, 0);
  ASSERT_EQ(whole.Status, kRTOk);
  ASSERT_NE(whole.Body, unchanged);
  unsigned noMemory = 0;
  for (unsigned long n = 1;; ++n) {
    const Appended run = Append(page, n);
    if (!run.Reached) break;
    if (run.Status == kRTOk) {
      EXPECT_EQ(run.Body, whole.Body) << "allocation " << n;
      continue;
    }
    ++noMemory;
    // The engine's no-memory status, or the host's when one of its memory blocks could not be had.
    EXPECT_TRUE(run.Status == kRTNoMemory || run.Status == plat::kErrNoMemory) << "allocation " << n << ": " << run.Status;
    EXPECT_EQ(run.Body, unchanged) << "allocation " << n;
  }
  EXPECT_GT(noMemory, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ThrowingImport,
    ::testing::Values(
        "<p style=\"font-size:0pt\">x</p>",
        "<style>p.a{color:red;margin-left:20px} .b{font-weight:bold}</style><p class=\"a b\">styled</p><p>plain</p>",
        "<div style=\"border:1px solid blue;padding:4px\"><p style=\"border-top:2px dashed red\">boxed</p></div>",
        "<body><p>Thanks!</p><div class=\"gmail_quote\">On Mon, Jan 5, 2026 at 10:00 AM John Smith wrote:<br>"
        "<blockquote class=\"gmail_quote\">Quoted text</blockquote>After</div><p>Tail</p></body>",
        "<body><p>x</p><div><table><tr><td><img src=\"cid:_a_collapse\" alt=\"Inactive - section collapsed\"></td>"
        "<td>Ann Sender</td><td>Budget</td><td>May 3</td></tr></table><div>Inside</div></div><p>Out</p></body>"));

}  // namespace
