// Files written for others to read: created exclusively, never through a link, owner-only, under a
// new name where the wanted one is taken; folders made fresh for each rendering.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace {

// Makes a new private folder, or returns "" on failure. mkdtemp writes the final name into its
// argument, hence the writable array. Callers check for "" first, as they would otherwise work
// directly under the root.
std::string MakeScratch() {
  char templ[] = "/tmp/tavlo-files-XXXXXX";
  const char* made = ::mkdtemp(templ);
  return made != nullptr ? made : "";
}

// The quotes keep the path one shell word, so it must not contain a single quote itself.
void RemoveTree(const std::string& path) { std::system(("rm -rf '" + path + "'").c_str()); }

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadAll(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

// The number goes before the extension, but a leading dot does not start one: .profile becomes
// .profile-1.
TEST(ExclusiveFiles, RepeatedNamesGetNumberedAndNothingIsOverwritten) {
  const std::string dir = MakeScratch();
  ASSERT_FALSE(dir.empty());
  const std::string folder = dir + "/a/b";  // made on the way
  struct Case {
    const char* wanted;
    const char* chosen;
  };
  const Case cases[] = {{"report.pdf", "report.pdf"}, {"report.pdf", "report-1.pdf"},
                        {"report.pdf", "report-2.pdf"}, {"README", "README"}, {"README", "README-1"},
                        {".profile", ".profile"}, {".profile", ".profile-1"}};
  int i = 0;
  // The cases share one folder and build on each other, so their order matters: report-2.pdf is
  // chosen because two earlier cases took the names before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    std::string path, chosen;
    std::FILE* f = plat::CreateFileExclusive(folder, c.wanted, &path, &chosen);
    ASSERT_NE(f, nullptr);
    // Each file holds the index of its case, so the contents read back below show whether a later
    // case overwrote an earlier one.
    std::fprintf(f, "%d", i++);
    std::fclose(f);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(path, folder + "/" + c.chosen);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(ReadAll(folder + "/report.pdf"), "0");
  EXPECT_EQ(ReadAll(folder + "/report-1.pdf"), "1");
  RemoveTree(dir);
}

TEST(ExclusiveFiles, PlantedLinkIsNeverFollowed) {
  const std::string dir = MakeScratch();
  ASSERT_FALSE(dir.empty());
  const std::string victim = dir + "/victim.txt";
  {
    std::FILE* f = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
  }
  // The link occupies the wanted name. Opening it for writing would change the victim's contents,
  // so it must count as taken.
  ASSERT_EQ(::symlink(victim.c_str(), (dir + "/agenda.txt").c_str()), 0);
  std::string path, chosen;
  std::FILE* f = plat::CreateFileExclusive(dir, "agenda.txt", &path, &chosen);
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(chosen, "agenda-1.txt");
  EXPECT_EQ(ReadAll(victim), "keep");
  RemoveTree(dir);
}

TEST(ExclusiveFiles, NamesThatAreNotPlainAreRefused) {
  const std::string dir = MakeScratch();
  ASSERT_FALSE(dir.empty());
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd"}) {
    SCOPED_TRACE(bad);
    std::string path;
    EXPECT_EQ(plat::CreateFileExclusive(dir, bad, &path), nullptr);
  }
  // The explicit length of 3 keeps the zero byte inside the name; taken as a C string, it would be
  // the acceptable name "a".
  EXPECT_EQ(plat::CreateFileExclusive(dir, std::string_view("a\0b", 3), nullptr), nullptr);
  RemoveTree(dir);
}

TEST(ExclusiveFiles, FreshFoldersAreNewEachTime) {
  const std::string dir = MakeScratch();
  ASSERT_FALSE(dir.empty());
  std::string first, second;
  ASSERT_TRUE(plat::CreateFreshFolder(dir, "page_files", &first));
  ASSERT_TRUE(plat::CreateFreshFolder(dir, "page_files", &second));
  EXPECT_EQ(first, dir + "/page_files");
  EXPECT_EQ(second, dir + "/page_files-1");
  struct stat st{};
  ASSERT_EQ(::stat(second.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string path;
  // Folder names follow the same rule as file names and may not lead out of the parent.
  EXPECT_FALSE(plat::CreateFreshFolder(dir, "../escape", &path));
  // A file where a folder is wanted is not taken for one.
  std::FILE* f = std::fopen((dir + "/plain").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(plat::CreateFolderPath(dir + "/plain/sub"));
  RemoveTree(dir);
}
