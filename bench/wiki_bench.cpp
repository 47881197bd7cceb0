// Wiki matching of one imported paragraph of ((Page)) names, each resolved to the page of a keyword
// view, or of the documents a selection formula selects. Two counts eight times apart; the goal is
// cost linear in the body and its names: eight times the names at most ten times the time
// (bench/table.py prints the ratio). Only the matching call is timed, not the import that makes the
// page.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/views.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

constexpr const char* kWikiDatabase = "benchwiki.nsf";
constexpr int kOtherDocuments = 200;

// The keyword database: a view "Pages" by Subject with the one page "Page", among documents of
// another form that a selection formula must pass over; the pages matched are made in it too.
plat::DbHandle WikiDatabase() {
  plat::DbHandle db = 0;
  if (plat::DbCreate(kWikiDatabase, "Wiki") != plat::kOK || plat::DbOpen(kWikiDatabase, &db) != plat::kOK) return 0;
  plat::NoteHandle view = 0;
  const uint16_t viewClass = plat::kNoteClassView;
  const std::string_view selection = "SELECT Form = \"Page\"";
  plat::MemHandle formula = 0;
  uint16_t length = 0;
  bool ok = plat::NoteCreate(db, &view) == plat::kOK &&
            plat::NoteSetInfo(view, plat::kNoteMemberClass, &viewClass, sizeof viewClass) == plat::kOK &&
            plat::ItemSetText(view, "$TITLE", "Pages") == plat::kOK &&
            plat::ItemSetText(view, plat::kViewSortColumnItem, "Subject") == plat::kOK &&
            plat::FormulaCompile(selection.data(), selection.size(), &formula, &length) == plat::kOK;
  if (ok) {
    ok = plat::ItemAppend(view, 0, plat::kViewFormulaItem, plat::kTypeFormula,
                          plat::MemLock(plat::MemFamily::Block, formula), length) == plat::kOK;
    plat::MemUnlock(plat::MemFamily::Block, formula);
    plat::MemFree(plat::MemFamily::Block, formula);
  }
  ok = ok && plat::NoteUpdate(view, 0) == plat::kOK;
  if (view != 0) plat::NoteClose(view);
  plat::NoteHandle page = 0;
  ok = ok && plat::NoteCreate(db, &page) == plat::kOK && plat::ItemSetText(page, "Form", "Page") == plat::kOK &&
       plat::ItemSetText(page, "Subject", "Page") == plat::kOK && plat::NoteUpdate(page, 0) == plat::kOK;
  if (page != 0) plat::NoteClose(page);
  for (int i = 0; ok && i < kOtherDocuments; ++i) {
    plat::NoteHandle other = 0;
    ok = plat::NoteCreate(db, &other) == plat::kOK && plat::ItemSetText(other, "Form", "Other") == plat::kOK &&
         plat::ItemSetText(other, "Subject", "Other " + std::to_string(i)) == plat::kOK &&
         plat::NoteUpdate(other, 0) == plat::kOK;
    if (other != 0) plat::NoteClose(other);
  }
  return ok ? db : 0;
}

// The names of the page resolved through `view`: a view name or a selection formula.
void WikiMatchingNames(benchmark::State& state, const char* view) {
  static const plat::DbHandle db = WikiDatabase();
  if (db == 0) {
    state.SkipWithError("the keyword database could not be made");
    return;
  }
  std::string page = "<p>";
  for (int64_t i = 0; i < state.range(0); ++i) page += "((Page)) ";
  page += "</p>";
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    state.PauseTiming();
    plat::NoteHandle note = 0;
    if (plat::NoteCreate(db, &note) != plat::kOK) {
      state.SkipWithError("no note");
      break;
    }
    {
      LSXLsiSession session;
      auto* item = new TavloRTItem(&session);  // owned by the session
      TavloRTChunk* chunk = item->CreateBackend(note, "Body", 1) == kRTOk ? item->DefaultChunk : nullptr;
      RTStatus status = chunk != nullptr ? chunk->AppendHTML("inline", page.c_str(), "") : kRTBadTarget;
      TavloRTChunk* everything = status == kRTOk ? item->DefineChunk("Everything") : nullptr;
      state.ResumeTiming();
      if (everything != nullptr) status = everything->WikiMatching("", kWikiDatabase, view, "Subject", "", "");
      state.PauseTiming();
      if (status != kRTOk && failed == kRTOk) failed = status;
      delete everything;
    }
    plat::NoteClose(note);
    state.ResumeTiming();
  }
  if (failed != kRTOk) state.SkipWithError(("wiki matching failed, status " + std::to_string(failed)).c_str());
  state.counters["names"] = static_cast<double>(state.range(0));
}

void BM_WikiMatchingNames(benchmark::State& state) { WikiMatchingNames(state, "Pages"); }
void BM_WikiMatchingSelect(benchmark::State& state) { WikiMatchingNames(state, "SELECT Form = \"Page\""); }

}  // namespace

BENCHMARK(BM_WikiMatchingNames)->ArgName("names")->Arg(1000)->Arg(8000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WikiMatchingSelect)->ArgName("names")->Arg(1000)->Arg(8000)->Iterations(2)->Unit(benchmark::kMillisecond);
