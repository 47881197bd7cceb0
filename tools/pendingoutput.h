// Output of the command-line tools, the one writer of every job that writes -o: a temporary file,
// renamed into place only when it was written whole, so that no half-written file is ever left under
// the target's name; and likewise a folder of files that belongs to a page.
//
// What the target is decides how it is written. A regular file (or none yet) is replaced by the
// rename, and the new file keeps the permissions (and, where this user may give them, the owner and
// group) of the file it replaces; a symbolic link is followed to the file it names, which is replaced,
// and the link stays; a device node, a FIFO or a socket is written into, never replaced: the output is
// made whole in the temporary folder first ($TMPDIR, else /tmp) and copied into it when the job
// succeeded. A folder is refused. A link is followed only where the kernel would let this user open
// it for writing: in a world-writable sticky folder (/tmp), only a link of this user or of the
// folder's owner, so that no other user's link leads a run of root's onto a file of root's.
//
// Each temporary file or folder lives in a temporary folder of its own, ".tavlo-PID-XXXXXX", that
// holds the writer's mark (a file "mark" of fixed text) beside it. INT, TERM and HUP remove them
// before the process ends, and a later run removes, from the folder it writes into, those of its
// owner whose process is gone (by the PID in the name and by the lock the live process holds on
// each): only names of exactly that form that hold the mark, so that a folder of a user's that merely
// looks alike is never touched.
//
// A file and its folder (a page and its pictures) go in place as a pair, the folder first, the file
// after, with the page locked meanwhile, so that two runs writing the same page never pair one's page
// with the other's folder. The lock is a file of this user's own beside the page, which no other user
// can open and so none can hold; a run of this user that holds it (one stopped with Ctrl-Z) is waited
// for a few seconds at most, and then the run stops with one line that names the lock. INT, TERM and HUP in between put the pair back as it was
// (the new folder goes, the earlier one returns); a run killed outright in between leaves the earlier
// folder aside with a note of the page it belongs to, and the next run puts it back while that page
// was not replaced. After the file took its place, only the earlier folder goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

class PendingFolder;

class PendingOutput {
 public:
  explicit PendingOutput(std::string target) : target_(std::move(target)) {}
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates the temporary file; false with errno set when the target cannot be written (a folder,
  // a loop of links, a link this user may not follow, a folder that takes no file).
  bool Create();
  // The temporary file the job writes.
  const std::string& Path() const { return temp_; }
  // The file the output takes the place of (the symbolic links followed), or the node it goes into.
  const std::string& Target() const { return resolved_; }
  // Whether the target is a device node, a FIFO or a socket, which takes the output alone: the
  // pictures and attachments a page or a .CD file keeps in a folder beside it are not kept.
  bool IntoNode() const { return intoNode_; }

  // Puts the finished file in place (the page locked meanwhile, as Place locks it), or copies it into
  // the node; false with errno set. The folder
  // that belongs to the file, placed already, is finished with it: no signal comes between the
  // file's rename and the folder's being final.
  bool Commit(PendingFolder* folder = nullptr);

  // What a failure of this output (errno `error`) was, in words for the one line a job prints: the
  // link refused, no space left on the device, or the system's text for the error.
  std::string Why(int error) const;
  // Whether the device the output is written on has no space left: the error says so, or the device
  // has no block free (an engine step that failed may have said only its status).
  bool NoSpaceLeft(int error) const;

 private:
  bool CopyIntoNode() const;
  void Discard();

  std::string target_;
  std::string resolved_;
  std::string temp_;
  std::string tempFolder_;  // the marked folder that holds temp_
  std::string refusal_;     // why Create refused a link, when it did
  int lock_ = -1;           // the temporary folder held open and locked while this process lives
  bool intoNode_ = false;
};

// A folder that a job fills and then puts in place of the target folder as a whole, together with the
// file it belongs to: a new, empty folder (mode 0700) inside a marked temporary folder beside the
// target until Place; a target of an earlier run is replaced. Until the file's Commit, the destructor
// (and INT, TERM or HUP) puts everything back as it was: so a job puts the folder in place, then
// commits its file with it. A folder never placed is removed with what it holds. An empty target
// makes a scratch folder in the temporary folder, filled and removed, never placed (the folder of an
// output written into a node).
class PendingFolder {
 public:
  explicit PendingFolder(std::string target) : target_(std::move(target)) {}
  ~PendingFolder();
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;

  // Makes the temporary folder; false with errno set.
  bool Create();
  const std::string& Path() const { return temp_; }

  // Puts the folder in place, beside `page` (the file it belongs to, PendingOutput::Target): the
  // page is locked (a second run of this user waits here until the first one's page followed, a few
  // seconds at most: then false with ETIMEDOUT, nothing changed, and Why names the lock);
  // the target an earlier run left (a folder, or a symbolic link, which is moved itself and never
  // followed) is moved aside, under a temporary name with a note of the page as it stands, and kept
  // until Finish; an empty folder is not placed. False with errno set, and nothing changed, when the
  // target is something else or a rename fails.
  bool Place(const std::string& page);

  // The folder stays where Place put it; the earlier target goes. (PendingOutput::Commit does it.)
  void Finish();

 private:
  friend class PendingOutput;
  // The folder is final: nothing is put back any more. Called with the signals blocked.
  void Settle();
  void Undo();
  void DiscardTemp();
  void Unlock();

  std::string target_;
  std::string temp_;        // the folder the job fills, inside tempFolder_
  std::string tempFolder_;  // the marked folder; the signal handler knows this folder by its name
  std::string aside_;       // the marked folder the earlier target was moved into, until Finish
  int lock_ = -1;           // the temporary folder held open and locked while this process lives
  int asideLock_ = -1;      // and the folder aside likewise
  int folderLock_ = -1;     // the page's lock, held from Place until Finish
  bool earlier_ = false;    // an earlier target stands aside
  bool placed_ = false;     // the folder stands at the target
  bool settled_ = false;
};

// Where the tests' build of the command stops itself, as TAVLO_STOP_AT names the point; the command a
// user runs goes on.
void StopHereForTests(const char* point);

// Whether the two names name the same file (device and inode, their links followed): false when
// either names nothing.
bool NamesSameFile(const std::string& one, const std::string& other);
