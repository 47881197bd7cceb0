// Where `tavlo` writes what -o names, as a user meets it, with each job that writes a file (html, mime,
// import, chunk) run as a child process: a regular file is replaced whole; a symbolic link keeps
// pointing where it did and the file it names gets the output; a FIFO or a device node is written into
// and stays what it was; a folder is refused with one line. A run killed by INT, TERM or HUP leaves no
// temporary file behind, nor a page's folder without its page; one killed outright leaves a file of a
// recognisable name that the next run removes (never one whose process lives); and names as long as
// the folder takes are written.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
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
  // stopAt: the point where the run stops itself for the test to end it (TAVLO_STOP_AT), or none.
  Child(const std::string& dir, std::vector<std::string> args, const std::string& tmpdir, const char* stopAt = nullptr)
      : dir_(dir) {
    args.insert(args.begin(), TAVLO_CLI);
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

// A run killed outright leaves its files; the next run that writes into the folder removes those of a
// process that is gone, and keeps those of a live process (by its id, or by its lock when the id says
// nothing, as for a process of another PID namespace).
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
  const std::string live = ".tavlo-" + std::to_string(getpid()) + "-aaaaaa.cd";
  const std::string locked = ".tavlo-" + gone + "-bbbbbb.cd";
  const std::string other = ".tavlo-notes.cd";
  for (const std::string& name : {live, locked, other}) {
    const int fd = open((tmp_ + "/" + name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const int held = open((tmp_ + "/" + locked).c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(held, LOCK_EX));

  const int reader = open(In("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(0, Run(kJobs[1], "pipe"));
  close(reader);
  close(held);
  std::vector<std::string> kept = {other, live, locked};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, testsupport::FolderNames(tmp_));
}

// A page and the folder of its pictures (a .CD file and the folder of its attachments) go in place as
// a pair: a run ended by INT, TERM or HUP after its folder took the place and before its file followed
// leaves the pair as it was before the run, an earlier folder too, and no temporary name; one killed
// outright there leaves its earlier folder aside under a temporary name, which the next run removes.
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
        // What the killed run left goes with the next run that writes into the folder.
        EXPECT_TRUE(HasTemporaryName(names));
        EXPECT_EQ(0, Run(kJobs[2], "other.cd"));
        unlink(In("other.cd").c_str());
        RemoveTree(In(c.Folder));
        RemoveTree(In("other_attachments"));
        names = testsupport::FolderNames(dir_);
        EXPECT_FALSE(HasTemporaryName(names));
      } else if (c.Earlier) {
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
// written (the folder of a page's pictures would need a longer one, and the letter has none).
TEST_F(OutputTest, NamesAsLongAsTheFolderTakesAreWritten) {
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.Name);
    for (const size_t length : {249u, 255u}) {
      const std::string extension = job.Extension;
      const std::string name = std::string(length - extension.size(), 'n') + extension;
      ASSERT_EQ(length, name.size());
      EXPECT_EQ(0, Run(job, name));
      EXPECT_FALSE(ReadFileBytes(In(name)).empty());
      EXPECT_EQ((std::vector<std::string>{name, "page.html", "tmp"}), testsupport::FolderNames(dir_));
      unlink(In(name).c_str());
    }
  }
}

}  // namespace
