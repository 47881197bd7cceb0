// The host services the add-in meets: the extension manager (order, stopping before the operation,
// no re-entry), the router's deposit and hold, the address split, and a view's collection read in
// batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/extmgr.h"
#include "platform/faults.h"
#include "platform/notesdb.h"
#include "platform/process.h"
#include "platform/router.h"
#include "support/capture.h"
#include "support/notes_fixture.h"

namespace {

// Checks host services through small handlers that append to g_calls, so a test can compare which
// handlers ran, in what order and with what arguments. The ExtensionManager fixture resets
// registrations around each test, clears g_calls and obtains the recursion id that the
// registrations share. The router test raises events through a deposit, and the remaining tests
// stand alone without the fixture. Those that open databases reset the platform at both ends, so
// no notes or handles pass between tests.
constexpr uint16_t kTestEvent = 4711;
std::vector<std::string> g_calls;
plat::EmRecursionId g_recursion = 0;

// Logs the notification type and the low 16 bits of the second argument. With 0xABCD0005 in that
// slot the mask leaves 5, so a before call reads "first 0 5" and an after call "first 1 5".
plat::Status First(plat::EmRecord* r) {
  g_calls.push_back("first " + std::to_string(r->NotificationType) + " " + std::to_string(r->Arguments[1] & 0xFFFF));
  return plat::kEmContinue;
}
// Returns a status other than kEmContinue, which ends a before round; 42 is easy to recognise when
// EmRaise hands it back.
plat::Status Stopper(plat::EmRecord*) {
  g_calls.push_back("stopper");
  return 42;
}
plat::Status Last(plat::EmRecord*) {
  g_calls.push_back("last");
  return plat::kEmContinue;
}
// Raises the event it is handling. Unless the manager skips handlers whose recursion id is already
// active, this would call itself without end.
plat::Status Reentrant(plat::EmRecord* r) {
  g_calls.push_back("reentrant");
  const plat::EmArgument args[2] = {0, 0};
  return plat::EmRaise(r->EventId, plat::kEmBefore, 0, args, 2);
}

class ExtensionManager : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::EmReset();
    g_calls.clear();
    ASSERT_EQ(plat::EmCreateRecursionId(&g_recursion), plat::kOK);
  }
  void TearDown() override { plat::EmReset(); }
};

TEST_F(ExtensionManager, HandlersInOrderAndABeforeStatusStops) {
  plat::EmHandle h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(plat::EmRegister(kTestEvent, plat::kEmRegisterBefore | plat::kEmRegisterAfter, &First, g_recursion, &h1),
            plat::kOK);
  ASSERT_EQ(plat::EmRegister(kTestEvent, plat::kEmRegisterBefore, &Stopper, g_recursion, &h2), plat::kOK);
  ASSERT_EQ(plat::EmRegister(kTestEvent, plat::kEmRegisterBefore | plat::kEmRegisterAfter, &Last, g_recursion, &h3),
            plat::kOK);
  const plat::EmArgument args[2] = {7, 0xABCD0005};  // a 16-bit value in the low half of its slot
  EXPECT_EQ(plat::EmRaise(kTestEvent, plat::kEmBefore, 0, args, 2), 42);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"first 0 5", "stopper"}));
  g_calls.clear();
  // Stopper is registered for before only, so the after round passes it by and Last is reached.
  EXPECT_EQ(plat::EmRaise(kTestEvent, plat::kEmAfter, 0, args, 2), plat::kEmContinue);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"first 1 5", "last"}));
  EXPECT_EQ(plat::EmDeregister(h2), plat::kOK);
  EXPECT_EQ(plat::EmDeregister(h2), plat::kErrBadHandle);
  g_calls.clear();
  EXPECT_EQ(plat::EmRaise(kTestEvent, plat::kEmBefore, 0, args, 2), plat::kEmContinue);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"first 0 5", "last"}));
  // Three registrations less one. A handler registered for both before and after counts once.
  EXPECT_EQ(plat::EmRegistrationCount(), 2u);
}

TEST_F(ExtensionManager, NoReentryWithinARecursionId) {
  plat::EmHandle h = 0;
  ASSERT_EQ(plat::EmRegister(kTestEvent, plat::kEmRegisterBefore, &Reentrant, g_recursion, &h), plat::kOK);
  const plat::EmArgument args[2] = {0, 0};
  // The inner raise finds no handler it may run and yields kEmContinue, which Reentrant returns as
  // its own status; hence the single log entry.
  EXPECT_EQ(plat::EmRaise(kTestEvent, plat::kEmBefore, 0, args, 2), plat::kEmContinue);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"reentrant"}));
}

TEST_F(ExtensionManager, RegistrationErrors) {
  // Starts non-zero to show that a refused registration sets the handle to 0.
  plat::EmHandle h = 7;
  EXPECT_EQ(plat::EmRegister(kTestEvent, 0, &First, g_recursion, &h), plat::kErrBadArgument);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(plat::EmRegister(kTestEvent, 1, nullptr, g_recursion, &h), plat::kErrBadArgument);
  EXPECT_EQ(plat::EmRegister(kTestEvent, 1, &First, 0, &h), plat::kErrBadArgument);
  EXPECT_EQ(plat::EmRegister(kTestEvent, 1, &First, static_cast<plat::EmRecursionId>(g_recursion + 1), &h),
            plat::kErrBadArgument);
  // Makes the next registration fail although its arguments are good. The fault is cleared
  // straight after so that it cannot reach later calls.
  plat::FailNth(plat::FaultPoint::EmRegister, 1);
  EXPECT_EQ(plat::EmRegister(kTestEvent, 1, &First, g_recursion, &h), plat::kErrInjected);
  plat::ClearFaults();
  EXPECT_EQ(plat::EmRegistrationCount(), 0u);
}

plat::Status Holder(plat::EmRecord* r) {
  plat::ItemSetText(static_cast<plat::NoteHandle>(r->Arguments[0]), "RoutingState", "HOLD");
  // Only the mail-send event is treated as having a flag pointer in its fourth slot, so the event
  // id is checked before writing through it. RouterMailSend then reports the note as modified.
  if (r->EventId == plat::kEmMailSendNote) *reinterpret_cast<uint32_t*>(r->Arguments[3]) = 1;
  return plat::kEmContinue;
}

TEST_F(ExtensionManager, RouterDepositsAroundTheEvents) {
  // The recursion id from SetUp must survive this reset, because the registrations below still use
  // it.
  testsupport::ResetPlatform();
  ASSERT_EQ(plat::DbCreate(plat::kMailBoxPath), plat::kOK);
  plat::DbHandle box = 0;
  ASSERT_EQ(plat::DbOpen(plat::kMailBoxPath, &box), plat::kOK);
  plat::NoteHandle note = 0;
  ASSERT_EQ(plat::NoteCreate(box, &note), plat::kOK);
  EXPECT_FALSE(plat::RouterHolds(note));
  plat::EmHandle h = 0;
  ASSERT_EQ(plat::EmRegister(plat::kEmMailSendNote, plat::kEmRegisterBefore, &Holder, g_recursion, &h), plat::kOK);
  bool modified = false;
  EXPECT_EQ(plat::RouterMailSend(note, 0, &modified), plat::kOK);
  EXPECT_TRUE(modified);
  EXPECT_TRUE(plat::RouterHolds(note));
  plat::NoteId id = 0;
  plat::NoteGetId(note, &id);
  EXPECT_NE(id, 0u);  // saved by the deposit

  // Holder does not listen to this event, so the deposit meets Stopper alone and its 42 comes back
  // to the caller.
  ASSERT_EQ(plat::EmRegister(plat::kEmNoteUpdateMailBox, plat::kEmRegisterBefore, &Stopper, g_recursion, &h), plat::kOK);
  EXPECT_EQ(plat::RouterDeposit(note, 0), 42);
  plat::NoteClose(note);
  plat::DbClose(box);
  testsupport::ResetPlatform();
}

TEST(Router, ModuleThatCannotLoad) {
  plat::AddinHandle addin = 5;
  EXPECT_EQ(plat::RouterLoadAddin("/nonexistent/libnothing.so", &addin, nullptr), plat::kErrFileIo);
  EXPECT_EQ(addin, 0u);
  EXPECT_NE(std::string(plat::RouterLoadError()), "");
  EXPECT_EQ(plat::RouterUnloadAddin(12345), plat::kErrBadHandle);
}

TEST(Process, AddressSplitAtTheLastAt) {
  struct Case {
    const char* Address;
    const char* Local;
    const char* Domain;
  };
  // The quoted local part holds an @ of its own, so only the last one divides the address. Text
  // without an @ goes wholly to the local part and leaves the domain empty.
  for (const Case& c : {Case{"jdoe@example.com", "jdoe", "example.com"}, Case{"\"a@b\"@mail.example.org>", "\"a@b\"", "mail.example.org>"},
                        Case{"John Doe/Acme", "John Doe/Acme", ""}, Case{"x@", "x", ""}}) {
    char local[64], domain[64];
    plat::SplitAddress(c.Address, local, sizeof local, domain, sizeof domain);
    EXPECT_STREQ(local, c.Local) << c.Address;
    EXPECT_STREQ(domain, c.Domain) << c.Address;
  }
  // Four bytes hold three characters and the terminator: "abcdef" is cut to "abc" and
  // "example.com" to "exa".
  char local[4], domain[4];
  plat::SplitAddress("abcdef@example.com", local, sizeof local, domain, sizeof domain);
  EXPECT_STREQ(local, "abc");
  EXPECT_STREQ(domain, "exa");
}

TEST(Process, HostPathIdsAndSignals) {
  char path[1024];
  plat::SetHostProgramPath("/opt/domino/nrouter");
  ASSERT_EQ(plat::GetHostProgramPath(path, sizeof path, nullptr), plat::kOK);
  EXPECT_STREQ(path, "/opt/domino/nrouter");
  // The path needs 20 bytes with its terminator. A buffer too small is left with an empty string,
  // not a cut path.
  EXPECT_EQ(plat::GetHostProgramPath(path, 5, nullptr), plat::kErrBufferTooSmall);
  EXPECT_STREQ(path, "");
  plat::SetHostProgramPath("");
  ASSERT_EQ(plat::GetHostProgramPath(path, sizeof path, nullptr), plat::kOK);
  EXPECT_NE(std::string(path).find("test_platform"), std::string::npos) << path;
  EXPECT_NE(plat::ProcessId(), 0u);
  EXPECT_NE(plat::ThreadId(), 0u);
  EXPECT_EQ(plat::InstallSignalHandler(1 /* SIGHUP */, [](int) {}), plat::kErrBadArgument);
}

TEST(Collections, NoteIdsInBatches) {
  testsupport::ResetPlatform();
  testsupport::NotesDb db("config.nsf");
  std::vector<plat::NoteId> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(db.AddDocument([](plat::NoteHandle n) { testsupport::AddText(n, "Form", "Setup"); }));
  const plat::NoteId view = db.AddDesignNote("Configuration", plat::kNoteClassView);
  plat::CollectionHandle c = 0;
  ASSERT_EQ(plat::CollectionOpen(db.Handle(), view, &c), plat::kOK);
  std::vector<plat::NoteId> ids, all;
  bool more = false;
  // Five documents in batches of two arrive as 2, 2 and 1, with more turning false on the last.
  // Each call replaces the contents of ids, so the batches are gathered in all.
  ASSERT_EQ(plat::CollectionReadIds(c, 2, &ids, &more), plat::kOK);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(more);
  all = ids;
  while (more) {
    ASSERT_EQ(plat::CollectionReadIds(c, 2, &ids, &more), plat::kOK);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  // The ids come in the order the documents were added, and the view's own design note is not
  // among them.
  EXPECT_EQ(all, docs);
  EXPECT_EQ(plat::CollectionClose(c), plat::kOK);
  EXPECT_EQ(plat::CollectionClose(c), plat::kErrBadHandle);
  EXPECT_EQ(plat::CollectionOpen(db.Handle(), docs[0], &c), plat::kErrNoSuchNote);  // not a view
  testsupport::ResetPlatform();
}

}  // namespace
