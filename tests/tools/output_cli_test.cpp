// Where `tavlo` writes what -o names, as a user meets it, with each job that writes a file (html, mime,
// import, chunk) run as a child process: a regular file is replaced whole and keeps its permissions and
// owner; a symbolic link keeps pointing where it did and the file it names gets the output, unless it
// is another user's link in a shared folder; a FIFO or a device node is written into and stays what it
// was; a folder, or the input itself, is refused with one line. A run killed by INT, TERM or HUP leaves
// no temporary file behind, nor a page's folder without its page; one killed outright leaves a marked
// temporary folder that the next run removes (never one whose process lives, nor a folder that merely
// looks alike), and an earlier folder that the next run puts back. Two runs at once pair each page
// with its own folder; a full device is named as such; names as long as the folder takes are written.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"
#include "support/notes_fixture.h"

namespace {

using testsupport::ReadFileBytes;

// A job that writes -o: its arguments before "-o" (the input given by its name in the folder).
struct Job {
  const char* Name;
  std::vector<std::string> Args;
  const char* Extension;
};

std::string Sample(const char* name) { return std::string(TAVLO_SAMPLES_DIR) + "/" + name + ".cd"; }

const Job kJobs[] = {
    {"html", {"html", "--xhtml", Sample("letter")}, ".html"},
    {"mime", {"mime", Sample("letter")}, ".eml"},
    {"import", {"import", "page.html"}, ".cd"},
    {"chunk", {"chunk", Sample("letter"), "Everything", "ChangeFont", "+Bold"}, ".cd"},
};

// A child process of the command, standard output and error into files of the folder.
class Child {
 public:
  // stopAt: the point where the run stops itself for the test to end it (TAVLO_STOP_AT, which only
  // the tests' build of the command reads), or none; program: the command, else the build that stops
  // when stopAt is given and the command a user runs when not.
  Child(const std::string& dir, std::vector<std::string> args, const std::string& tmpdir, const char* stopAt = nullptr,
        const char* program = nullptr)
      : dir_(dir) {
    args.insert(args.begin(), program != nullptr ? program : stopAt != nullptr ? TAVLO_CLI_STOPS : TAVLO_CLI);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int out = open(".child-out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(".child-err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
      if (stopAt != nullptr) setenv("TAVLO_STOP_AT", stopAt, 1);
      // As a shell starts a command in the foreground: no signal ignored, none blocked.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  pid_t Pid() const { return pid_; }
  // Waits until the run stopped itself where it was asked to: false when it ended instead.
  bool WaitStopped() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  // Waits for the end: the raw wait status.
  int Wait() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    err_ = ReadFileBytes(dir_ + "/.child-err");
    unlink((dir_ + "/.child-out").c_str());
    unlink((dir_ + "/.child-err").c_str());
    return status;
  }
  // Waits for the end as Wait, but no longer than a run that waits for nothing takes by far: false (the
  // run ended by force) when it had not ended by then.
  bool WaitWithin(int seconds, int* status) {
    for (int i = 0; i < seconds * 100; ++i) {
      if (waitpid(pid_, status, WNOHANG) == pid_) {
        const int ended = *status;
        pid_ = -1;
        Wait();
        *status = ended;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    *status = Wait();
    return false;
  }
  const std::string& Err() const { return err_; }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  std::string err_;
};


bool HasTemporaryName(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.rfind(".tavlo-", 0) == 0) return true;
  return false;
}

// The id of a process that is gone.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavlo-output-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    dir_ = folder;
    tmp_ = dir_ + "/tmp";
    ASSERT_EQ(0, mkdir(tmp_.c_str(), 0700));
    Write("page.html", "<html><body><p>One <b>bold</b> line.</p></body></html>");
  }
  void TearDown() override { testsupport::RunCommand("rm -rf " + testsupport::ShellQuoted(dir_)); }

  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  static void RemoveTree(const std::string& path) { testsupport::RunCommand("rm -rf " + testsupport::ShellQuoted(path)); }
  void Write(const std::string& name, const std::string& bytes) const {
    const int fd = open(In(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  // Runs the job with -o target (a name in the folder, or a path) to its end: the exit status (-1 for
  // a signal) and the error text.
  int Run(const Job& job, const std::string& target, std::string* err = nullptr) {
    std::vector<std::string> args = job.Args;
    args.insert(args.end(), {"-o", target});
    return RunArgs(args, err);
  }
  // Runs the command with the arguments to its end, in the folder.
  int RunArgs(const std::vector<std::string>& args, std::string* err = nullptr) {
    Child child(dir_, args, tmp_);
    const int status = child.Wait();
    if (err != nullptr) *err = child.Err();
    EXPECT_TRUE(err != nullptr || child.Err().empty()) << child.Err();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What the job writes into a regular file: the bytes the other targets are held against.
  std::string Reference(const Job& job) {
    const std::string name = std::string("reference") + job.Extension;
    EXPECT_EQ(0, Run(job, name));
    const std::string bytes = ReadFileBytes(In(name));
    unlink(In(name).c_str());
    return bytes;
  }

  std::string dir_;
  std::string tmp_;  // the child's TMPDIR
};

// Two runs of a job write the same bytes but for the time of day the MIME headers carry.
void ExpectSameOutput(const std::string& expected, const std::string& got, const Job& job) {
  ASSERT_FALSE(got.empty());
  if (std::string(job.Name) == "mime") {
    EXPECT_EQ(expected.size(), got.size());
    EXPECT_EQ(expected.substr(expected.size() / 2), got.substr(got.size() / 2));
  } else {
    EXPECT_EQ(expected, got);
  }
}

TEST_F(OutputTest, AFifoIsWrittenIntoAndStaysAFifo) {
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    const std::string expected = Reference(job);
    ASSERT_EQ(0, mkfifo(In("pipe").c_str(), 0600));
    // The reader is there before the writer: the output is small enough for the pipe's buffer.
    const int reader = open(In("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(0, Run(job, "pipe"));
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(reader);
    struct stat st {};
    ASSERT_EQ(0, lstat(In("pipe").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ExpectSameOutput(expected, got, job);
    // Nothing beside it: no page folder, no temporary file, here or in the temporary folder.
    EXPECT_EQ((std::vector<std::string>{"page.html", "pipe", "tmp"}), testsupport::FolderNames(dir_));
    EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(tmp_));
    unlink(In("pipe").c_str());
  }
}

TEST_F(OutputTest, ALinkKeepsPointingAndTheFileItNamesGetsTheOutput) {
  ASSERT_EQ(0, mkdir(In("real").c_str(), 0700));
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    const std::string expected = Reference(job);
    struct Case {
      const char* What;
      bool Earlier;  // the file the link names is there before the run
    };
    for (const Case c : {Case{"an earlier file", true}, Case{"no file yet", false}}) {
      SCOPED_TRACE(c.What);
      // The file is made where the link points by the same road in every job: one job shows it.
      if (!c.Earlier && std::string(job.Name) != "chunk") continue;
      const std::string real = In(std::string("real/out") + job.Extension);
      if (c.Earlier) Write(std::string("real/out") + job.Extension, "earlier");
      // A chain of two links, the first relative to its own folder.
      ASSERT_EQ(0, symlink(real.c_str(), In("second").c_str()));
      ASSERT_EQ(0, symlink("second", In("link").c_str()));
      EXPECT_EQ(0, Run(job, "link"));
      struct stat st {};
      ASSERT_EQ(0, lstat(In("link").c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      ASSERT_EQ(0, lstat(In("second").c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      ExpectSameOutput(expected, ReadFileBytes(real), job);
      EXPECT_EQ((std::vector<std::string>{"link", "page.html", "real", "second", "tmp"}), testsupport::FolderNames(dir_));
      EXPECT_EQ(std::vector<std::string>{std::string("out") + job.Extension}, testsupport::FolderNames(In("real")));
      unlink(real.c_str());
      unlink(In("link").c_str());
      unlink(In("second").c_str());
    }
  }
}

TEST_F(OutputTest, AFolderOrALoopOfLinksIsRefusedWithOneLine) {
  ASSERT_EQ(0, mkdir(In("folder").c_str(), 0700));
  ASSERT_EQ(0, symlink("loop", In("loop").c_str()));
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    std::string err;
    EXPECT_EQ(1, Run(job, "folder", &err));
    EXPECT_EQ("tavlo: cannot write folder: Is a directory\n", err);
    EXPECT_EQ(1, Run(job, "loop", &err));
    EXPECT_EQ("tavlo: cannot write loop: Too many levels of symbolic links\n", err);
    EXPECT_EQ((std::vector<std::string>{"folder", "loop", "page.html", "tmp"}), testsupport::FolderNames(dir_));
    EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(In("folder")));
  }
}

// A device node: the null device's own numbers, made in the test's folder (so that a faulty run
// replaces only the test's node, never /dev/null, which as root it could). Making a device node is
// root's, so the case is skipped for another user.
TEST_F(OutputTest, ADeviceNodeStaysADeviceNode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  ASSERT_EQ(0, mknod(In("null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
  struct stat before {};
  ASSERT_EQ(0, lstat(In("null").c_str(), &before));
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    EXPECT_EQ(0, Run(job, "null"));
    struct stat after {};
    ASSERT_EQ(0, lstat(In("null").c_str(), &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_rdev, after.st_rdev);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ((std::vector<std::string>{"null", "page.html", "tmp"}), testsupport::FolderNames(dir_));
    EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(tmp_));
  }
}

// A run that waits for the FIFO's reader has its output made whole in the temporary folder: a signal
// a user sends then ends it, and what it made goes with it.
TEST_F(OutputTest, AnInterruptedRunLeavesNoTemporaryFile) {
  ASSERT_EQ(0, mkfifo(In("pipe").c_str(), 0600));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* name : {"html", "import"}) {
      const Job& job = std::string(name) == "html" ? kJobs[0] : kJobs[2];
      SCOPED_TRACE(std::string(job.Name) + " " + strsignal(signal));
      std::vector<std::string> args = job.Args;
      args.insert(args.end(), {"-o", "pipe"});
      Child child(dir_, args, tmp_);
      // The page (and, for html, its folder) stand in the temporary folder while the run waits.
      for (int i = 0; i < 1000 && testsupport::FolderNames(tmp_).size() < (job.Name == std::string("html") ? 2u : 1u); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::vector<std::string> waiting = testsupport::FolderNames(tmp_);
      ASSERT_TRUE(HasTemporaryName(waiting));
      ASSERT_EQ(0, kill(child.Pid(), signal));
      const int status = child.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(tmp_));
    }
  }
}

// A run killed outright leaves its temporary folders; the next run that writes into the folder
// removes those of a process that is gone, and keeps those of a live process (by its id, or by its
// lock when the id says nothing, as for a process of another PID namespace). It removes only folders
// of exactly its own form that hold its mark, or nothing at all: a user's folder that looks alike keeps
// what it holds.
struct Leftover {
  const char* What;
  std::string Name;
  const char* Mark;  // the text of the file "mark" in it, or none
  bool Locked;
  bool Kept;
};

TEST_F(OutputTest, TheLeftoversOfAKilledRunGoWithTheNextRun) {
  ASSERT_EQ(0, mkfifo(In("pipe").c_str(), 0600));
  {
    Child child(dir_, {"html", Sample("letter"), "-o", "pipe"}, tmp_);
    for (int i = 0; i < 1000 && testsupport::FolderNames(tmp_).size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, kill(child.Pid(), SIGKILL));
    child.Wait();
  }
  const std::vector<std::string> killed = testsupport::FolderNames(tmp_);
  ASSERT_EQ(2u, killed.size());
  for (const std::string& name : killed) EXPECT_EQ(0u, name.rfind(".tavlo-", 0)) << name;
  const std::string gone = std::to_string(GonePid());
  const char* kMark = "tavlo pending output\n";
  const Leftover leftovers[] = {
      {"a gone run's", ".tavlo-" + gone + "-eeeeee", kMark, false, false},
      {"a live run's", ".tavlo-" + std::to_string(getpid()) + "-aaaaaa", kMark, false, true},
      {"a locked one", ".tavlo-" + gone + "-bbbbbb", kMark, true, true},
      {"the form, no mark", ".tavlo-" + gone + "-photos", nullptr, false, true},
      {"longer than the form", ".tavlo-" + gone + "-my-photos", kMark, false, true},
      {"another mark", ".tavlo-" + gone + "-cccccc", "my notes\n", false, true},
      {"not the form", ".tavlo-notes", kMark, false, true},
  };
  std::vector<int> held;
  std::vector<std::string> kept;
  for (const Leftover& l : leftovers) {
    const std::string path = tmp_ + "/" + l.Name;
    ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << l.What;
    std::ofstream(path + "/photo.jpg") << "a photo";
    if (l.Mark != nullptr) std::ofstream(path + "/mark") << l.Mark;
    if (l.Locked) {
      held.push_back(open(path.c_str(), O_RDONLY | O_DIRECTORY));
      ASSERT_EQ(0, flock(held.back(), LOCK_EX));
    }
    if (l.Kept) kept.push_back(l.Name);
  }
  // One that a run killed as it removed it left empty, its mark gone too: there is nothing in it to lose.
  ASSERT_EQ(0, mkdir((tmp_ + "/.tavlo-" + gone + "-dddddd").c_str(), 0700));

  const int reader = open(In("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(0, Run(kJobs[1], "pipe"));
  close(reader);
  for (const int fd : held) close(fd);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, testsupport::FolderNames(tmp_));
  for (const Leftover& l : leftovers)
    if (l.Kept) {
      EXPECT_EQ("a photo", ReadFileBytes(tmp_ + "/" + l.Name + "/photo.jpg")) << l.What;
    }
}

// A page and the folder of its pictures (a .CD file and the folder of its attachments) go in place as
// a pair: a run ended by INT, TERM or HUP after its folder took the place and before its file followed
// leaves the pair as it was before the run, an earlier folder too, and no temporary name; one killed
// outright there leaves its earlier folder aside under a temporary name, and the next run puts it
// back (the page it belongs to was not replaced) and removes the new folder.
struct PairCase {
  const char* What;
  std::vector<std::string> Args;
  const char* File;
  const char* Folder;
  bool Earlier;  // a file and its folder of an earlier run are there
};

TEST_F(OutputTest, AnInterruptedRunLeavesThePageAndItsFolderAsTheyWere) {
  const PairCase cases[] = {
      {"pictures, no earlier page", {"html", Sample("pasted")}, "out.html", "out_files", false},
      {"pictures, an earlier page", {"html", Sample("pasted")}, "out.html", "out_files", true},
      // No attachments: the new .CD file would go without a folder, the earlier folder aside meanwhile.
      {"attachments, an earlier file", {"import", "page.html"}, "out.cd", "out_attachments", true},
  };
  for (const PairCase& c : cases) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      SCOPED_TRACE(std::string(c.What) + " " + strsignal(signal));
      if (c.Earlier) {
        ASSERT_EQ(0, mkdir(In(c.Folder).c_str(), 0755));
        Write(c.File, "earlier file");
        Write(std::string(c.Folder) + "/earlier.gif", "earlier picture");
      }
      std::vector<std::string> args = c.Args;
      args.insert(args.end(), {"-o", c.File});
      {
        Child child(dir_, args, tmp_, "placed");
        ASSERT_TRUE(child.WaitStopped());
        // Stopped between the two: the new folder (if any) stands in place, the file is not there yet.
        EXPECT_EQ(c.Earlier ? "earlier file" : "", ReadFileBytes(In(c.File)));
        const std::vector<std::string> placed = testsupport::FolderNames(In(c.Folder));
        if (c.Args[0] == "html")
          EXPECT_TRUE(!placed.empty() && placed != std::vector<std::string>{"earlier.gif"});
        else
          EXPECT_EQ(std::vector<std::string>{}, placed);
        ASSERT_EQ(0, kill(child.Pid(), signal));
        ASSERT_EQ(0, kill(child.Pid(), SIGCONT));
        const int status = child.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      }
      std::vector<std::string> names = testsupport::FolderNames(dir_);
      if (signal == SIGKILL) {
        // What the killed run left is settled by the next run that writes into the folder: its new
        // folder goes, and the earlier folder returns beside the page it belongs to.
        EXPECT_TRUE(HasTemporaryName(names));
        EXPECT_EQ(0, Run(kJobs[2], "other.cd"));
        unlink(In("other.cd").c_str());
        RemoveTree(In("other_attachments"));
        names = testsupport::FolderNames(dir_);
      }
      if (c.Earlier) {
        EXPECT_EQ((std::vector<std::string>{c.File, c.Folder, "page.html", "tmp"}), names);
        EXPECT_EQ("earlier file", ReadFileBytes(In(c.File)));
        EXPECT_EQ(std::vector<std::string>{"earlier.gif"}, testsupport::FolderNames(In(c.Folder)));
        EXPECT_EQ("earlier picture", ReadFileBytes(In(std::string(c.Folder) + "/earlier.gif")));
      } else {
        EXPECT_EQ((std::vector<std::string>{"page.html", "tmp"}), names);
      }
      EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(tmp_));
      unlink(In(c.File).c_str());
      RemoveTree(In(c.Folder));
    }
  }
}

// The temporary name is short whatever the output's name: a name of any length the folder takes is
// written, ending in the job's extension or in one as long as the name (which the temporary file does
// not keep; one job shows it, the writer being one). The letter has no pictures: their folder's
// shortened name is shown below.
TEST_F(OutputTest, NamesAsLongAsTheFolderTakesAreWritten) {
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    const std::string extension = job.Extension;
    std::vector<std::string> names = {std::string(249 - extension.size(), 'n') + extension,
                                      std::string(255 - extension.size(), 'n') + extension};
    if (&job == &kJobs[0]) names.insert(names.end(), {"n." + std::string(247, 'e'), "n." + std::string(253, 'e')});
    for (const std::string& name : names) {
      SCOPED_TRACE(name.size());
      EXPECT_EQ(0, Run(job, name));
      EXPECT_FALSE(ReadFileBytes(In(name)).empty());
      EXPECT_EQ((std::vector<std::string>{name, "page.html", "tmp"}), testsupport::FolderNames(dir_));
      unlink(In(name).c_str());
    }
  }
}

// A page named as long as a name may be keeps its pictures in a folder whose name is shortened to fit
// (its beginning, "~" and a digest of the page's whole stem), which the page's links name; two such
// pages alike but for their ends keep folders apart.
TEST_F(OutputTest, APageOfTheLongestNameKeepsItsPicturesInAShortenedFolder) {
  const std::string stems[] = {std::string(250, 'p'), std::string(249, 'p') + "q"};
  std::vector<std::string> folders;
  for (const std::string& stem : stems) {
    const std::string page = stem + ".html";
    ASSERT_EQ(255u, page.size());
    EXPECT_EQ(0, RunArgs({"html", Sample("pasted"), "-o", page}));
    std::string folder;
    for (const std::string& name : testsupport::FolderNames(dir_))
      if (name.size() > 6 && name.compare(name.size() - 6, 6, "_files") == 0 &&
          std::find(folders.begin(), folders.end(), name) == folders.end())
        folder = name;
    ASSERT_FALSE(folder.empty());
    folders.push_back(folder);
    EXPECT_EQ(255u, folder.size());
    EXPECT_EQ(0u, folder.rfind(std::string(240, 'p'), 0)) << folder;
    EXPECT_EQ(std::vector<std::string>{"Body_0_26a.gif"}, testsupport::FolderNames(In(folder)));
    EXPECT_NE(std::string::npos, ReadFileBytes(In(page)).find("src=\"" + folder + "/Body_0_26a.gif\"")) << folder;
  }
  EXPECT_NE(folders[0], folders[1]);
}

// A link's text is read relative to the folder the link stands in, wherever the run's own folder is.
TEST_F(OutputTest, ARelativeLinkIsReadFromItsOwnFolder) {
  ASSERT_EQ(0, mkdir(In("sub").c_str(), 0700));
  ASSERT_EQ(0, symlink("out.cd", In("sub/link").c_str()));
  EXPECT_EQ(0, Run(kJobs[3], "sub/link"));
  EXPECT_EQ((std::vector<std::string>{"link", "out.cd"}), testsupport::FolderNames(In("sub")));
  EXPECT_EQ((std::vector<std::string>{"page.html", "sub", "tmp"}), testsupport::FolderNames(dir_));
  EXPECT_EQ(0, ReadFileBytes(In("sub/out.cd")).rfind(std::string("\x01\x00", 2), 0));
}

// A link is followed only where the kernel would let this user open it for writing, even with its
// protection of links turned off: in a sticky folder every user may write, only a link of this user's
// or of the folder's owner's. Another link is refused with one line, and the file or the node it
// names stays as it was. Root makes the links and folders of other users (12345, 23456), so the case
// is skipped for another user.
struct SharedLinkCase {
  const char* What;
  mode_t FolderMode;
  uid_t FolderOwner;
  uid_t LinkOwner;
  bool Followed;
  bool EveryTarget;  // the link also names a node, and a folder on the way (the same check: a few rows)
};

TEST_F(OutputTest, ALinkInASharedFolderIsFollowedOnlyAsTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes the links of other users";
  const SharedLinkCase cases[] = {
      {"another user's link, a sticky folder all may write", 01777, 0, 12345, false, true},
      {"another user's link, a sticky folder of a third user's", 01777, 23456, 12345, false, false},
      {"the folder owner's link", 01777, 12345, 12345, true, true},
      {"this user's own link", 01777, 12345, 0, true, false},
      {"another user's link, a folder all may write but not sticky", 0777, 0, 12345, true, false},
      {"another user's link, a sticky folder not all may write", 01755, 0, 12345, true, false},
  };
  ASSERT_EQ(0, mknod(In("null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
  const std::string secret = "root's secret";
  for (const SharedLinkCase& c : cases) {
    // The link names the file, the node, or the folder the file is written through.
    for (const std::string linked : {"secret", "null", ""}) {
      if (linked != "secret" && !c.EveryTarget) continue;
      SCOPED_TRACE(std::string(c.What) + ", to " + (linked.empty() ? "the folder" : linked));
      Write("secret", secret);
      ASSERT_EQ(0, chmod(In("secret").c_str(), 0600));
      ASSERT_EQ(0, mkdir(In("shared").c_str(), 0700));
      ASSERT_EQ(0, chown(In("shared").c_str(), c.FolderOwner, 0));
      ASSERT_EQ(0, chmod(In("shared").c_str(), c.FolderMode));
      ASSERT_EQ(0, symlink(In(linked).c_str(), In("shared/link").c_str()));
      ASSERT_EQ(0, lchown(In("shared/link").c_str(), c.LinkOwner, 0));
      std::string err;
      const std::string target = linked.empty() ? "shared/link/secret" : "shared/link";
      const int exit = Run(kJobs[0], target, &err);
      if (c.Followed) {
        EXPECT_EQ(0, exit);
        EXPECT_EQ("", err);
      } else {
        EXPECT_EQ(1, exit);
        EXPECT_EQ("tavlo: cannot write " + target +
                      ": the link shared/link belongs to another user (uid 12345) in a folder every user may write, "
                      "and is not followed\n",
                  err);
      }
      const bool written = c.Followed && linked != "null";
      EXPECT_EQ(written, ReadFileBytes(In("secret")) != secret);
      struct stat st {};
      ASSERT_EQ(0, stat(In("secret").c_str(), &st));
      EXPECT_EQ(0600u, st.st_mode & 07777);
      ASSERT_EQ(0, lstat(In("null").c_str(), &st));
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ((std::vector<std::string>{"null", "page.html", "secret", "shared", "tmp"}), testsupport::FolderNames(dir_));
      EXPECT_EQ(std::vector<std::string>{"link"}, testsupport::FolderNames(In("shared")));
      RemoveTree(In("shared"));
    }
  }
}

// A replaced file keeps its permissions (but a set-user-ID bit, which a page has no use for) and,
// where this user may give them, its owner and group: root gives another user's file back to that
// user. A file of several names is replaced under the name given, so that it is whole at every moment;
// its other names keep the earlier file. The writer is one for every job: the cases run with html, the
// first with each job.
struct ModeCase {
  const char* What;
  mode_t Before;
  mode_t After;
  uid_t Owner;  // root's cases: the file's owner and group before and after
  gid_t Group;
};

TEST_F(OutputTest, AReplacedFileKeepsItsModeAndOwner) {
  const bool root = geteuid() == 0;
  const ModeCase cases[] = {
      {"a private file", 0600, 0600, 0, 0},
      {"a file its group reads", 0640, 0640, 0, 0},
      {"a set-user-ID program", 04755, 0755, 0, 0},
      {"another user's file", 0640, 0640, 12345, 12346},
  };
  for (const Job& job : kJobs) {
    for (const ModeCase& c : cases) {
      if (&c != &cases[0] && &job != &kJobs[0]) continue;
      if (c.Owner != 0 && !root) continue;
      SCOPED_TRACE(std::string(job.Name) + ", " + c.What);
      const std::string name = std::string("out") + job.Extension;
      const std::string other = std::string("other") + job.Extension;
      Write(name, "earlier");
      ASSERT_EQ(0, link(In(name).c_str(), In(other).c_str()));
      if (root) {
        ASSERT_EQ(0, chown(In(name).c_str(), c.Owner, c.Group));
      }
      ASSERT_EQ(0, chmod(In(name).c_str(), c.Before));
      EXPECT_EQ(0, Run(job, name));
      struct stat st {};
      ASSERT_EQ(0, stat(In(name).c_str(), &st));
      EXPECT_EQ(c.After, st.st_mode & 07777);
      EXPECT_EQ(root ? c.Owner : geteuid(), st.st_uid);
      EXPECT_EQ(root ? c.Group : getegid(), st.st_gid);
      EXPECT_EQ(1u, st.st_nlink);
      EXPECT_NE("earlier", ReadFileBytes(In(name)));
      EXPECT_EQ("earlier", ReadFileBytes(In(other)));
      unlink(In(name).c_str());
      unlink(In(other).c_str());
    }
  }
}

// A job that writes another format than it reads refuses, with one line, an output that is its input,
// named as it is or through a link, and the input stays as it was; chunk writes a .CD file in place.
struct InputCase {
  std::vector<std::string> Args;
  const char* Input;   // as the line names it
  const char* Output;  // as the line names it
  const char* Advice;
};

TEST_F(OutputTest, TheInputItselfIsRefused) {
  const std::string letter = ReadFileBytes(Sample("letter"));
  const std::string page = ReadFileBytes(In("page.html"));
  Write("in.cd", letter);
  ASSERT_EQ(0, symlink("in.cd", In("link.cd").c_str()));
  const char* kFile = "write the output to another file";
  const InputCase cases[] = {
      {{"html", "in.cd", "-o", "in.cd"}, "in.cd", "in.cd", kFile},
      {{"html", "--xhtml", "link.cd", "-o", "in.cd"}, "link.cd", "in.cd", kFile},
      {{"mime", "in.cd", "-o", "link.cd"}, "in.cd", "link.cd", kFile},
      {{"import", "page.html", "-o", "page.html"}, "page.html", "page.html", kFile},
      {{"parse", "page.html", "-o", "page.html"}, "page.html", "page.html", kFile},
      {{"route", "in.cd", "-o", "."}, "in.cd", "./in.cd", "write into another folder"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    std::string err;
    EXPECT_EQ(1, RunArgs(c.Args, &err));
    EXPECT_EQ(std::string("tavlo: cannot write ") + c.Output + ": it is the input " + c.Input + " itself; " + c.Advice + "\n",
              err);
    EXPECT_EQ(letter, ReadFileBytes(In("in.cd")));
    EXPECT_EQ(page, ReadFileBytes(In("page.html")));
    EXPECT_EQ((std::vector<std::string>{"in.cd", "link.cd", "page.html", "tmp"}), testsupport::FolderNames(dir_));
  }
  EXPECT_EQ(0, RunArgs({"chunk", "in.cd", "Everything", "ChangeFont", "+Bold", "-o", "link.cd"}));
  const std::string bold = ReadFileBytes(In("in.cd"));
  EXPECT_NE(letter, bold);
  EXPECT_EQ(0u, bold.rfind(std::string("\x01\x00", 2), 0));
}

// Two runs that write the same page at once: the first, stopped between placing its folder and its
// page, holds the page locked; the second waits for the lock, and then puts its own
// page and folder in place. The pair left is the second run's, page and pictures alike (pasted.cd and
// gallery.cd keep pictures of other names).
TEST_F(OutputTest, TwoRunsAtOncePairEachPageWithItsOwnFolder) {
  ASSERT_EQ(0, RunArgs({"html", Sample("gallery"), "-o", "out.html"}));
  const std::string gallery = ReadFileBytes(In("out.html"));
  const std::vector<std::string> pictures = testsupport::FolderNames(In("out_files"));
  RemoveTree(In("out_files"));
  unlink(In("out.html").c_str());
  ASSERT_EQ(0, mkdir(In("second").c_str(), 0700));

  Child first(dir_, {"html", Sample("pasted"), "-o", "out.html"}, tmp_, "placed");
  ASSERT_TRUE(first.WaitStopped());
  // The page's lock, a file of this user's beside it, is held.
  std::string lock;
  for (const std::string& name : testsupport::FolderNames(dir_))
    if (name.rfind(".tavlo-lock-", 0) == 0) lock = name;
  ASSERT_FALSE(lock.empty());
  const int held = open(In(lock).c_str(), O_RDONLY);
  ASSERT_GE(held, 0) << lock;
  EXPECT_NE(0, flock(held, LOCK_EX | LOCK_NB));
  close(held);
  Child second(In("second"), {"html", Sample("gallery"), "-o", "../out.html"}, tmp_);
  // The second run waits for the lock: the kernel lists its wait.
  const std::string waiting = "-> FLOCK  ADVISORY  WRITE " + std::to_string(second.Pid()) + " ";
  bool waits = false;
  for (int i = 0; i < 3000 && !waits; ++i) {
    std::ifstream locks("/proc/locks");
    std::stringstream text;
    text << locks.rdbuf();
    waits = text.str().find(waiting) != std::string::npos;
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waits);
  ASSERT_EQ(0, kill(first.Pid(), SIGCONT));
  const int firstStatus = first.Wait();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus << first.Err();
  const int secondStatus = second.Wait();
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus << second.Err();
  EXPECT_EQ(gallery, ReadFileBytes(In("out.html")));
  EXPECT_EQ(pictures, testsupport::FolderNames(In("out_files")));
  EXPECT_EQ((std::vector<std::string>{"out.html", "out_files", "page.html", "second", "tmp"}), testsupport::FolderNames(dir_));
}

// The command a user runs has no stop for tests: TAVLO_STOP_AT in its environment changes nothing.
TEST_F(OutputTest, TheCommandAUserRunsHasNoStopForTests) {
  Child child(dir_, {"html", Sample("pasted"), "-o", "out.html"}, tmp_, "placed", TAVLO_CLI);
  EXPECT_FALSE(child.WaitStopped());
  EXPECT_FALSE(ReadFileBytes(In("out.html")).empty());
  EXPECT_EQ(std::vector<std::string>{"Body_0_26a.gif"}, testsupport::FolderNames(In("out_files")));
}

// A full device fails a run with one line that names the cause, whichever step of the job met it, and
// leaves nothing on it. The device is a small tmpfs mounted for the test, which root may mount: the
// case is skipped where the mount is refused.
class FullDevice {
 public:
  explicit FullDevice(const std::string& path) : path_(path) {
    mounted_ = mkdir(path.c_str(), 0755) == 0 && mount("tavlo-full", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~FullDevice() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(OutputTest, AFullDeviceIsNamedInTheOneLine) {
  // A page and a .CD file of about 300 KB, far more than the device holds.
  std::string big = "<html><body>";
  for (int i = 0; i < 4000; ++i) big += "<p>Paragraph " + std::to_string(i) + " of words that fill the page.</p>";
  Write("big.html", big + "</body></html>");
  ASSERT_EQ(0, RunArgs({"import", "big.html", "-o", "big.cd"}));
  FullDevice device(In("full"));
  if (!device.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
  const std::vector<std::string> jobs[] = {
      {"html", "big.cd", "-o", "full/out.html"},
      {"mime", "big.cd", "-o", "full/out.eml"},
      {"import", "big.html", "-o", "full/out.cd"},
      {"chunk", "big.cd", "Everything", "ChangeFont", "+Bold", "-o", "full/out.cd"},
      {"parse", "big.html", "-o", "full/out.xhtml"},
  };
  for (const std::vector<std::string>& args : jobs) {
    SCOPED_TRACE(args[0]);
    std::string err;
    EXPECT_EQ(1, RunArgs(args, &err));
    EXPECT_EQ(0u, err.rfind("tavlo: cannot write " + args.back() + ": no space left on the device", 0)) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ(std::vector<std::string>{}, testsupport::FolderNames(In("full")));
  }
}

// Another user who may read the folder a run writes into (a shared sticky folder, or any folder all
// may read) holds locks on the folder and on the files in it, as `flock pub sleep 600` does: no run
// waits for them. Root runs that user's process (uid 12345), so the case is skipped for another user.
class OtherUsersLocks {
 public:
  explicit OtherUsersLocks(const std::vector<std::string>& paths) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (setgroups(0, nullptr) != 0 || setgid(23456) != 0 || setuid(12345) != 0) _exit(127);
      char held = 0;
      for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0) ++held;
      }
      if (write(ready[1], &held, 1) != 1) _exit(127);
      pause();
      _exit(0);
    }
    close(ready[1]);
    if (read(ready[0], &held_, 1) != 1) held_ = -1;
    close(ready[0]);
  }
  ~OtherUsersLocks() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  char held_ = 0;
};

TEST_F(OutputTest, AnotherUsersLocksStallNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs a process of another user";
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  for (const mode_t mode : {mode_t{01777}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(0, mkdir(In("pub").c_str(), 0700));
    ASSERT_EQ(0, chmod(In("pub").c_str(), mode));
    std::vector<std::string> locked = {In("pub")};
    for (const Job& job : kJobs) {
      const std::string name = std::string("pub/") + job.Name + job.Extension;
      Write(name, "earlier");
      locked.push_back(In(name));
    }
    OtherUsersLocks locks(locked);
    ASSERT_EQ(static_cast<int>(locked.size()), locks.Held());
    for (const Job& job : kJobs) {
      SCOPED_TRACE(job.Name);
      std::vector<std::string> args = job.Args;
      args.insert(args.end(), {"-o", std::string("pub/") + job.Name + job.Extension});
      Child child(dir_, args, tmp_);
      int status = 0;
      ASSERT_TRUE(child.WaitWithin(120, &status)) << "the run waited for the other user's lock";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << child.Err();
      EXPECT_NE("earlier", ReadFileBytes(In(std::string("pub/") + job.Name + job.Extension)));
    }
    RemoveTree(In("pub"));
  }
}

// A run of this user that holds the page (stopped between its folder and its page, as by Ctrl-Z) is
// waited for a short while only (the tests' build waits as long as TAVLO_LOCK_WAIT says): the next run
// then stops with one line that names the lock, and changes nothing. The lock is a file of this
// user's own beside the page, gone with the run that held it.
TEST_F(OutputTest, ARunThatHoldsThePageIsWaitedForAShortWhile) {
  Child first(dir_, {"html", Sample("pasted"), "-o", "out.html"}, tmp_, "placed");
  ASSERT_TRUE(first.WaitStopped());
  const std::vector<std::string> placed = testsupport::FolderNames(In("out_files"));
  std::string lock;
  for (const std::string& name : testsupport::FolderNames(dir_))
    if (name.rfind(".tavlo-lock-", 0) == 0) lock = name;
  ASSERT_EQ(0u, lock.rfind(".tavlo-lock-" + std::to_string(geteuid()) + "-", 0)) << lock;
  struct stat st {};
  ASSERT_EQ(0, lstat(In(lock).c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // The folder itself is never locked: any user who may read it could hold that lock.
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(0, flock(folder, LOCK_EX | LOCK_NB));
  close(folder);

  setenv("TAVLO_LOCK_WAIT", "1", 1);
  Child second(dir_, {"html", Sample("gallery"), "-o", "out.html"}, tmp_, nullptr, TAVLO_CLI_STOPS);
  int status = 0;
  const bool ended = second.WaitWithin(120, &status);
  unsetenv("TAVLO_LOCK_WAIT");
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ("tavlo: cannot put the pictures and attachments in place as out_files: the lock " + lock +
                " is held by another run of this user (waited 1 s)\n",
            second.Err());
  EXPECT_EQ(placed, testsupport::FolderNames(In("out_files")));

  ASSERT_EQ(0, kill(first.Pid(), SIGCONT));
  const int firstStatus = first.Wait();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus << first.Err();
  EXPECT_EQ(placed, testsupport::FolderNames(In("out_files")));
  EXPECT_EQ((std::vector<std::string>{"out.html", "out_files", "page.html", "tmp"}), testsupport::FolderNames(dir_));
}

// A page's folder that another user keeps in a folder every user may write (a sticky one) is not
// taken by root's page of the same name: the run stops with one line and the folder stays theirs, as
// the kernel protects links and files there. A folder of root's own there, or of the folder's owner,
// is replaced as anywhere. Root makes the folders of other users, so the case is skipped for another
// user.
struct StickyCase {
  const char* What;
  uid_t PubOwner;
  uid_t FolderOwner;
  bool Replaced;
};

TEST_F(OutputTest, AnotherUsersFolderInASharedFolderIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes the folders of other users";
  const StickyCase cases[] = {
      {"another user's folder", 0, 12345, false},
      {"another user's folder, the shared folder a third user's", 23456, 12345, false},
      {"root's own folder", 23456, 0, true},
      {"the shared folder's owner's folder", 12345, 12345, true},
  };
  for (const StickyCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(0, mkdir(In("pub").c_str(), 0700));
    ASSERT_EQ(0, chown(In("pub").c_str(), c.PubOwner, 0));
    ASSERT_EQ(0, chmod(In("pub").c_str(), 01777));
    ASSERT_EQ(0, mkdir(In("pub/report_files").c_str(), 0755));
    Write("pub/report_files/theirs.gif", "their picture");
    ASSERT_EQ(0, chown(In("pub/report_files").c_str(), c.FolderOwner, 0));
    std::string err;
    const int exit = RunArgs({"html", Sample("pasted"), "-o", "pub/report.html"}, &err);
    if (c.Replaced) {
      EXPECT_EQ(0, exit) << err;
      EXPECT_EQ(std::vector<std::string>{"Body_0_26a.gif"}, testsupport::FolderNames(In("pub/report_files")));
      EXPECT_EQ((std::vector<std::string>{"report.html", "report_files"}), testsupport::FolderNames(In("pub")));
    } else {
      EXPECT_EQ(1, exit);
      EXPECT_EQ("tavlo: cannot put the pictures and attachments in place as pub/report_files: the folder "
                "pub/report_files belongs to another user (uid 12345) in a folder every user may write, and is not "
                "replaced\n",
                err);
      EXPECT_EQ("their picture", ReadFileBytes(In("pub/report_files/theirs.gif")));
      EXPECT_EQ((std::vector<std::string>{"report_files"}), testsupport::FolderNames(In("pub")));
    }
    RemoveTree(In("pub"));
  }
}

// Root replaces another user's page in a folder of theirs: the page stays theirs, and so is the folder
// of its pictures, with what it holds. Root gives files to other users, so the case is skipped for
// another user.
TEST_F(OutputTest, ThePicturesOfAnotherUsersPageAreTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
  ASSERT_EQ(0, mkdir(In("home").c_str(), 0755));
  ASSERT_EQ(0, chown(In("home").c_str(), 12345, 23456));
  Write("home/page.html", "their page");
  ASSERT_EQ(0, chown(In("home/page.html").c_str(), 12345, 23456));
  EXPECT_EQ(0, RunArgs({"html", Sample("pasted"), "-o", "home/page.html"}));
  for (const char* name : {"home/page.html", "home/page_files", "home/page_files/Body_0_26a.gif"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(0, lstat(In(name).c_str(), &st));
    EXPECT_EQ(12345u, st.st_uid);
    EXPECT_EQ(23456u, st.st_gid);
  }
}

// chunk IN -o IN while another program rewrites IN in place: the run reads its input whole before it
// checks it, so that what it writes is the change of what it read, whole and readable. The tests'
// build stops once the input is read (TAVLO_STOP_AT=loaded), and the input is cut short then.
TEST_F(OutputTest, AnInputRewrittenInPlaceMeanwhileIsNotMixedIn) {
  const std::string letter = ReadFileBytes(Sample("letter"));
  Write("in.cd", letter);
  EXPECT_EQ(0, RunArgs({"chunk", "in.cd", "Everything", "ChangeFont", "+Bold", "-o", "bold.cd"}));
  const std::string bold = ReadFileBytes(In("bold.cd"));
  ASSERT_FALSE(bold.empty());
  {
    Child child(dir_, {"chunk", "in.cd", "Everything", "ChangeFont", "+Bold", "-o", "in.cd"}, tmp_, "loaded");
    ASSERT_TRUE(child.WaitStopped());
    Write("in.cd", std::string("\x01\x00", 2) + std::string(64, 'x'));
    ASSERT_EQ(0, kill(child.Pid(), SIGCONT));
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << child.Err();
  }
  EXPECT_EQ(bold, ReadFileBytes(In("in.cd")));
  EXPECT_EQ(0, RunArgs({"html", "in.cd", "-o", "in.html"}));
}

}  // namespace
