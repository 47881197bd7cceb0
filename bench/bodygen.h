// Realistic message bodies for the benchmarks, written through the record appender the way the engine
// writes rich text: a few paragraph definitions at the start, then paragraphs that use them, with text
// runs in several faces, sizes and colours, bullet and numbered lists (with a nested level), and text
// in code page 850 and in LMBCS's Unicode group.
//
// A body is a sequence of elements drawn in a fixed order from kElementKinds (bodygen.cpp): adding an
// element kind (tables, links, pictures) is one emitter function and one row of that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesdb.h"
#include "store/hostapi.h"

struct rusage;
class LSXLsiSession;
class TavloRTItem;
struct OutputStream_Info;

namespace bench {

// The paragraph definitions every body starts with.
enum DefinitionId : uint16_t { kNormal = 1, kHeading, kBullet, kBulletNested, kNumbered, kQuote };

// A font as a text run carries it.
struct RunFont {
  uint8_t Face;
  uint8_t Attributes;
  uint8_t Color;
  uint8_t Size;
};

// What an emitter writes with: records go through the appender into the body under construction.
class BodyWriter {
 public:
  BodyWriter(LSXLsiSession* session, plat::NoteHandle note);
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  // A paragraph break and the reference to the paragraph's definition.
  void Paragraph(uint16_t definition);
  // A text run; `lmbcs` is already in the note's character set.
  void Text(std::string_view lmbcs, RunFont font);
  // One of the faces the body uses: 0 plain, 1 a second face, 2 a monospaced face.
  uint8_t Face(int which) const { return faces_[which]; }
  // A number from the body's own sequence (deterministic).
  uint32_t Next();
  // Bytes of records appended so far.
  size_t Bytes() const { return bytes_; }

  // Commits the records as the note's "Body"; false when a step failed.
  bool Finish();

 private:
  void Definition(uint16_t id, uint16_t justify, uint16_t left, uint16_t flags, uint16_t spaceAfter);
  void Append(const uint8_t* record, uint16_t signature, uint32_t length);

  TavloRTItem* item_ = nullptr;
  std::unique_ptr<OutputStream_Info> stream_;
  uint8_t faces_[3] = {1, 1, 1};
  uint32_t seed_ = 12345;
  size_t bytes_ = 0;
  bool ok_ = true;
};

// One kind of element: its name, how often it comes (out of the sum of weights), and its emitter.
struct ElementKind {
  const char* Name;
  unsigned Weight;
  void (*Emit)(BodyWriter& w);
};

// Writes a body of at least `bytes` bytes of records into the note's "Body" item. False on failure.
bool GenerateBody(LSXLsiSession* session, plat::NoteHandle note, size_t bytes);

// A new in-memory mail database of that name, open; 0 when it cannot be made.
plat::DbHandle MakeDatabase(const char* path);

// The import as `tavlo import` runs it: a new note of the database, a session with an item created
// blank on the note's "Body", and AppendHTML of the HTML file; the note is closed again. kRTOk, or the
// status that failed.
RTStatus ImportHtmlFile(plat::DbHandle db, const std::string& path);

// The HTML parser's whole parse of a page, as the import's own begins: the tree built, its links
// checked, everything freed (the parser's tables prepared by the caller, PrepareHTMLParser(1)).
void ParsePageOnce(const std::string& page);

// Received messages whose sender sets the counts.
// The header block of a multipart/mixed message whose parts the boundary separates.
std::string MixedMessageHead(const std::string& boundary);
// A short HTML part, then `parts` text parts of one byte each, as a mailing tool splits a listing
// (made once a count, kept for the process).
const std::string& TextPartsMessage(int64_t parts);
// One run of `tavlo JOB INPUT -o OUTPUT [MORE...]` in a child process, its output thrown away; *peakKB
// is the child's peak resident set, read from its VmHWM as it exits, and *seconds (when given) its
// processor time. False when it did not exit with 0.
bool RunCommand(const char* job, const std::string& input, const std::string& output, double* peakKB,
                double* seconds = nullptr, const std::vector<std::string>& more = {});
// One run of `tavlo ARGS...` in a child process, its output and errors thrown away; *use is what the
// child used. False when it could not be started or did not exit with 0.
bool RunQuietly(const std::vector<std::string>& args, rusage* use);

}  // namespace bench
