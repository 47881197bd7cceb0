// The conversion road as the router drives it: a deposit into the mail box raises event 164 (a mail
// send event 83 first), and the add-in's handler converts an outgoing rich-text message into native
// MIME, or declines it and leaves every item as it was. Declines are one table; then the options,
// failures injected into the conversion (the body is never lost) and messages deposited from several
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addin_fixture.h"
#include "addin/addin.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "engine/alterrichtext.h"
#include "platform/bytes.h"
#include "support/records_fixture.h"
#include "platform/faults.h"
#include "platform/settings.h"

namespace {

using addintest::MailBox;

std::string PartText(plat::NoteHandle note) { return addintest::BodyText(note); }

class Road : public MailBox {};

TEST_F(Road, DepositConvertsAndStampsTheMessage) {
  const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {"Hello from the road"});
  EXPECT_EQ(plat::RouterDeposit(note, plat::kDepositFlags), plat::kOK);
  EXPECT_EQ(BodyType(note), plat::kTypeMimePart);
  EXPECT_NE(PartText(note).find("Hello from the road"), std::string::npos) << PartText(note);
  EXPECT_TRUE(plat::ItemIsPresent(note, "iVornastelStamp"));
  // A second deposit finds the stamp and leaves the message alone.
  const std::vector<std::string> after = Items(note);
  EXPECT_EQ(plat::RouterDeposit(note, plat::kDepositFlags), plat::kOK);
  EXPECT_EQ(Items(note), after);
}

// The road makes every picture kept in an attachment inline before the conversion. Stepping a chunk
// from "Graphic 1" on walked the body three times a picture, each walk to that picture: the cost grew
// with the square of the pictures. The walks of the whole road do not grow with them now.
TEST_F(Road, WalksOfTheRoadDoNotGrowWithThePictures) {
  auto walksFor = [&](int pictures) {
    testsupport::Records r;
    r.PabDef(1).PabRef(1);
    for (int i = 0; i < pictures; ++i) {
      std::vector<uint8_t> graphic(22, 0);
      plat::PutU16(graphic.data(), 2880);
      plat::PutU16(graphic.data() + 2, 1440);
      r.Text("picture " + std::to_string(i)).Long(0x0099, graphic);
    }
    const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {});
    EXPECT_EQ(plat::ItemDelete(note, "Body"), plat::kOK);
    EXPECT_EQ(testsupport::AddRichTextInstances(note, "Body", r), plat::kOK);
    const uint32_t before = AlterWalksBegun();
    EXPECT_EQ(plat::RouterDeposit(note, plat::kDepositFlags), plat::kOK);
    EXPECT_EQ(BodyType(note), plat::kTypeMimePart);
    return AlterWalksBegun() - before;
  };
  const uint32_t few = walksFor(3);
  EXPECT_EQ(few, walksFor(30));
  EXPECT_LE(few, 6u);
}

// The road brings every picture kept in an attachment back inline, pictures that touch too: a pair and
// a triple with no text between them, each kept in an attachment of its own.
TEST_F(Road, TouchingPicturesKeptInAttachmentsAllComeBackInline) {
  for (const std::vector<int>& groups : {std::vector<int>{2}, std::vector<int>{3}, std::vector<int>{2, 1, 3}}) {
    SCOPED_TRACE(std::to_string(groups.size()) + " groups, the first of " + std::to_string(groups[0]));
    testsupport::Records r;
    r.PabDef(1).PabRef(1);
    int pictures = 0;
    for (int group : groups) {
      r.Text("group");
      for (int i = 0; i < group; ++i, ++pictures) {
        std::vector<uint8_t> graphic(22, 0);
        plat::PutU16(graphic.data(), 2880);
        plat::PutU16(graphic.data() + 2, 1440);
        std::vector<uint8_t> header(22, 0);  // a GIF of 200 x 100 in one segment
        plat::PutU16(header.data(), 1);
        plat::PutU16(header.data() + 2, 200);
        plat::PutU16(header.data() + 4, 100);
        plat::PutU32(header.data() + 10, 1);
        const std::string bytes = "GIF89a-" + std::to_string(pictures);
        std::vector<uint8_t> segment(4, 0);
        plat::PutU16(segment.data(), static_cast<uint16_t>(bytes.size()));
        plat::PutU16(segment.data() + 2, static_cast<uint16_t>(bytes.size()));
        segment.insert(segment.end(), bytes.begin(), bytes.end());
        r.Long(0x0099, graphic).Long(0x007D, header).Long(0x007C, segment);
      }
      r.Par().PabRef(1);
    }
    r.Text("end");
    const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {});
    ASSERT_EQ(plat::ItemDelete(note, "Body"), plat::kOK);
    ASSERT_EQ(testsupport::AddRichTextInstances(note, "Body", r), plat::kOK);
    LSXLsiSession session;
    // Each picture kept in an attachment, as the editor stores it.
    for (int i = 1; i <= pictures; ++i) {
      auto* item = new TavloRTItem(&session);
      ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
      TavloRTChunk* graphic = item->DefineChunk(("Graphic " + std::to_string(i)).c_str());
      ASSERT_NE(nullptr, graphic);
      EXPECT_EQ(1, graphic->SetPropertyText("GraphicStorage", "storage", 0));
      ASSERT_EQ(kRTOk, item->Save());
    }
    auto storageLinks = [&] {
      size_t links = 0;
      for (const std::vector<uint8_t>& value : testsupport::InstanceValues(note, "Body"))
        for (size_t at = 2; at + 4 <= value.size();) {
          const uint16_t signature = plat::GetU16(value.data() + at);
          const uint32_t length = value[at + 1] == 0xFF ? plat::GetU16(value.data() + at + 2)
                                  : value[at + 1] == 0   ? plat::GetU32(value.data() + at + 2)
                                                         : value[at + 1];
          if (length < 2) break;
          if (signature == 0xFFC4) ++links;
          at += length + (length & 1);
        }
      return links;
    };
    ASSERT_EQ(static_cast<size_t>(pictures), storageLinks());
    auto* item = new TavloRTItem(&session);
    ASSERT_EQ(kRTOk, item->ConnectBackend(note, "Body", 0));
    SetAttachedGraphicsInline(item);
    ASSERT_EQ(kRTOk, item->Save());
    EXPECT_EQ(0u, storageLinks());
  }
}

// A message that arrives with "iVornastelStamp" and "$NoteHasNativeMIME" set (and a rich-text body) is
// held when every message is to be held, has its links rewritten and is converted: only the add-in's
// own record of what it processed, and the Body's type, decide.
TEST_F(Road, ItemsAMessageBringsCannotSwitchTheAddinOff) {
  const auto arriving = [&](std::vector<std::string> body) {
    const plat::NoteHandle note = NewMessage({"a@example.com"}, body);
    EXPECT_EQ(plat::ItemSetTime(note, "iVornastelStamp", plat::Now()), plat::kOK);
    EXPECT_EQ(testsupport::AddText(note, "$NoteHasNativeMIME", "1"), plat::kOK);
    return note;
  };
  const plat::NoteHandle converted = arriving({"Converted all the same"});
  EXPECT_EQ(plat::RouterDeposit(converted, 0), plat::kOK);
  EXPECT_EQ(BodyType(converted), plat::kTypeMimePart);
  EXPECT_NE(PartText(converted).find("Converted all the same"), std::string::npos);
  // Once converted, it is the add-in's record that declines it.
  const std::vector<std::string> after = Items(converted);
  EXPECT_TRUE(WasProcessed(converted));
  EXPECT_EQ(plat::RouterDeposit(converted, 0), plat::kOK);
  EXPECT_EQ(Items(converted), after);

  plat::SettingsSet("iVornastelMode", "1");
  plat::SettingsSet("iVornastelDocLinkType", "2");
  const plat::NoteHandle held = arriving({"Held all the same"});
  EXPECT_EQ(HoldMessage(held), 0);
  EXPECT_TRUE(plat::RouterHolds(held));
}

TEST_F(Road, MailSendConvertsWithoutStamp) {
  const plat::NoteHandle note = NewMessage({"jdoe@example.com"}, {"Sent"});
  bool modified = true;
  EXPECT_EQ(plat::RouterMailSend(note, 0, &modified), plat::kOK);
  EXPECT_FALSE(modified);
  EXPECT_EQ(BodyType(note), plat::kTypeMimePart);
  EXPECT_FALSE(plat::ItemIsPresent(note, "iVornastelStamp"));
}

struct DeclineCase {
  const char* Name;
  const char* Key;    // a setting, or null
  const char* Value;
  std::vector<std::string_view> To;
  int Event;          // 164 deposit, 83 send
  uint16_t Flags;     // update or send flags
  bool Form;          // make the note a form (class 4)
  bool Stamp;
  bool MimeBody;
  bool Converts;
};

class RoadCases : public MailBox, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(RoadCases, ConvertsOrLeavesEveryItem) {
  const DeclineCase& c = GetParam();
  if (c.Key != nullptr) plat::SettingsSet(c.Key, c.Value);
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(box_, &note), plat::kOK);
  notes_.push_back(note);
  plat::OriginatorId oid{};
  plat::DbNewOriginatorId(box_, &oid);
  plat::NoteSetOriginatorId(note, oid);
  testsupport::AddText(note, "Form", "Memo");
  if (!c.To.empty()) {
    std::vector<std::string_view> to(c.To.begin(), c.To.end());
    plat::ItemSetTextList(note, "EnterSendTo", to);
  }
  if (c.MimeBody)
    testsupport::AddRaw(note, "Body", plat::kTypeMimePart, {0, 0, 0, 0});
  else if (std::string(c.Name) != "no body")
    testsupport::AddRichText(note, "Body", addintest::BodyRecords({"Text"}));
  if (c.Stamp) plat::ItemSetTime(note, "iVornastelStamp", plat::Now());
  if (c.Form) plat::NoteSetClass(note, plat::kNoteClassForm);
  const std::vector<std::string> before = Items(note);

  if (c.Event == 83) {
    uint32_t modified = 0;
    const plat::EmArgument args[4] = {note, 0, c.Flags, reinterpret_cast<plat::EmArgument>(&modified)};
    EXPECT_EQ(plat::EmRaise(83, plat::kEmBefore, 0, args, 4), 725);
  } else {
    EXPECT_EQ(plat::RouterDeposit(note, c.Flags), plat::kOK);
  }
  if (c.Converts) {
    EXPECT_EQ(BodyType(note), plat::kTypeMimePart) << c.Name;
  } else {
    EXPECT_EQ(Items(note), before) << c.Name;
  }
}

const DeclineCase kDeclineCases[] = {
    {"internet", nullptr, nullptr, {"a@example.com"}, 164, 0, false, false, false, true},
    {"update flag 0x8000", nullptr, nullptr, {"a@example.com"}, 164, 0x8000, false, false, false, false},
    {"send flag 0x400", nullptr, nullptr, {"a@example.com"}, 83, 0x400, false, false, false, false},
    {"send", nullptr, nullptr, {"a@example.com"}, 83, 0, false, false, false, true},
    {"a form", nullptr, nullptr, {"a@example.com"}, 164, 0, true, false, false, false},
    // A message cannot switch the add-in off: a stamp it arrives with is not the add-in's record.
    {"stamped", nullptr, nullptr, {"a@example.com"}, 164, 0, false, true, false, true},
    {"already MIME", nullptr, nullptr, {"a@example.com"}, 164, 0, false, false, true, false},
    {"Notes name only", nullptr, nullptr, {"John Doe/Acme"}, 164, 0, false, false, false, false},
    // Connecting with the create flag gives it an empty body, which converts like any other.
    {"no body", nullptr, nullptr, {"a@example.com"}, 164, 0, false, false, false, true},
    {"no recipients", nullptr, nullptr, {}, 164, 0, false, false, false, false},
    {"filter mode 0", "iVornastelFilterMode", "0", {"John Doe/Acme"}, 164, 0, false, false, false, true},
    {"rendering off", "iVornastelOutboundRendering", "0", {"a@example.com"}, 164, 0, false, false, false, false},
    {"rendering on", "iVornastelOutboundRendering", "1", {"a@example.com"}, 164, 0, false, false, false, true},
    {"link pass asked", "iVornastelDocLinkType", "4", {"a@example.com"}, 164, 0, false, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Declines, RoadCases, ::testing::ValuesIn(kDeclineCases),
                         [](const auto& info) {
                           std::string n = info.param.Name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(Road, HandlerStatuses) {
  // The return code is read at start-up; this program's add-in started with it absent (725).
  ASSERT_EQ(HandlerReturnCode, 725);
  const plat::EmArgument noNote[2] = {0, 0};
  plat::EmRecord record{164, plat::kEmBefore, 0, noNote};
  EXPECT_EQ(EMHandlerProc(&record), 725);
  record.NotificationType = plat::kEmAfter;
  EXPECT_EQ(EMHandlerProc(&record), static_cast<uint16_t>(HandlerReturnCode));
  record.EventId = 999;
  EXPECT_EQ(EMHandlerProc(&record), static_cast<uint16_t>(HandlerReturnCode));
}

TEST_F(Road, OptionsText) {
  char options[512];
  BuildConversionOptions("Router:UpdateMailbox [4]", options, sizeof options);
  EXPECT_STREQ(options, "iVornastel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No'  ProcName='Router:UpdateMailbox [4]' ");
  plat::SettingsSet("iVornastelMIMEProperies", "QuotedPrintable='Yes'");
  BuildConversionOptions("Router", options, sizeof options);
  EXPECT_EQ(std::string(options).rfind("QuotedPrintable='Yes' iVornastel='Yes' ", 0), 0u) << options;
  plat::SettingsSet("iVornastelMIMEProperies", "QuotedPrintable='Yes' ");
  BuildConversionOptions("Router", options, sizeof options);
  EXPECT_EQ(std::string(options).rfind("QuotedPrintable='Yes' iVornastel='Yes' ", 0), 0u) << options;
  BuildConversionOptions("Router", options, 10);
  EXPECT_STREQ(options, "QuotedPri");
}

TEST_F(Road, DebugLinesOfOneConversion) {
  plat::SettingsSet("iVornastelDebug", "3");
  testsupport::LogCapture log;
  testsupport::MessageCapture messages;
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Text"}, "Quarterly");
  plat::RouterDeposit(note, 0);
  ASSERT_EQ(BodyType(note), plat::kTypeMimePart);
  const auto& m = messages.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "iVornastel: Converting email 'Quarterly'"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Converted to MIME by iVornastel"), m.end());
  const auto& l = log.Lines();
  EXPECT_NE(std::find(l.begin(), l.end(), "iVornastel: Converting email 'Quarterly'"), l.end());
}

// Every line a debug setting has the add-in show is known as such by a host, which tells it apart from
// a line that says something went wrong; without the setting no line is shown.
TEST_F(Road, DebugLinesAreToldApartFromWarnings) {
  for (const char* level : {"3", "0"}) {
    SCOPED_TRACE(level);
    plat::SettingsSet("iVornastelDebug", level);
    testsupport::MessageCapture messages;
    plat::RouterDeposit(NewMessage({"a@example.com"}, {"Text"}, "Quarterly"), 0);
    plat::RouterDeposit(NewMessage({"a@example.com"}, {"Text"}, ""), 0);
    plat::RouterMailSend(NewMessage({"a@example.com"}, {"Text"}), 0x400, nullptr);
    const std::vector<std::string>& m = messages.Messages();
    // Two conversions with a subject and one without, and the send flags.
    if (std::string(level) == "3")
      EXPECT_GE(m.size(), 5u) << ::testing::PrintToString(m);
    else
      EXPECT_EQ(0u, m.size()) << ::testing::PrintToString(m);
    for (const std::string& line : m) EXPECT_TRUE(IsDebugMessage(line)) << line;
  }
  for (const char* warning : {"iVornastel: View 'Configuration' not found", "Attachment a.txt is not in the document",
                              "A picture could not be written to /tmp/x (status 25); it is shown without its source",
                              "Subject: iVornastel: Converting email", ""})
    EXPECT_FALSE(IsDebugMessage(warning)) << warning;
}

TEST_F(Road, SendFlagsLineAtDebugThree) {
  plat::SettingsSet("iVornastelDebug", "3");
  testsupport::LogCapture log;
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Text"});
  plat::RouterMailSend(note, 0x400, nullptr);
  const auto& l = log.Lines();
  EXPECT_NE(std::find(l.begin(), l.end(), "EM_MAILSENDNOTE: UpdateFlags=400 (true)"), l.end());
}

// A failure at any step of the conversion leaves the message with the items it came with: each
// fault point is swept from its first call until a deposit no longer reaches the failing call. A
// failure the road may pass over (the bitmap conversion's) still ends in a converted message.
TEST_F(Road, InjectedFailuresLeaveTheBodyIntact) {
  for (plat::FaultPoint point : {plat::FaultPoint::ItemAppend, plat::FaultPoint::MemAllocate}) {
    bool converted = false;
    unsigned failed = 0;
    bool reached = true;
    for (unsigned n = 1; n < 20000 && reached; ++n) {
      const plat::NoteHandle note = NewMessage({"a@example.com"}, {"First paragraph", "Second paragraph"});
      const std::vector<std::string> before = Items(note);
      plat::FailNth(point, n);
      plat::RouterDeposit(note, 0);
      reached = !plat::FaultPending(point);
      plat::ClearFaults();
      if (BodyType(note) == plat::kTypeMimePart) {
        converted = converted || !reached;
      } else {
        ++failed;
        EXPECT_EQ(Items(note), before) << "failure at call " << n << " of point " << static_cast<int>(point);
      }
    }
    EXPECT_TRUE(converted);
    EXPECT_GT(failed, 0u);
  }
}

// Failures in pairs (the second where the restore runs) and in runs (every call from one on): the
// message leaves converted, leaves with the items it came with, or, only where every call fails from
// one on, is stopped with kMessageNotRestored, logged and never saved. A restore that deleted first
// lost every item here; one that was not tried again stopped a message a pair had failed.
TEST_F(Road, FailurePairsAndRunsNeverLetADamagedMessageGo) {
  struct Arming {
    plat::FaultPoint Point;
    unsigned Distance;  // 0: a run from the first failure on; else the second failure that many calls later
  };
  std::vector<Arming> armings;
  for (plat::FaultPoint point : {plat::FaultPoint::ItemAppend, plat::FaultPoint::ItemDelete,
                                 plat::FaultPoint::MemAllocate})
    for (unsigned distance : {0u, 1u, 2u, 3u, 5u, 9u, 17u}) armings.push_back({point, distance});
  unsigned stopped = 0, restored = 0, converted = 0;
  for (const Arming& a : armings) {
    // The calls one clean deposit makes bound the sweep.
    const plat::NoteHandle probe = NewMessage({"a@example.com"}, {"First paragraph", "Second paragraph"});
    plat::FailNth(a.Point, 1000000);
    plat::RouterDeposit(probe, 0);
    const unsigned calls = plat::FaultCalls(a.Point);
    plat::ClearFaults();
    ASSERT_EQ(BodyType(probe), plat::kTypeMimePart);
    for (unsigned n = 1; n <= calls; ++n) {
      const plat::NoteHandle note = NewMessage({"a@example.com"}, {"First paragraph", "Second paragraph"});
      const std::vector<std::string> before = Items(note);
      testsupport::LogCapture log;
      if (a.Distance == 0)
        plat::FailRun(a.Point, n, 0);
      else
        plat::FailPair(a.Point, n, n + a.Distance);
      const plat::Status st = plat::RouterDeposit(note, 0);
      plat::ClearFaults();
      const std::string where = "point " + std::to_string(static_cast<int>(a.Point)) + " call " +
                                std::to_string(n) + " distance " + std::to_string(a.Distance);
      plat::NoteId id = 0;
      plat::NoteGetId(note, &id);
      if (st == kMessageNotRestored) {
        ++stopped;
        // Two failures leave the restore attempts enough to put the message back.
        EXPECT_EQ(a.Distance, 0u) << where << ": a pair of failures stopped the message";
        EXPECT_EQ(id, 0u) << where << ": a stopped message was saved";
        const auto& l = log.Lines();
        EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string& line) {
          return line.find("could not be restored after a failed conversion") != std::string::npos;
        })) << where;
      } else if (BodyType(note) == plat::kTypeMimePart) {
        ++converted;
        EXPECT_NE(PartText(note).find("Second paragraph"), std::string::npos) << where;
      } else {
        ++restored;
        EXPECT_EQ(Items(note), before) << where;
      }
    }
  }
  // Each outcome was reached: the sweep is not one that cannot fail.
  EXPECT_GT(stopped, 0u);
  EXPECT_GT(restored, 0u);
  EXPECT_GT(converted, 0u);
}

// A conversion that changed the message and failed: the restore is tried again when its appends fail,
// so a failure that passes puts the message back as it came; only when every attempt fails is the
// message stopped, with its log line.
TEST_F(Road, ARestoreWhoseAppendsFailIsTriedAgain) {
  struct Case {
    const char* Name;
    unsigned First, Count;  // the restore's appends that fail, counted from its first
    SnapshotOutcome Outcome;
  };
  const Case cases[] = {
      {"the first append of the first attempt", 1, 1, SnapshotOutcome::Restored},
      {"the third append of the first attempt", 3, 1, SnapshotOutcome::Restored},
      {"the first appends of two attempts", 1, 2, SnapshotOutcome::Restored},
      {"the first append of every attempt", 1, kRestoreAttempts, SnapshotOutcome::NotRestored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Kept paragraph"});
    const std::vector<std::string> before = Items(note);
    struct Damage {
      plat::NoteHandle Note;
      const Case* Armed;
    } damage{note, &c};
    testsupport::LogCapture log;
    const SnapshotOutcome outcome = RunUnderSnapshot(
        note, "test", "rich-text",
        [](void* state) {
          const auto* d = static_cast<Damage*>(state);
          plat::ItemDelete(d->Note, "Body");
          testsupport::AddText(d->Note, "Half", "converted");
          plat::FailRun(plat::FaultPoint::ItemAppend, d->Armed->First, d->Armed->Count);
          return false;
        },
        &damage);
    plat::ClearFaults();
    EXPECT_EQ(outcome, c.Outcome);
    const auto& l = log.Lines();
    const bool stoppedLine = std::any_of(l.begin(), l.end(), [](const std::string& line) {
      return line.find("could not be restored after a failed conversion; it is stopped") != std::string::npos;
    });
    EXPECT_EQ(stoppedLine, c.Outcome == SnapshotOutcome::NotRestored);
    if (c.Outcome == SnapshotOutcome::Restored) {
      EXPECT_EQ(Items(note), before);
    }
  }
}

// The update path and the web rendering of the open path (not registered; called here) convert under
// the road's snapshot: with every append from one on failing, a message is converted, back as it came,
// or answered kMessageNotRestored, which the handler hands on instead of 725.
TEST_F(Road, OpenAndUpdatePathsConvertUnderTheSnapshot) {
  struct Path {
    const char* Name;
    int (*Run)(plat::DbHandle db, plat::NoteHandle note);
  };
  const Path paths[] = {
      {"update", [](plat::DbHandle db, plat::NoteHandle note) { return HandleUpdateEvent(db, note, "Server", 1); }},
      {"web open", [](plat::DbHandle db, plat::NoteHandle note) { return HandleOpenEvent(db, note, "HTTP", 1); }},
  };
  for (const Path& path : paths) {
    unsigned stopped = 0, restored = 0, converted = 0;
    for (unsigned n = 1; n < 200; ++n) {
      const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Kept paragraph"});
      const std::vector<std::string> before = Items(note);
      plat::FailRun(plat::FaultPoint::ItemAppend, n, 0);
      const int answer = path.Run(box_, note);
      const bool reached = plat::FaultCalls(plat::FaultPoint::ItemAppend) >= n;
      plat::ClearFaults();
      if (answer == kMessageNotRestored) {
        ++stopped;
      } else {
        EXPECT_EQ(answer, 0) << path.Name << " " << n;
        if (BodyType(note) == plat::kTypeMimePart) {
          ++converted;
          EXPECT_NE(PartText(note).find("Kept paragraph"), std::string::npos) << path.Name << " " << n;
        } else {
          ++restored;
          EXPECT_EQ(Items(note), before) << path.Name << " " << n;
        }
      }
      if (!reached) break;
    }
    EXPECT_GT(stopped, 0u) << path.Name;
    EXPECT_GT(converted, 0u) << path.Name;
  }
  // The handler answers the path's stop for an update event.
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Kept paragraph"});
  const plat::EmArgument args[2] = {note, 0};
  plat::EmRecord record{47, plat::kEmBefore, 0, args};
  plat::FailRun(plat::FaultPoint::ItemAppend, 1, 0);
  EXPECT_EQ(EMHandlerProc(&record), kMessageNotRestored);
  plat::ClearFaults();
}

// Conversions on several threads: each message is converted from its own body, and the conversion
// lock keeps two conversions' item changes apart.
std::mutex g_phase_lock;
std::vector<std::pair<plat::NoteHandle, int>> g_phases;
void RecordPhase(plat::NoteHandle note, int phase) {
  std::lock_guard<std::mutex> g(g_phase_lock);
  g_phases.emplace_back(note, phase);
}

TEST_F(Road, ThreadsDepositingAtOnce) {
  constexpr int kThreads = 6;
  std::vector<plat::NoteHandle> notes;
  for (int i = 0; i < kThreads; ++i)
    notes.push_back(NewMessage({"a@example.com"}, {"Message number " + std::to_string(i)}));
  g_phases.clear();
  SetConversionObserver(&RecordPhase);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { plat::RouterDeposit(notes[i], 0); });
  for (auto& t : threads) t.join();
  SetConversionObserver(nullptr);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(BodyType(notes[i]), plat::kTypeMimePart);
    const std::string text = PartText(notes[i]);
    EXPECT_NE(text.find("Message number " + std::to_string(i)), std::string::npos);
    for (int j = 0; j < kThreads; ++j) {
      if (j != i) {
        EXPECT_EQ(text.find("Message number " + std::to_string(j) + "<"), std::string::npos);
      }
    }
  }
  ASSERT_EQ(g_phases.size(), 2u * kThreads);
  for (size_t k = 0; k < g_phases.size(); k += 2) {
    EXPECT_EQ(g_phases[k].second, 0);
    EXPECT_EQ(g_phases[k + 1].second, 1);
    EXPECT_EQ(g_phases[k].first, g_phases[k + 1].first);
  }
}

TEST_F(Road, UpdatePathConvertsWithoutStamp) {
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Saved in the box"});
  const plat::EmArgument args[2] = {note, 0};
  plat::EmRecord record{47, plat::kEmBefore, 0, args};
  EXPECT_EQ(EMHandlerProc(&record), 725);
  EXPECT_EQ(BodyType(note), plat::kTypeMimePart);
  EXPECT_FALSE(plat::ItemIsPresent(note, "iVornastelStamp"));
}

TEST_F(Road, OpenEventOfUnknownProcess) {
  plat::SettingsSet("iVornastelDebug", "1");
  testsupport::LogCapture log;
  const plat::NoteHandle note = NewMessage({"a@example.com"}, {"Opened"});
  const plat::EmArgument args[4] = {box_, 4, 0, reinterpret_cast<plat::EmArgument>(&note)};
  plat::EmRecord record{5, plat::kEmAfter, 0, args};
  EXPECT_EQ(EMHandlerProc(&record), 725);
  const auto& l = log.Lines();
  EXPECT_NE(std::find(l.begin(), l.end(), "iVornastel Gateway: Open event caught for unknown reason"), l.end());
  record.NotificationType = plat::kEmBefore;  // not its notification: the handler's end
  EXPECT_EQ(EMHandlerProc(&record), static_cast<uint16_t>(HandlerReturnCode));
}

}  // namespace
