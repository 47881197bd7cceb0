// The loader of the libraries opened when first needed: the first of its names that loads serves,
// every entry point is looked up in the order of its table, a failure is logged as the library's
// settings say (one line for the library, a line for each missing entry, or nothing), and the answer
// is computed once however often it is asked for.
#include "platform/lazylibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"

namespace {

// The test editor filter stands for a library: its entry points are known.
constexpr const char* kSymbols[] = {"TavloFilterEntry", "TavloFilterStatusText"};
constexpr const char* kMissing = "libtavlo-no-such-library.so.0";

struct FilterApi {
  void* Entry;
  void* StatusText;
};

class LazyLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetLogSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override { plat::SetLogSink({}); }
  std::vector<std::string> log_;
};

TEST_F(LazyLibraryTest, TheFirstNameThatLoadsServesEveryEntryInOrder) {
  const char* const names[] = {kMissing, TAVLO_TEXT_EXPORT_FILTER};
  FilterApi api{};
  ASSERT_TRUE(plat::OpenLibraryInto(names, kSymbols, plat::LibraryLog{.Label = "filter", .LogStatus = plat::kErrNotSupported},
                                    &api));
  void* library = dlopen(TAVLO_TEXT_EXPORT_FILTER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(dlsym(library, "TavloFilterEntry"), api.Entry);
  EXPECT_EQ(dlsym(library, "TavloFilterStatusText"), api.StatusText);
  EXPECT_NE(api.Entry, api.StatusText);
  dlclose(library);
  // The name that did not load is said, with the loader's reason.
  ASSERT_EQ(1u, log_.size());
  EXPECT_NE(std::string::npos, log_[0].find(std::string("filter library ") + kMissing + " not loaded (")) << log_[0];
}

TEST_F(LazyLibraryTest, AFailureIsLoggedAsTheLibrarySays) {
  const char* const present[] = {TAVLO_TEXT_EXPORT_FILTER};
  const char* const absent[] = {kMissing};
  const char* const symbols[] = {"TavloFilterEntry", "NoSuchEntry", "NoOtherEntry"};
  const std::string library = std::string("filter library ") + TAVLO_TEXT_EXPORT_FILTER;
  const struct {
    const char* Label;
    bool NameEachEntry;
    const char* const* Names;
    std::vector<std::string> Lines;  // what each line holds, in order
  } cases[] = {
      {"filter", false, present, {library + " lacks an entry point"}},
      {"filter", true, present, {"filter entry point NoSuchEntry not found", "filter entry point NoOtherEntry not found"}},
      {"filter", false, absent, {std::string("filter library ") + kMissing + " not loaded ("}},
      {nullptr, false, present, {}},
      {nullptr, true, absent, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Label != nullptr ? c.Label : "silent") + (c.NameEachEntry ? ", each entry" : ""));
    log_.clear();
    void* found[3] = {};
    EXPECT_FALSE(plat::OpenLibraryEntries(std::span<const char* const>(c.Names, 1), symbols, found,
                                          plat::LibraryLog{c.Label, plat::kErrNotSupported, c.NameEachEntry}));
    ASSERT_EQ(c.Lines.size(), log_.size());
    for (size_t i = 0; i < c.Lines.size(); ++i) EXPECT_NE(std::string::npos, log_[i].find(c.Lines[i])) << log_[i];
  }
}

TEST_F(LazyLibraryTest, TheAnswerIsComputedOnce) {
  plat::LazyLibrary<FilterApi> lazy;
  EXPECT_FALSE(lazy.Started());
  EXPECT_FALSE(lazy.Loaded());
  static FilterApi api{};
  int loads = 0;
  const auto load = [&loads]() -> const FilterApi* {
    ++loads;
    return &api;
  };
  EXPECT_EQ(&api, lazy.Get(load));
  EXPECT_EQ(&api, lazy.Get(load));
  EXPECT_EQ(1, loads);
  EXPECT_TRUE(lazy.Started());
  EXPECT_TRUE(lazy.Loaded());
  // A load that found nothing is not tried again either.
  plat::LazyLibrary<FilterApi> none;
  int tries = 0;
  const auto fail = [&tries]() -> const FilterApi* {
    ++tries;
    return nullptr;
  };
  EXPECT_EQ(nullptr, none.Get(fail));
  EXPECT_EQ(nullptr, none.Get(fail));
  EXPECT_EQ(1, tries);
  EXPECT_TRUE(none.Started());
  EXPECT_FALSE(none.Loaded());
}

}  // namespace
