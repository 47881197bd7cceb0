// The module loader: the test editor filters loaded by path and by bare name, their entry called as
// the engine calls it, their own status texts, and the refusals (no name, no module, no entry).
#include "platform/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(ModuleLoaderTest, LoadsByPathAndByBareNameAndReleases) {
  // Counts are compared with this starting value, so modules that were already loaded do not
  // disturb the test.
  const size_t before = plat::LoadedModuleCount();
  for (const char* name : {TAVLO_GIF_IMPORT_FILTER, "tavloigif", TAVLO_TEXT_EXPORT_FILTER, "tavlotextexport"}) {
    SCOPED_TRACE(name);
    plat::ModuleHandle module = 0;
    plat::FilterEntryFn entry = nullptr;
    ASSERT_EQ(plat::kOK, plat::ModuleLoad(name, &module, &entry));
    EXPECT_NE(0u, module);
    EXPECT_NE(nullptr, entry);
    EXPECT_EQ(before + 1, plat::LoadedModuleCount());
    EXPECT_NE(nullptr, plat::ModuleProcedure(module, plat::kFilterStatusTextName));
    // An unknown procedure name gives null and leaves the module loaded; the ModuleFree that
    // follows still succeeds.
    EXPECT_EQ(nullptr, plat::ModuleProcedure(module, "NoSuchProcedure"));
    EXPECT_EQ(plat::kOK, plat::ModuleFree(module));
    // Once freed, the handle is dead: a second free reports kErrBadHandle and a look-up through it
    // gives null.
    EXPECT_EQ(plat::kErrBadHandle, plat::ModuleFree(module));
    EXPECT_EQ(nullptr, plat::ModuleProcedure(module, plat::kFilterStatusTextName));
  }
  EXPECT_EQ(before, plat::LoadedModuleCount());
}

TEST(ModuleLoaderTest, RefusesNoNameNoModuleAndAModuleWithoutTheEntry) {
  // dladdr yields the path of the library that holds strlen. As the last name below it stands for
  // a file that does exist but has no filter entry, and it must be refused with the same status as
  // a missing one.
  Dl_info libc{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&std::strlen), &libc));
  const size_t before = plat::LoadedModuleCount();
  const char* names[] = {"", nullptr, "no-such-filter", "/no/such/libfilter.so", libc.dli_fname};
  for (const char* name : names) {
    SCOPED_TRACE(name != nullptr ? name : "(null)");
    // Both results start non-zero, so the checks below prove that a refusal clears them.
    plat::ModuleHandle module = 7;
    plat::FilterEntryFn entry = reinterpret_cast<plat::FilterEntryFn>(reinterpret_cast<void*>(&std::strlen));
    EXPECT_EQ(plat::kErrNotFound, plat::ModuleLoad(name, &module, &entry));
    EXPECT_EQ(0u, module);
    EXPECT_EQ(nullptr, entry);
  }
  plat::ModuleHandle module = 0;
  // A null place for the entry is a bad argument even though the filter itself exists, and the
  // count shows that no module stays loaded after it.
  EXPECT_EQ(plat::kErrBadArgument, plat::ModuleLoad(TAVLO_GIF_IMPORT_FILTER, &module, nullptr));
  EXPECT_EQ(before, plat::LoadedModuleCount());
}

TEST(ModuleLoaderTest, StatusTextsAreTheModulesOwnElseThePlatforms) {
  plat::ModuleHandle module = 0;
  plat::FilterEntryFn entry = nullptr;
  ASSERT_EQ(plat::kOK, plat::ModuleLoad(TAVLO_TEXT_EXPORT_FILTER, &module, &entry));
  char text[128];
  plat::ModuleStatusText(module, 0x4101, text, sizeof text);
  EXPECT_STREQ("The text export filter was asked to fail", text);
  // A cut text stays terminated inside the buffer.
  char small[9];
  // Nine bytes take the eight characters of "The text" and the terminator. The return value counts
  // what was written, not the length of the full text.
  EXPECT_EQ(8u, plat::ModuleStatusText(module, 0x4101, small, sizeof small));
  EXPECT_STREQ("The text", small);
  char platform[128];
  // The expected text is fetched from the platform itself: the filter has no text of its own for
  // this status, so both calls must agree.
  plat::StatusText(plat::kErrNoMemory, platform, sizeof platform);
  plat::ModuleStatusText(module, plat::kErrNoMemory, text, sizeof text);
  EXPECT_STREQ(platform, text);
  EXPECT_EQ(plat::kOK, plat::ModuleFree(module));
  // Without a module the platform's text stands.
  plat::ModuleStatusText(module, plat::kErrNoMemory, text, sizeof text);
  EXPECT_STREQ(platform, text);
}

TEST(ModuleLoaderTest, TheEntryIsCalledAsTheEngineCallsIt) {
  plat::ModuleHandle module = 0;
  plat::FilterEntryFn entry = nullptr;
  ASSERT_EQ(plat::kOK, plat::ModuleLoad("tavloigif", &module, &entry));
  const std::string gif = ::testing::TempDir() + "modules_test.gif";
  const std::string cd = ::testing::TempDir() + "modules_test.cd";
  std::FILE* f = std::fopen(gif.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // Only the signature and the fixed header with a size of 3 by 2, without image data; the filter
  // accepts that much and returns 0.
  const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0};
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  plat::FilterContext context{};
  // The target path travels in the context, while the source path is the last argument of the
  // entry. The entry must leave the target name as it was given.
  std::snprintf(context.FileName, sizeof context.FileName, "%s", cd.c_str());
  context.Flags = plat::kFilterContextFlags;
  EXPECT_EQ(0, entry(&context, plat::kFilterConvert, module, "", gif.c_str()));
  EXPECT_STREQ(cd.c_str(), context.FileName);
  // The parameter string "fail" makes the test filter return its own status, which the entry hands
  // back unchanged.
  EXPECT_EQ(0x4201, entry(&context, plat::kFilterConvert, module, "fail", gif.c_str()));
  EXPECT_EQ(0x4202, entry(&context, plat::kFilterConvert, module, "", cd.c_str()));  // not a GIF
  EXPECT_EQ(plat::kOK, plat::ModuleFree(module));
  std::remove(gif.c_str());
  std::remove(cd.c_str());
}

}  // namespace
