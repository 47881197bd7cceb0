/*
 * Makes inputs for the benchmarks and runs the work they time. GenerateBody draws emitters by
 * weight; these call Paragraph and Text of BodyWriter, which append records to one output stream
 * until the byte count is reached, and Finish commits them to the note. One flag, ok_, carries
 * failure through a BodyWriter: after a failed step the later appends are skipped and Finish
 * returns false. The choices come from a fixed seed, so the same byte count gives the same
 * sequence of elements. The other functions stand alone, among them an HTML import, a parse, a
 * multipart message and a child process.
 */
#include "bench/bodygen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <map>

#include "htmlparser/htmlparser.h"
#include "store/fonttable.h"
#include "store/pabdef.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "platform/bytes.h"
#include "store/appender.h"
#include "store/color.h"
#include "store/fontspec.h"
#include "store/outputstream.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"

// POSIX leaves this declaration to the program; RunQuietly passes it on so that the child inherits
// the environment.
extern char** environ;

namespace bench {

namespace {

constexpr std::string_view kSentences[] = {
    "The quarterly figures are in, and the team has reason to be pleased with them. ",
    "Please find the minutes of Tuesday's meeting below; corrections are welcome until Friday. ",
    "Orders from the northern region grew faster than planned, while returns stayed flat. ",
    "We will move the build server to the new rack next week & test the backups <first>. ",
    "Remember that the office is closed on the public holiday, so plan deliveries around it. ",
    "The customer asked for a second review of the contract terms before signing. ",
};

// Code page 850 characters as their single bytes: "Grüße aus Zürich, café, mañana, Smørrebrød".
constexpr std::string_view kCodePage850 =
    "Gr\x81\xE1" "e aus Z\x81rich, caf\x82, ma\xA4" "ana, Sm\x9Brrebr\x9B" "d. ";
// Unicode-group characters (0x14, high byte, low byte): Greek, Cyrillic, Japanese and the euro sign.
constexpr std::string_view kUnicodeGroup =
    "\x14\x03\xA9\x14\x03\xB1\x14\x03\xB2 \x14\x04\x1F\x14\x04\x40\x14\x04\x38 \x14\x65\xE5\x14\x67\x2C"
    " \x14\x20\xAC 12 ";

// Takes one number from the sequence, so adding or moving a call changes everything drawn after
// it.
std::string_view Sentence(BodyWriter& w) { return kSentences[w.Next() % std::size(kSentences)]; }

// Draws no number, so in Text(Sentence(w), Plain(w)) the unspecified order of evaluating the
// arguments cannot alter the body.
RunFont Plain(const BodyWriter& w) { return {w.Face(0), 0, static_cast<uint8_t>(kColorBlack), 10}; }

void Heading(BodyWriter& w) {
  w.Paragraph(kHeading);
  w.Text("Report on the state of the project", {w.Face(1), kAttrBold, static_cast<uint8_t>(kColorDarkBlue), 16});
}

// A paragraph of running text, some words in other faces, attributes, sizes and colours.
void Prose(BodyWriter& w) {
  // The first column is an index for BodyWriter::Face (0 to 2), not a font table id; the loop
  // below replaces it before use.
  static const RunFont kStyles[] = {{0, kAttrBold, 0, 10},   {0, kAttrItalic, 0, 10},
                                    {0, kAttrUnderline, 0, 10}, {0, 0, static_cast<uint8_t>(kColorRed), 10},
                                    {1, 0, static_cast<uint8_t>(kColorBlue), 12}, {2, 0, 0, 9}};
  w.Paragraph(w.Next() % 4 == 0 ? kQuote : kNormal);
  // 2 to 5 runs.
  const uint32_t runs = 2 + w.Next() % 4;
  for (uint32_t i = 0; i < runs; ++i) {
    w.Text(Sentence(w), Plain(w));
    RunFont style = kStyles[w.Next() % std::size(kStyles)];
    style.Face = w.Face(style.Face);
    w.Text("in particular", style);
    w.Text(" ", Plain(w));
  }
}

void BulletList(BodyWriter& w) {
  const uint32_t items = 3 + w.Next() % 4;
  for (uint32_t i = 0; i < items; ++i) {
    // The test of i comes first, so the first item is at the outer level and draws no number for
    // its level.
    w.Paragraph(i > 0 && w.Next() % 3 == 0 ? kBulletNested : kBullet);
    w.Text(Sentence(w), Plain(w));
  }
}

void NumberedList(BodyWriter& w) {
  const uint32_t items = 3 + w.Next() % 3;
  for (uint32_t i = 0; i < items; ++i) {
    w.Paragraph(kNumbered);
    w.Text(Sentence(w), Plain(w));
  }
}

void International(BodyWriter& w) {
  w.Paragraph(kNormal);
  w.Text(kCodePage850, Plain(w));
  w.Text(kUnicodeGroup, {w.Face(1), kAttrItalic, static_cast<uint8_t>(kColorGreen), 10});
  w.Text(Sentence(w), Plain(w));
}

// The element kinds and how often each comes.
constexpr ElementKind kElementKinds[] = {
    {"heading", 1, Heading},
    {"prose", 6, Prose},
    {"bullet list", 2, BulletList},
    {"numbered list", 1, NumberedList},
    {"international text", 2, International},
};

}  // namespace

BodyWriter::BodyWriter(LSXLsiSession* session, plat::NoteHandle note) {
  item_ = new TavloRTItem(session);
  stream_ = std::make_unique<OutputStream_Info>();
  stream_->Session = session;
  stream_->Item = item_;
  // The empty "Body" item has to exist before ConnectBackend can attach to it. A constructor
  // returns no status, so a failure is kept in ok_ for Finish.
  ok_ = plat::ItemAppend(note, 0, "Body", plat::kTypeRichText, nullptr, 0) == plat::kOK &&
        item_->ConnectBackend(note, "Body", 0) == kRTOk && OpenOutputSegment(stream_.get()) == kRTOk;
  const char* names[3] = {"Arial", "Times New Roman", "Courier New"};
  for (int i = 0; i < 3 && ok_; ++i) {
    faces_[i] = DefineFont(item_, names[i]);
    // A face id of 0 means that DefineFont failed; it ends the loop.
    ok_ = faces_[i] != 0;
  }
  // Every DefinitionId is defined here, ahead of any Paragraph call that refers to it; a new id
  // needs a line here too.
  Definition(kNormal, kJustifyLeft, 1440, 0, 0);
  Definition(kHeading, kJustifyCenter, 1440, 0, 240);
  Definition(kBullet, kJustifyLeft, 1800, kPABBulletList, 0);
  Definition(kBulletNested, kJustifyLeft, 2160, kPABBulletList, 0);
  Definition(kNumbered, kJustifyLeft, 1800, kPABNumberedList, 0);
  Definition(kQuote, kJustifyFull, 2160, 0, 120);
}

// Runs before the members are destroyed, so stream_ still exists, holding a pointer to the deleted
// item.
BodyWriter::~BodyWriter() { delete item_; }

void BodyWriter::Definition(uint16_t id, uint16_t justify, uint16_t left, uint16_t flags, uint16_t spaceAfter) {
  _CDPABDEFEXT def;
  def.Length = kPABDefinitionExtSize;
  def.PABID = id;
  def.JustifyMode = justify;
  def.ParagraphSpacingAfter = spaceAfter;
  def.LeftMargin = left;
  def.FirstLineLeftMargin = left;
  def.Tab[0] = 720;
  def.Flags = flags;
  def.Flags2 = kPAB2LeftOffset | kPAB2FirstOffset | kPAB2RightPercent | kPAB2KeepRight;
  def.LeftMarginOffset = left;
  def.FirstLineLeftMarginOffset = left;
  def.RightMarginPercent = 100;
  uint8_t record[kPABDefinitionMaxSize];
  // If this is skipped or fails, the record may be unset; Append tests the same ok_ and then does
  // not pass it on.
  if (ok_) ok_ = WritePABDefinition(def, record, sizeof record) == kRTOk;
  Append(record, kSigPABDefinition, def.Length);
}

void BodyWriter::Append(const uint8_t* record, uint16_t signature, uint32_t length) {
  if (ok_) ok_ = AppendCDRecord(record, signature, length, stream_.get()) == kRTOk;
  // An odd length counts with its pad byte, 5 as 6. The count also grows after a failure, which is
  // what lets the loop in GenerateBody end.
  bytes_ += length + (length & 1);
}

void BodyWriter::Paragraph(uint16_t definition) {
  // A short record: the signature's low byte, then the total length, 2, with no data. The
  // reference below has length 4, its last two bytes being the definition's id.
  const uint8_t paragraph[2] = {static_cast<uint8_t>(kSigParagraph), 2};
  Append(paragraph, kSigParagraph, sizeof paragraph);
  uint8_t reference[4] = {static_cast<uint8_t>(kSigPABReference), 4};
  plat::PutU16(reference + 2, definition);
  Append(reference, kSigPABReference, sizeof reference);
}

void BodyWriter::Text(std::string_view lmbcs, RunFont font) {
  // The font fills the last four of the eight bytes; the first four stay zero.
  const uint8_t fontTemplate[8] = {0, 0, 0, 0, font.Face, font.Attributes, font.Color, font.Size};
  if (ok_)
    ok_ = AppendTextRecord(lmbcs.data(), static_cast<int>(lmbcs.size()), fontTemplate, stream_.get()) == kRTOk;
  // Counted as one record, without the rounding to even that Append does.
  bytes_ += kTextRunFixedSize + lmbcs.size();
}

uint32_t BodyWriter::Next() {
  // A linear congruential step, modulo 2^32 through unsigned wraparound. The low bits of such a
  // sequence repeat after short periods, so the upper 16 are returned, 0 to 65535. From seed 12345
  // the first result is 54236.
  seed_ = seed_ * 1103515245u + 12345u;
  return seed_ >> 16;
}

bool BodyWriter::Finish() {
  if (ok_) ok_ = CloseOutputSegment(stream_.get()) == kRTOk;
  if (ok_) {
    RTItemState* state = item_->State;
    // The list is handed over, not copied: clearing OutputList leaves CachedRecords as its one
    // holder before Commit. The segment must be closed first, so nothing can be written after
    // Finish.
    state->CachedRecords = state->OutputList;
    state->OutputList = nullptr;
    ok_ = item_->Commit() == kRTOk;
  }
  return ok_;
}

bool GenerateBody(LSXLsiSession* session, plat::NoteHandle note, size_t bytes) {
  BodyWriter w(session, note);
  unsigned total = 0;
  for (const ElementKind& kind : kElementKinds) total += kind.Weight;
  // The size is checked between elements, so the last one may run past it. The definitions count
  // as well.
  while (w.Bytes() < bytes) {
    // Walks the table, subtracting weights until the pick falls inside one. The weights add up to
    // 12, so the first draw, 54236, gives 8; less 1 for heading and 6 for prose leaves 1, below
    // the 2 of bullet list.
    unsigned pick = w.Next() % total;
    for (const ElementKind& kind : kElementKinds) {
      if (pick < kind.Weight) {
        kind.Emit(w);
        break;
      }
      pick -= kind.Weight;
    }
  }
  return w.Finish();
}

plat::DbHandle MakeDatabase(const char* path) {
  plat::DbHandle handle = 0;
  if (plat::DbCreate(path, "Mail") != plat::kOK || plat::DbOpen(path, &handle) != plat::kOK) return 0;
  return handle;
}

RTStatus ImportHtmlFile(plat::DbHandle db, const std::string& path) {
  plat::NoteHandle note = 0;
  if (plat::NoteCreate(db, &note) != plat::kOK) return kRTNoMemory;
  // Returned when the item or its default chunk cannot be had.
  RTStatus status = kRTBadTarget;
  {
    // The inner block destroys the session, and the item with it, before the note they work on is
    // closed.
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    TavloRTChunk* chunk = item->CreateBackend(note, "Body", 1) == kRTOk ? item->DefaultChunk : nullptr;
    if (chunk != nullptr) status = chunk->AppendHTML("FILE", path.c_str(), "");
  }
  plat::NoteClose(note);
  return status;
}

void ParsePageOnce(const std::string& page) {
  PrepareHTMLParser(0);
  ParserOptions.charEncoding = kEncodingLatin1;
  HTMLInput_Info* in = OpenMemoryInput(page.data(), static_cast<uint32_t>(page.size()));
  HTMLLexer_Info* lexer = CreateHTMLLexer(in);
  // The lexer is created from the input, so the link back can only be set afterwards.
  in->lexer = lexer;
  HTMLNode_Info* root = BuildHTMLTree(lexer);
  // Kept from being left out as unused.
  volatile bool linked = VerifyTreeLinks(root);
  (void)linked;
  // Freed in the reverse order of creation: tree, lexer, input.
  FreeNodeChain(root);
  DestroyHTMLLexer(lexer);
  FreeParserMemory(in);
}

// Ends with the blank line that closes the headers, so the caller goes on with the first
// delimiter. The quotes allow a boundary containing '='.
std::string MixedMessageHead(const std::string& boundary) {
  return "From: \"Sender\" <sender@example.com>\r\nTo: reader@example.com\r\nSubject: Files\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
}

const std::string& TextPartsMessage(int64_t parts) {
  static std::map<int64_t, std::string> made;
  // References to std::map elements survive later insertions, so a returned message stays valid
  // when other counts are made.
  auto [it, fresh] = made.try_emplace(parts);
  if (!fresh) return it->second;
  const std::string b = "----=_Part_text";
  std::string& m = it->second;
  m = MixedMessageHead(b) + "--" + b + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>The listing.</p>\r\n";
  // The line break before a delimiter belongs to the delimiter, so the part's content is the
  // single byte x.
  for (int64_t i = 0; i < parts; ++i) m += "--" + b + "\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  m += "--" + b + "--\r\n";
  return m;
}

bool RunQuietly(const std::vector<std::string>& args, rusage* use) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TAVLO_CLI));
  // The pointers refer to the strings in args, which outlive the spawn; the null entry ends the
  // list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TAVLO_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno. On this path *use is left
  // untouched.
  if (spawned != 0) return false;
  int status = 0;
  *use = rusage{};
  // Waits for this child alone, so the usage does not mix in that of earlier ones.
  if (wait4(pid, &status, 0, use) != pid) return false;
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
