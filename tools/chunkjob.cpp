// The chunk job: one public method of TavloRTChunk on a chunk of a .CD file's body. A thin host: the
// body goes into a note (read whole, as it may be written in place), the chunk is defined by the caller's
// definition, the method runs with the caller's texts (UTF-8 on the command line, LMBCS for the
// engine), and what the method answers or writes is the job's outcome.
#include "tools/chunkjob.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objects/cdfile.h"
#include "platform/lmbcs.h"
#include "platform/notesdb.h"
#include "store/cdimage.h"
#include "store/filename.h"
#include "store/hostapi.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "tools/pendingoutput.h"

namespace {

constexpr const char kProgram[] = "tavlo";
constexpr const char kBodyItem[] = "Body";
constexpr const char kDatabasePath[] = "chunk.nsf";
// Room for the longest text an answer holds (the engine's text results stay below 64 KB).
constexpr size_t kAnswerCapacity = 65536;

// The most cell texts AppendRow takes, one a column from the first.
constexpr size_t kRowTexts = 20;

// What the method does with the body.
enum class Effect { Changes, Answers };

struct Method {
  const char* Name;
  size_t MinArgs;
  size_t MaxArgs;
  Effect Kind;
  const char* Arguments;  // for the usage
  size_t Numbers = 0;     // how many leading arguments are numbers (0 to 65,535)
};

constexpr Method kMethods[] = {
    {"AppendRow", 2, 2 + kRowTexts, Effect::Changes, "SKIP-TEXTS ROW [CELL-TEXT]...", 2},
    {"AppendText", 1, 2, Effect::Changes, "TEXT [FONT]"},
    {"ChangeFont", 1, 2, Effect::Changes, "FONT [ONLY-FONT]"},
    {"ChangeParagraph", 1, 2, Effect::Changes, "STYLE [ONLY-STYLE]"},
    {"Highlight", 0, 0, Effect::Changes, ""},
    {"HighlightText", 1, 1, Effect::Changes, "TEXT"},
    {"Remove", 0, 0, Effect::Changes, ""},
    {"ReplaceText", 2, 3, Effect::Changes, "FIND REPLACEMENT [SCOPE]"},
    {"Exists", 0, 0, Effect::Answers, ""},
    {"FontInUse", 1, 1, Effect::Answers, "FONT"},
    {"GetCellBorder", 1, 1, Effect::Answers, "SIDE"},
    {"GetCount", 1, 1, Effect::Answers, "KIND"},
    {"GetHTMLValue", 1, 2, Effect::Answers, "ATTRIBUTE [KIND]"},
    {"GetTableProperties", 0, 1, Effect::Answers, "[PROPERTY]"},
    {"GetTargetProperties", 1, 2, Effect::Answers, "KIND [PROPERTY]"},
    {"GetText", 0, 1, Effect::Answers, "[SEPARATOR]"},
};

const Method* FindMethod(const std::string& name) {
  for (const Method& method : kMethods)
    if (strcasecmp(method.Name, name.c_str()) == 0) return &method;
  return nullptr;
}

// A number argument: decimal digits only, at most 65,535; false otherwise.
bool ReadNumber(const std::string& text, uint16_t* value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 0xFFFF) return false;
  *value = static_cast<uint16_t>(n);
  return true;
}

bool Is(const Method& method, const char* name) { return std::strcmp(method.Name, name) == 0; }

std::string MethodNames() {
  std::string names;
  for (const Method& method : kMethods) names += (names.empty() ? "" : ", ") + std::string(method.Name);
  return names;
}

// The definition as an error line shows it: a long one cut to its first 120 bytes (whole characters).
std::string Shown(const std::string& definition) {
  constexpr size_t kShown = 120;
  if (definition.size() <= kShown) return definition;
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(definition[cut]) & 0xC0) == 0x80) --cut;
  return definition.substr(0, cut) + "...";
}

void Fail(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, EscapedForTerminal(line).c_str()); }

// The method's outcome in one line: the status, its words, and what the engine told the user.
std::string StatusLine(const ChunkArguments& args, const char* method, RTStatus status, uint16_t errorNumber) {
  std::string line = args.Input + ": " + method + " on \"" + Shown(args.Definition) + "\" failed: status " +
                     std::to_string(status);
  if (errorNumber != 0) line += ", error " + std::to_string(errorNumber);
  if (args.StatusWords != nullptr) line += " (" + args.StatusWords(status) + ")";
  if (args.Messages != nullptr && !args.Messages->empty()) line += ": " + args.Messages->back();
  return line;
}

// An answer goes out as UTF-8, one line; a body's text is a stranger's, so what would steer a
// terminal is written escaped.
void Answer(const std::string& lmbcs) {
  std::printf("%s\n", EscapedForTerminal(plat::LmbcsToUtf8(lmbcs)).c_str());
}

// A succeeded call: 0, or a walk that left the item as it was.
bool Succeeded(RTStatus status) { return status == kRTOk || status == kRTNothingToSave; }

// Runs the method on the chunk: the chunk's status after the call. A query prints its answer when
// the call succeeded.
RTStatus RunMethod(const Method& method, TavloRTChunk* chunk, const std::vector<std::string>& in) {
  auto arg = [&](size_t i) { return i < in.size() ? in[i].c_str() : nullptr; };
  auto length = [&](size_t i) { return static_cast<uint16_t>(i < in.size() ? in[i].size() : 0); };
  if (Is(method, "AppendRow")) {
    uint16_t skipTexts = 0, row = 0;
    ReadNumber(in[0], &skipTexts);  // checked with the arguments
    ReadNumber(in[1], &row);
    std::vector<const char*> cells;
    for (size_t i = 2; i < in.size(); ++i) cells.push_back(in[i].c_str());
    return chunk->AppendRow(skipTexts, row, cells.empty() ? nullptr : cells.data(), static_cast<uint16_t>(cells.size()));
  }
  if (Is(method, "AppendText")) return chunk->AppendText(arg(0), length(0), arg(1));
  if (Is(method, "ChangeFont")) return chunk->ChangeFont(arg(0), arg(1), 0);
  if (Is(method, "ChangeParagraph")) return chunk->ChangeParagraph(arg(0), arg(1), 0);
  if (Is(method, "Highlight")) return chunk->Highlight(0);
  if (Is(method, "HighlightText")) return chunk->HighlightText(arg(0), 0);
  if (Is(method, "Remove")) return chunk->Remove();
  if (Is(method, "ReplaceText")) return chunk->ReplaceTextQuick(arg(0), length(0), arg(1), length(1), arg(2));

  // The queries: each prints its answer when the call did not fail.
  chunk->Status = kRTOk;
  std::string answer;
  if (Is(method, "Exists")) {
    answer = std::to_string(chunk->Exists());
    // A target that is not there is an answer, not a failure.
    if (chunk->Status == kRTNotFound) chunk->Status = kRTOk;
  } else if (Is(method, "FontInUse")) {
    answer = std::to_string(chunk->FontInUse(arg(0)));
  } else if (Is(method, "GetCount")) {
    const int16_t count = chunk->GetCount(arg(0));
    if (count < 0) return chunk->Status != kRTOk ? chunk->Status : kRTBadArgument;
    if (chunk->Status == kRTNotFound) chunk->Status = kRTOk;
    answer = std::to_string(count);
  } else if (Is(method, "GetText")) {
    // Not zeroed: GetText writes what it answers, and a short answer touches a page of the buffer.
    const std::unique_ptr<char[]> buffer(new char[kAnswerCapacity]);
    const uint16_t n = chunk->GetText(nullptr, buffer.get(), kAnswerCapacity, 1, in.empty() ? "" : arg(0));
    answer.assign(buffer.get(), n);
  } else if (Is(method, "GetCellBorder")) {
    answer = chunk->GetCellBorder(arg(0));
  } else if (Is(method, "GetHTMLValue")) {
    answer = chunk->GetHTMLValue(arg(0), arg(1));
  } else if (Is(method, "GetTableProperties")) {
    answer = chunk->GetTableProperties(arg(0));
  } else if (Is(method, "GetTargetProperties")) {
    answer = chunk->GetTargetProperties(arg(0), arg(1));
  }
  if (Succeeded(chunk->Status)) Answer(answer);
  return chunk->Status;
}

// The job's database and its one note, closed when the job ends.
struct ScratchNote {
  plat::DbHandle Db = 0;
  plat::NoteHandle Note = 0;
  ~ScratchNote() {
    if (Note != 0) plat::NoteClose(Note);
    if (Db != 0) plat::DbClose(Db);
  }
};

}  // namespace

const char* ChunkMethodUsage() {
  static const std::string usage = [] {
    std::string text;
    for (const Effect kind : {Effect::Changes, Effect::Answers}) {
      text += kind == Effect::Changes ? "         changes (need -o OUT.cd):" : "         answers (on standard output):";
      size_t column = 100;
      for (const Method& method : kMethods) {
        if (method.Kind != kind) continue;
        std::string entry = std::string(method.Name) + (method.Arguments[0] != '\0' ? " " : "") + method.Arguments;
        if (column + entry.size() + 2 > 96) {
          text += "\n           ";
          column = 11;
        } else {
          text += ";";
          ++column;
        }
        text += " " + entry;
        column += entry.size() + 1;
      }
      text += "\n";
    }
    return text;
  }();
  return usage.c_str();
}

std::string CheckChunkArguments(const ChunkArguments& args) {
  const Method* method = FindMethod(args.Method);
  if (method == nullptr)
    return "unknown chunk method '" + args.Method + "' (" + MethodNames() + "); see 'tavlo --help'";
  const std::string name = method->Name;
  const std::string takes = method->Arguments[0] != '\0' ? std::string(method->Arguments) : std::string("nothing");
  if (args.Args.size() < method->MinArgs || args.Args.size() > method->MaxArgs)
    return name + " takes " + takes + " (" + std::to_string(args.Args.size()) + " given); see 'tavlo --help'";
  for (size_t i = 0; i < method->Numbers && i < args.Args.size(); ++i) {
    uint16_t number = 0;
    if (!ReadNumber(args.Args[i], &number))
      return name + " takes " + takes + ": '" + Shown(args.Args[i]) + "' is no number from 0 to 65535";
  }
  for (const std::string& text : args.Args)
    if (text.size() > 0xFFFF || plat::Utf8ToLmbcs(text).size() > 0xFFFF)
      return name + ": an argument is longer than 65,535 bytes";
  if (args.Definition.empty()) return "an empty chunk definition (e.g. \"Paragraph 2\", \"Everything\")";
  if (method->Kind == Effect::Changes && args.Output.empty())
    return name + " changes the body: give -o OUT.cd (-o " + args.Input + " writes it in place)";
  if (method->Kind == Effect::Answers && !args.Output.empty())
    return name + " changes nothing and prints its answer: -o does not belong to it";
  return std::string();
}

int RunChunk(const ChunkArguments& args) {
  const Method* method = FindMethod(args.Method);
  if (method == nullptr) return 2;
  ScratchNote scratch;
  if (plat::DbCreate(kDatabasePath, "Mail") != plat::kOK || plat::DbOpen(kDatabasePath, &scratch.Db) != plat::kOK ||
      plat::NoteCreate(scratch.Db, &scratch.Note) != plat::kOK ||
      plat::NoteUpdate(scratch.Note, plat::kUpdateForce) != plat::kOK) {
    Fail("the in-memory database could not be created");
    return 1;
  }
  // The input is read whole before anything is checked, and the note holds copies of its records: a
  // file that another program rewrites in place meanwhile (-o IN writes it too) changes nothing that
  // was checked, as the mapped values the other jobs read would.
  CDFileLoad_Info load;
  CDFileBytes image;
  RTStatus loaded = ReadCDFileImage(args.Input.c_str(), &image, &load);
  if (loaded == kRTOk) loaded = LoadCDImageIntoNote(image, scratch.Note, kBodyItem, &load);
  image = CDFileBytes();
  StopHereForTests("loaded");
  if (loaded != kRTOk) {
    char text[512];
    DescribeCDFileFault(load, text, sizeof text);
    Fail(args.Input + ": " + text);
    return 1;
  }

  const std::string definition = plat::Utf8ToLmbcs(args.Definition);
  std::vector<std::string> in;
  for (const std::string& text : args.Args) in.push_back(plat::Utf8ToLmbcs(text));

  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  RTStatus status = item->ConnectBackend(scratch.Note, kBodyItem, 0);
  if (status == kRTOk && item->IsConnected != 1) status = kRTBadTarget;
  if (status != kRTOk) {
    Fail(StatusLine(args, "connecting the body", status, item->ErrorNumber));
    return 1;
  }
  std::unique_ptr<TavloRTChunk> chunk(item->DefineChunk(definition.c_str()));
  if (chunk == nullptr) {
    Fail(args.Input + ": the definition \"" + Shown(args.Definition) + "\" does not parse: status " +
         std::to_string(kRTBadArgument) + (args.StatusWords != nullptr ? " (" + args.StatusWords(kRTBadArgument) + ")" : ""));
    return 2;
  }
  status = RunMethod(*method, chunk.get(), in);
  // AppendRow says itself which row it did not find.
  if (method->Kind == Effect::Changes && status == kRTNotFound && !Is(*method, "AppendRow")) {
    Fail(args.Input + ": " + method->Name + " on \"" + Shown(args.Definition) +
         "\" changed nothing: the definition selects nothing (status " + std::to_string(kRTNotFound) + ")");
    return 1;
  }
  if (Is(*method, "GetText") && status == kRTNoMemory) {
    Fail(args.Input + ": GetText on \"" + Shown(args.Definition) + "\" failed: the text is longer than a text answer holds (status " +
         std::to_string(kRTNoMemory) + "); it was cut");
    return 1;
  }
  if (!Succeeded(status)) {
    Fail(StatusLine(args, method->Name, status, chunk->ErrorNumber));
    return 1;
  }
  if (method->Kind == Effect::Answers) return std::fflush(stdout) == 0 ? 0 : 1;

  PendingOutput output(args.Output);
  status = item->Save();
  if (status != kRTOk) {
    Fail(StatusLine(args, "saving the changed body", status, item->ErrorNumber));
    return 1;
  }
  if (!output.Create()) {
    Fail("cannot write " + args.Output + ": " + output.Why(errno));
    return 1;
  }
  errno = 0;
  status = WriteItemAsCDFile(item, output.Path().c_str());
  if (status != kRTOk) {
    // A full device fails the writing with the status alone: its cause is named.
    const std::string code = "status " + std::to_string(status);
    Fail("cannot write " + args.Output + ": " + (output.NoSpaceLeft(errno) ? "no space left on the device (" + code + ")" : code));
    return 1;
  }
  if (!output.Commit()) {
    Fail("cannot write " + args.Output + ": " + output.Why(errno));
    return 1;
  }
  return 0;
}
