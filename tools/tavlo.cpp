// tavlo: the command-line host. It plays the part of the mail server on Linux: it loads a rich-text
// message from a .CD file into a note of a mail database held in memory, adds the header items given
// on the command line, and renders the note's "Body" to HTML or converts it to a MIME message file
// through the engine's exported classes. The parse job runs the HTML parser over an HTML file and
// writes the document tree as XHTML (with --tokens: the lexer's tokens, one JSON object a line). The
// import job imports an HTML file, or the HTML part of a received message (.eml), into the "Body"
// of a new note and writes it as a .CD file.
//
// Output goes to a temporary file and takes the target's place (or, for a device or a FIFO, goes into
// it) only when the conversion succeeded, so a failed run leaves no file, not even a cut one
// (tools/pendingoutput.h). Exit status: 0 done,
// 1 the conversion failed (one line on standard error says why), 2 the command line is wrong.
#include <fcntl.h>
#include <strings.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "htmlimport/htmlimport.h"
#include "htmlparser/htmlparser.h"
#include "images/images.h"
#include "tools/attachfolder.h"
#include "tools/chunkjob.h"
#include "tools/pendingoutput.h"
#include "tools/route.h"
#include "mime/emlloader.h"
#include "mime/mimereader.h"
#include "tools/xhtmlwriter.h"
#include "objects/cdfile.h"
#include "store/recordlist.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "store/signatures.h"
#include "platform/files.h"
#include "platform/lmbcs.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/appender.h"
#include "store/attach.h"
#include "store/editorfilter.h"
#include "store/filename.h"
#include "store/hostapi.h"
#include "store/propstr.h"

namespace {

// The help, in three pieces: `tavlo chunk --help` shows the chunk job's alone.
constexpr const char kUsageHead[] =
    "usage: tavlo html IN.cd [-o OUT.html] [--xhtml] [--options TEXT] [--attach PATH]... [header options]\n"
    "       tavlo html IN.eml [-o OUT.html]\n"
    "       tavlo mime IN.cd [-o OUT.eml] [--attach PATH]... [header options]\n"
    "       tavlo parse IN.html [-o OUT.xhtml] [--xml] [--encoding NAME]\n"
    "       tavlo parse IN.html --tokens [--encoding NAME] [-o OUT]\n"
    "       tavlo import IN.html [-o OUT.cd] [--options TEXT]\n"
    "       tavlo import IN.eml [-o OUT.cd]\n"
    "       tavlo route IN.cd... [-o DIR] [--ini FILE] [header options]\n"
    "       tavlo chunk IN.cd DEFINITION METHOD [ARGS]... [-o OUT.cd]\n"
    "       tavlo --help\n"
    "\n"
    "Loads the rich-text message in IN.cd (a .CD file: the data-type word 1, the \"$Fonts\" record,\n"
    "then the body's CD records) into a note of an in-memory mail database and\n"
    "  html   renders its Body as an HTML 4.01 document (XHTML 1.0 with --xhtml), its pictures\n"
    "         and attachments as files of OUT_files/ beside OUT.html (made anew each run);\n"
    "  mime   converts it into a MIME message file (.eml) with an HTML part.\n"
    "An IN.eml is a received message: html writes the text of its HTML part (UTF-8), and\n"
    "refuses it as import does when it shows a picture from outside the message or a PNG\n"
    "or SVG picture.\n"
    "\n"
    "  route  plays the mail router: puts each message into \"mail.box\" (Form \"Memo\", \"SendTo\"\n"
    "         and \"EnterSendTo\" from --to), loads the add-in libtavlo.so built beside tavlo,\n"
    "         deposits the messages and writes what leaves: a message converted to MIME as\n"
    "         DIR/NAME.eml, one left in rich text as DIR/NAME.cd, a held one not at all.\n"
    "         --ini FILE: the notes.ini settings; DIR (default: the current folder) is made.\n"
    "\n";

// The chunk job: its text, then the list of methods (%s).
constexpr const char kChunkUsage[] =
    "  chunk  defines the chunk DEFINITION (\"Paragraph 2\", \"Table 1; Row 2\", \"Text 'cat' 1\",\n"
    "         \"Everything\") on the body and runs one method of it; ARGS are its texts (UTF-8).\n"
    "         A method that changes the body writes it as a .CD file to OUT.cd (-o IN.cd writes\n"
    "         it in place; nothing is written without -o); a query prints its answer, one line.\n"
    "         A failed method prints one line with its status and exits with 1. After chunk\n"
    "         only -o, -v and -h are options: a text may begin with '-' (\"-Bold\").\n"
    "%s";

constexpr const char kUsageTail[] =
    "\n"
    "  parse            reads IN.html with the HTML parser, repairs it into a document tree and\n"
    "                   writes the tree as an XHTML 1.0 Transitional document (UTF-8); to\n"
    "                   standard output without -o. --xml reads IN.html as generic XML.\n"
    "  parse --tokens   reads IN.html with the HTML parser's lexer and writes one JSON object a\n"
    "                   line per token (type, name, attrs, text, line, column), then the counts\n"
    "                   {\"warnings\":W,\"errors\":E}; to standard output without -o.\n"
    "                   --encoding: ascii, latin1, raw, utf8 (default), iso2022 or mac.\n"
    "\n"
    "  import           imports IN.html into the blank \"Body\" of a new note (AppendHTML of\n"
    "                   the file) and writes that item as a .CD file (default: IN's name with\n"
    "                   .cd); --options TEXT: the import options, Key=value pairs (UTF-8).\n"
    "                   An IN.eml is stored as a received message and its HTML part, with the\n"
    "                   pictures it shows, becomes the rich text of its \"Body\"; its\n"
    "                   attachments are written into the folder OUT_attachments/ beside OUT.cd\n"
    "                   (made anew with it), where html and mime of OUT.cd take them from.\n"
    "                   A picture or link the import cannot keep (a picture it cannot embed,\n"
    "                   an address too long for its record, a \"cid:\" picture no part of the\n"
    "                   message carries) does not fail it: one warning line each on standard\n"
    "                   error names it and says why. A message whose HTML shows a picture\n"
    "                   from outside the message (error 5081) or a PNG or SVG picture (status\n"
    "                   14409) is refused: exit status 1, nothing written.\n"
    "\n"
    "options:\n"
    "  -o, --output PATH   where to write (default: IN's name with .html or .eml, in the\n"
    "                      current folder); written only when the conversion succeeds\n"
    "  --xhtml             html: write XHTML 1.0 Transitional instead of HTML 4.01\n"
    "  --options TEXT      html: the generation options, blank-separated Key=value pairs\n"
    "                      (UTF-8), e.g. \"TabbedTablesInCSS=Yes SectionsInCSS=Yes\";\n"
    "                      import: the import options, e.g. \"Size3=13\"\n"
    "  --from ADDRESS      the note's \"From\" item\n"
    "  --to ADDRESS        the note's \"SendTo\" item; give it again (or separate with\n"
    "                      commas) for more recipients\n"
    "  --subject TEXT      the note's \"Subject\" item\n"
    "  --attach PATH       attach the file to the note under its base name before converting\n"
    "                      (a file-attachment hotspot names it); may be repeated. Without it the\n"
    "                      files of IN_attachments/ beside IN.cd (where import puts a message's\n"
    "                      attachments) that the body names are attached; a file given with\n"
    "                      --attach wins\n"
    "                      (header options are UTF-8 text; an address may come as\n"
    "                      \"Name <address>\", and the name may be in any script)\n"
    "  -v, --verbose       show the engine's log lines on standard error\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 written, 1 the conversion (or the chunk's method) failed, 2 wrong command line\n"
    "(for chunk: an unknown method, wrong arguments, or a definition that does not parse).\n"
    "\n"
    "More in the docs/ folder beside the README: command.md (every job, -o and its rules),\n"
    "chunks.md (the chunk language), import.md and received-mail.md (what an import keeps),\n"
    "addin.md (the add-in, route and its settings).\n";

// The chunk job's own help: what `tavlo chunk --help` shows.
constexpr const char kChunkHelpHead[] = "usage: tavlo chunk IN.cd DEFINITION METHOD [ARGS]... [-o OUT.cd]\n\n";
constexpr const char kChunkHelpTail[] =
    "\n"
    "A definition is one clause or more, separated by \";\": [RELATION] KIND [MATCH] [INSTANCES].\n"
    "  RELATION   Inside, Outside, Before, After, Starts With, Ends With (none: the instance itself);\n"
    "             Everything alone is the whole body\n"
    "  KIND       a whole kind word: Paragraph, Table, Row (after a Table clause), Column (after a\n"
    "             Table or Row clause), Text, Graphic, Hotspot, Section, Layer, ... (\"Para\" is none)\n"
    "  MATCH      [Starts|Ends|Substring|ID|Name] 'text' (or \"text\", |text|): the element's text\n"
    "  INSTANCES  a number, a range N-M (N not above M), a list of both with \",\", or * (none: 1)\n"
    "A definition that says anything else (\"Paragraph 5-3\", \"Paragraph 2 3\", \"Text 'abc\") does not\n"
    "parse. A method that changes the body and finds nothing to change fails with status 546.\n"
    "\n"
    "Exit status: 0 done, 1 the method failed, 2 wrong command line (an unknown method, wrong\n"
    "arguments, or a definition that does not parse).\n"
    "More in docs/chunks.md beside the README: what each relation selects, and every method.\n";

constexpr const char kProgram[] = "tavlo";
constexpr const char kBodyItem[] = "Body";
constexpr const char kDatabasePath[] = "mail.nsf";

enum class Job { None, Html, Mime, Parse, Import, Route, Chunk };

struct Arguments {
  Job Kind = Job::None;
  std::vector<std::string> Inputs;
  std::string Ini;
  bool Help = false;
  bool Xhtml = false;
  bool HasOptions = false;
  std::string Options;
  bool Verbose = false;
  std::string Input;
  std::string Output;
  std::string From;
  std::vector<std::string> To;
  std::string Subject;
  std::vector<std::string> Attach;
  bool HasFrom = false;
  bool HasSubject = false;
  bool Tokens = false;
  bool Xml = false;
  std::string Encoding;
  ChunkArguments Chunk;
};

// ---------------------------------------------------------------------------------------------
// Messages

// Every error line goes out escaped: names and texts from a message or a document reach it, and a
// control or bidirectional character in them would rewrite what the terminal shows.
void Fail(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, EscapedForTerminal(line).c_str()); }

int UsageError(const std::string& line) {
  Fail(line);
  std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
  return 2;
}

// What the engine said while it ran: the host messages are the user's, the log lines the operator's.
std::vector<std::string> g_messages;
bool g_verbose = false;

// While a page's files are written into a hidden folder that takes the place of "OUT_files" only once
// the page is whole, the engine names that hidden folder: a message says the folder the user gets.
// The engine has the folder's path as its bytes, so it is found before the text turns UTF-8.
std::string g_pendingFilesFolder;
std::string g_filesFolder;

// Each message ends up inside one error line, so its own line breaks become blanks.
void CollectMessage(const char* text, int /*code*/) {
  if (text == nullptr) return;
  std::string message;
  std::string_view rest(text);
  if (!g_pendingFilesFolder.empty()) {
    for (size_t at = rest.find(g_pendingFilesFolder); at != std::string_view::npos;
         at = rest.find(g_pendingFilesFolder)) {
      message += plat::LmbcsToUtf8(rest.substr(0, at));
      message += g_filesFolder;
      rest.remove_prefix(at + g_pendingFilesFolder.size());
    }
  }
  message += plat::LmbcsToUtf8(rest);
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  g_messages.push_back(std::move(message));
}

// What the HTML import could not keep (pictures, links): one warning line each once the job ends.
std::vector<std::string> g_importWarnings;

void CollectImportWarning(const char* text) {
  if (text == nullptr) return;
  std::string line = plat::LmbcsToUtf8(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  g_importWarnings.push_back(std::move(line));
}

// The engine's own lines ("Tavlo: ..."): why a step failed, which the status alone does not say. The
// last few are kept for the reason line of a failed job.
constexpr std::string_view kEngineLinePrefix = "Tavlo: ";
constexpr size_t kKeptEngineLines = 3;
std::vector<std::string> g_engineLines;

void CollectLogLine(std::string_view line) {
  if (g_verbose) std::fprintf(stderr, "%s\n", EscapedForTerminal(line).c_str());
  if (line.substr(0, kEngineLinePrefix.size()) != kEngineLinePrefix) return;
  if (g_engineLines.size() == kKeptEngineLines) g_engineLines.erase(g_engineLines.begin());
  std::string kept(line.substr(kEngineLinePrefix.size()));
  for (char& c : kept)
    if (c == '\n' || c == '\r') c = ' ';
  g_engineLines.push_back(std::move(kept));
}

// The engine's own statuses in words; host statuses have their platform texts.
std::string StatusWords(RTStatus status) {
  struct Row {
    RTStatus Status;
    const char* Text;
  };
  static constexpr Row kRows[] = {
      {kRTErrorNumberSet, "the engine reported an error"},
      {kRTFileOpenFailed, "a file could not be opened"},
      {kRTTargetExists, "the target exists"},
      {kRTNoMemory, "out of memory or an output buffer is full"},
      {kRTNotFound, "not found"},
      {kRTBadTarget, "bad target"},
      {kRTNestingError, "the records are not nested properly"},
      {kRTBadArgument, "bad argument or definition"},
      {kRTNotAvailable, "the message holds elements this version cannot convert yet"},
      {kRTRenderingSkipped, "rendering skipped"},
      {kRTBitmapLeftOut, "a bitmap was left out: the bitmaps of one rendering decode a bounded number of pixels"},
  };
  for (const Row& row : kRows)
    if (row.Status == status) return row.Text;
  char text[kStatusTextMax + 1];
  LoadStatusText(status, text, sizeof text);
  return text;
}

// The engine's error numbers in words.
struct ErrorNumberRow {
  uint16_t Number;
  const char* Text;
};
constexpr ErrorNumberRow kErrorNumberRows[] = {
    {kErrorBadName, "a name the call was given is not usable"},
    {kChunkErrorNotesCall, "a call of the host failed"},
    {kChunkErrorArgument, "an argument or definition was refused"},
    {kErrorNumberRefused, "a record was refused by the writer"},
    {kErrorNotRichText, "the item is not rich text"},
    {kChunkErrorCannotOpenFile, "a file to import cannot be opened"},
    {kMimeExternalImageRefused, "the message loads pictures from outside itself"},
};

// Whether the status is one of the engine's error numbers that kErrorNumberRows names.
bool IsEngineErrorNumber(RTStatus status) {
  for (const ErrorNumberRow& row : kErrorNumberRows)
    if (row.Number == status) return true;
  return false;
}

std::string ErrorNumberWords(uint16_t errorNumber) {
  for (const ErrorNumberRow& row : kErrorNumberRows)
    if (row.Number == errorNumber) return row.Text;
  return "error " + std::to_string(errorNumber);
}

// The engine's reason for a failed job, for a line of its own: what the engine logged on the way
// (the record it refused, the step that failed), else its error number in words, else what it told
// the user; a failure that gave none of these says so.
std::string EngineReason(RTStatus status, uint16_t errorNumber) {
  std::string reason;
  for (const std::string& line : g_engineLines) reason += (reason.empty() ? "" : "; ") + line;
  if (errorNumber != 0) {
    if (!reason.empty()) reason += "; ";
    reason += ErrorNumberWords(errorNumber) + " (error " + std::to_string(errorNumber) + ")";
  }
  if (reason.empty() && !g_messages.empty()) reason = g_messages.back();
  if (reason.empty()) reason = "none given beyond status " + std::to_string(status) + " (" + StatusWords(status) + ")";
  return "the engine's reason: " + reason;
}

std::string Describe(const char* what, RTStatus status, uint16_t errorNumber) {
  std::string line = what;
  line += ": ";
  // A conversion of a received message answers with the engine's error number as its status: the
  // host has no text for it.
  line += IsEngineErrorNumber(status) ? ErrorNumberWords(static_cast<uint16_t>(status)) : StatusWords(status);
  line += " (status " + std::to_string(status);
  if (errorNumber != 0) line += ", error " + std::to_string(errorNumber);
  line += ")";
  if (!g_messages.empty()) line += ": " + g_messages.back();
  return line;
}

// ---------------------------------------------------------------------------------------------
// Command line

void AddRecipients(std::string_view list, std::vector<std::string>* to) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty()) to->emplace_back(entry);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF. The header options are taken as UTF-8 and stored as LMBCS; what is not UTF-8 would
// turn into replacement characters without a word.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      n = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    if ((n == 2 && code < 0x800) || (n == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// A received message file, by its extension.
bool IsEml(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".eml") == 0;
}

// 0 when the arguments make a job (or ask for help), else the usage error's exit status.
int ParseArguments(int argc, char** argv, Arguments* args) {
  std::vector<std::string> positional;
  // After "chunk" the method's texts may begin with '-' ("-Bold"): only -o, -v and -h are options
  // there, and "--" ends them.
  bool chunkJob = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (positional.empty() && arg == "chunk") chunkJob = true;
    if (optionsEnded || (chunkJob && arg.size() > 1 && arg[0] == '-' && arg != "-o" && arg != "--output" &&
                         arg != "-v" && arg != "--verbose" && arg != "-h" && arg != "--help" && arg != "--")) {
      positional.emplace_back(arg);
      continue;
    }
    if (chunkJob && arg == "--") {
      optionsEnded = true;
      continue;
    }
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      args->Help = true;
      if (chunkJob) args->Kind = Job::Chunk;
      return 0;
    } else if (arg == "-v" || arg == "--verbose") {
      args->Verbose = true;
    } else if (arg == "--xhtml") {
      args->Xhtml = true;
    } else if (arg == "--options") {
      if (!value(&args->Options)) return UsageError("option --options needs a text");
      args->HasOptions = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&args->Output) || args->Output.empty())
        return UsageError("option " + std::string(arg) + " needs a path");
    } else if (arg == "--from") {
      if (!value(&args->From)) return UsageError("option --from needs an address");
      args->HasFrom = true;
    } else if (arg == "--to") {
      std::string list;
      if (!value(&list)) return UsageError("option --to needs an address");
      AddRecipients(list, &args->To);
    } else if (arg == "--ini") {
      if (!value(&args->Ini) || args->Ini.empty()) return UsageError("option --ini needs a path");
    } else if (arg == "--attach") {
      std::string path;
      if (!value(&path) || path.empty()) return UsageError("option --attach needs a path");
      args->Attach.push_back(path);
    } else if (arg == "--tokens") {
      args->Tokens = true;
    } else if (arg == "--xml") {
      args->Xml = true;
    } else if (arg == "--encoding") {
      if (!value(&args->Encoding) || EncodingFromName(args->Encoding) < 0)
        return UsageError("option --encoding needs ascii, latin1, raw, utf8, iso2022 or mac");
    } else if (arg == "--subject") {
      if (!value(&args->Subject)) return UsageError("option --subject needs a text");
      args->HasSubject = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) return UsageError("no job given (html, mime, parse, import, route or chunk)");
  if (positional[0] == "html") {
    args->Kind = Job::Html;
  } else if (positional[0] == "mime") {
    args->Kind = Job::Mime;
  } else if (positional[0] == "parse") {
    args->Kind = Job::Parse;
  } else if (positional[0] == "import") {
    args->Kind = Job::Import;
  } else if (positional[0] == "route") {
    args->Kind = Job::Route;
  } else if (positional[0] == "chunk") {
    args->Kind = Job::Chunk;
  } else {
    return UsageError("unknown job '" + positional[0] + "' (html, mime, parse, import, route or chunk)");
  }
  if (!args->Ini.empty() && args->Kind != Job::Route) return UsageError("--ini belongs to the route job");
  if (args->Kind == Job::Chunk) {
    if (positional.size() < 4) {
      Fail("chunk needs IN.cd, a DEFINITION and a METHOD; see 'tavlo --help'");
      return 2;
    }
    if (args->Xhtml || args->HasOptions || args->HasFrom || args->HasSubject || !args->To.empty() ||
        !args->Attach.empty() || args->Tokens || args->Xml || !args->Encoding.empty())
      return UsageError("the chunk job takes no option but -o and -v");
    args->Chunk.Input = positional[1];
    args->Chunk.Definition = positional[2];
    args->Chunk.Method = positional[3];
    args->Chunk.Args.assign(positional.begin() + 4, positional.end());
    args->Chunk.Output = args->Output;
    for (const std::string& text : args->Chunk.Args)
      if (!IsUtf8(text)) return UsageError("the method's texts must be UTF-8");
    if (!IsUtf8(args->Chunk.Definition)) return UsageError("the definition must be UTF-8 text");
    // One line: the method or its arguments are the user's to mend.
    if (const std::string wrong = CheckChunkArguments(args->Chunk); !wrong.empty()) {
      Fail(wrong);
      return 2;
    }
    return 0;
  }
  if (args->Kind == Job::Route) {
    if (args->Tokens || !args->Encoding.empty() || args->Xhtml)
      return UsageError("--tokens, --encoding and --xhtml do not belong to the route job");
    if (positional.size() < 2) return UsageError("no input .CD file given");
    args->Inputs.assign(positional.begin() + 1, positional.end());
    const std::pair<const char*, std::string> headers[] = {{"--from", args->From}, {"--subject", args->Subject}};
    for (const auto& [option, text] : headers)
      if (!IsUtf8(text)) return UsageError(std::string(option) + " must be UTF-8 text");
    for (const std::string& to : args->To)
      if (!IsUtf8(to)) return UsageError("--to must be UTF-8 text");
    return 0;
  }
  if (args->Kind == Job::Parse) {
    if (args->Tokens && args->Xml) return UsageError("--xml belongs to the tree (parse without --tokens)");
    if (positional.size() < 2) return UsageError("no input HTML file given");
    if (positional.size() > 2) return UsageError("more than one input file given ('" + positional[2] + "')");
    args->Input = positional[1];
    return 0;
  }
  if (args->Tokens || args->Xml || !args->Encoding.empty())
    return UsageError("--tokens, --xml and --encoding belong to the parse job");
  if (args->Kind == Job::Import) {
    if (positional.size() < 2) return UsageError("no input HTML file given");
    if (positional.size() > 2) return UsageError("more than one input file given ('" + positional[2] + "')");
    args->Input = positional[1];
    if (args->Xhtml) return UsageError("--xhtml belongs to the html job");
    if (args->HasFrom || args->HasSubject || !args->To.empty() || !args->Attach.empty())
      return UsageError("--from, --to, --subject and --attach do not belong to the import job");
    if (args->HasOptions && IsEml(args->Input))
      return UsageError("--options belongs to the import of an HTML file (a message takes its own)");
    if (!IsUtf8(args->Options)) return UsageError("--options must be UTF-8 text");
    if (plat::Utf8ToLmbcs(args->Options).size() > 0xFFFF) return UsageError("--options is longer than 65,535 bytes");
    if (args->Output.empty()) {
      std::string base = args->Input.substr(args->Input.find_last_of('/') + 1);
      const size_t dot = base.find_last_of('.');
      if (dot != std::string::npos && dot > 0) base.resize(dot);
      args->Output = base + ".cd";
    }
    return 0;
  }
  if (positional.size() < 2) return UsageError("no input .CD file given");
  if (positional.size() > 2) return UsageError("more than one input file given ('" + positional[2] + "')");
  args->Input = positional[1];
  if (args->Xhtml && args->Kind != Job::Html) return UsageError("--xhtml belongs to the html job");
  if (args->HasOptions && args->Kind != Job::Html) return UsageError("--options belongs to the html job");
  if (!IsUtf8(args->Options)) return UsageError("--options must be UTF-8 text");
  // The engine takes the options with a 16-bit length.
  if (plat::Utf8ToLmbcs(args->Options).size() > 0xFFFF) return UsageError("--options is longer than 65,535 bytes");
  const std::pair<const char*, std::string> headers[] = {{"--from", args->From}, {"--subject", args->Subject}};
  for (const auto& [option, text] : headers)
    if (!IsUtf8(text)) return UsageError(std::string(option) + " must be UTF-8 text");
  for (const std::string& to : args->To)
    if (!IsUtf8(to)) return UsageError("--to must be UTF-8 text");
  if (args->Output.empty()) {
    std::string base = args->Input.substr(args->Input.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    args->Output = base + (args->Kind == Job::Html ? ".html" : ".eml");
  }
  return 0;
}


off_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// ---------------------------------------------------------------------------------------------
// The stand-in mail database and the message note

// Sets the header items the command line gave; text is UTF-8 there and LMBCS in the note.
plat::Status SetHeaderItems(plat::NoteHandle note, const Arguments& args) {
  plat::Status status = plat::ItemSetText(note, "Form", "Memo");
  if (status == plat::kOK && args.HasFrom) status = plat::ItemSetText(note, "From", plat::Utf8ToLmbcs(args.From));
  if (status == plat::kOK && !args.To.empty()) {
    std::vector<std::string> entries;
    for (const std::string& to : args.To) entries.push_back(plat::Utf8ToLmbcs(to));
    const std::vector<std::string_view> views(entries.begin(), entries.end());
    status = plat::ItemSetTextList(note, "SendTo", views);
  }
  if (status == plat::kOK && args.HasSubject)
    status = plat::ItemSetText(note, "Subject", plat::Utf8ToLmbcs(args.Subject));
  return status;
}

// The folder of a page's pictures and attachments: "OUT_files" beside "OUT.html" (its stem shortened
// as FolderStemFor shortens it, the page's links naming it as it is).
std::string FilesFolderOf(const std::string& page) {
  constexpr std::string_view kSuffix = "_files";
  const size_t slash = page.find_last_of('/');
  std::string stem = slash == std::string::npos ? page : page.substr(slash + 1);
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return (slash == std::string::npos ? std::string() : page.substr(0, slash + 1)) + FolderStemFor(stem, kSuffix.size()) +
         std::string(kSuffix);
}

// Refuses, with one line, an output that is the input itself (its links followed): the job would
// replace what it reads with another format.
bool OutputIsInput(const std::string& output, const std::string& input) {
  if (output.empty() || !NamesSameFile(output, input)) return false;
  Fail("cannot write " + output + ": it is the input " + input + " itself; write the output to another file");
  return true;
}

// The one line of a job whose output could not be written, the cause in words.
void FailOutput(const std::string& output, const PendingOutput& pending, int error) {
  Fail("cannot write " + output + ": " + pending.Why(error));
}

// The folder's name as a URL relative to the page: every byte but letters, digits and "-._~"
// percent-encoded.
std::string RelativeURLOf(const std::string& folder) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string name = folder.substr(folder.find_last_of('/') + 1);
  std::string url;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      url += c;
    } else {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 0xF];
    }
  }
  return url;
}

// An option value in quotes the value does not hold; empty when it holds every kind of quote.
std::string QuotedOptionValue(const std::string& value) {
  for (const char quote : {'\'', '"', '|', '~'})
    if (value.find(quote) == std::string::npos) return quote + value + quote;
  return std::string();
}

// The generation options of the html job: the user's (which come first, so that theirs win), then
// the DISK forms of pictures and attachments into the files folder, linked relative to the page. A
// form whose folder the user names keeps the user's folder and is linked where it writes. False
// after the error line when the folder cannot be named in an option.
bool HtmlOptions(const Arguments& args, const std::string& filesFolder, const std::string& filesURL,
                 std::string* options) {
  *options = plat::Utf8ToLmbcs(args.Options);
  // The folder goes in as the bytes of its path, which the engine opens as they are.
  const std::string folder = QuotedOptionValue(filesFolder);
  if (folder.empty()) {
    Fail("cannot name the folder " + filesFolder + " in the generation options: its path holds every quote");
    return false;
  }
  char value[8];
  auto given = [&](const char* key) { return GetOptionValue(options->c_str(), key, value, sizeof value) != 0; };
  // The attachment's icon, which shows its name, is the link, as in the server's form.
  std::string added = " ImageHandling=DISK AttachmentHandling=DISK AttachmentTextInLink=No DefaultSubdirectory=";
  if (!given("ImageDirectory=")) added += " ImageDirectory=" + folder + " ImageURLDirectory=" + filesURL;
  if (!given("AttachmentDirectory="))
    added += " AttachmentDirectory=" + folder + " AttachmentURLDirectory=" + filesURL;
  *options += added;
  if (options->size() > 0xFFFF) {
    Fail("--options is too long for the generation options it takes with it");
    return false;
  }
  return true;
}

// The conversions. Each leaves its outcome in the item (and the item's default chunk).
void RenderHtml(TavloRTItem* item, const std::string& path, bool xhtml, const std::string& options) {
  item->ExportToHTML(path.c_str(), xhtml ? "XHTML" : "HTML", options.c_str(), static_cast<uint16_t>(options.size()),
                     nullptr);
}

// Whether the body holds records of a Notes bitmap, the only ones the conversion to GIF changes. The
// records are loaded here as the conversions would load them, and kept for them. A body that cannot
// be loaded counts as holding one: the conversion then reports what it meets.
bool HoldsBitmapRecords(TavloRTItem* item) {
  RTItemState* state = item->State;
  if (state == nullptr) return true;
  if (state->CachedRecords == nullptr) {
    RTStatus status = kRTOk;
    CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr, &status);
    if (list != nullptr && status != kRTOk) FreeListAndHead(item->Session, list);
    if (list == nullptr) return true;
    state->CachedRecords = list;
  }
  for (const CDRecordNode* node = state->CachedRecords->FirstNode; node != nullptr; node = node->Next) {
    switch (node->Signature) {
      case kSigBitmapHeader:
      case kSigBitmapSegment:
      case kSigColorTable:
      case kSigPatternTable:
      case kSigTransparentTable:
        return true;
      default:
        break;
    }
  }
  return false;
}

void ConvertMime(TavloRTItem* item, const std::string& path) {
  static constexpr char kOptions[] = "UseMailFields=Yes";
  // As the add-in's road does: Notes bitmaps become GIF pictures first, so that each travels as a part.
  // A bitmap the conversion cannot read stays as it was and the message goes out all the same. The
  // conversion rewrites the whole body, holding its records twice over meanwhile: a body without a
  // bitmap is left as it is.
  if (TavloRTChunk* chunk = item->DefaultChunk; chunk != nullptr && HoldsBitmapRecords(item)) {
    // The rewrite replaces the stored instances, which a borrowing list holds locked: it works from
    // records of its own.
    if (item->State != nullptr && item->State->BorrowStoredRecords != 0) {
      item->State->BorrowStoredRecords = 0;
      FreeListAndHead(item->Session, item->State->CachedRecords);
    }
    chunk->ConvertBitmaps("");
    chunk->Status = kRTOk;
    chunk->ErrorNumber = 0;
  }
  item->LastStatus = kRTOk;
  item->ErrorNumber = 0;
  item->ExportToMIME(path.c_str(), "", nullptr, "HTML", kOptions, 0, "", 0, nullptr);
}

// The outcome the conversion left in the item: 0, or the status that failed it.
RTStatus ConversionStatus(const TavloRTItem* item, uint16_t* errorNumber) {
  *errorNumber = item->ErrorNumber;
  if (item->LastStatus != kRTOk) return item->LastStatus;
  const TavloRTChunk* chunk = item->DefaultChunk;
  if (chunk != nullptr && chunk->Status != kRTOk && chunk->Status != kRTNothingToSave) {
    if (*errorNumber == 0) *errorNumber = chunk->ErrorNumber;
    return chunk->Status;
  }
  if (item->ErrorNumber != 0) return kRTErrorNumberSet;
  return kRTOk;
}

// A received message: stored as a mail server stores it, then read by the MIME readers.
// The whole file; false after the error line.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    Fail(path + ": cannot read the file: " + std::strerror(errno));
    return false;
  }
  // Room for the whole file at once: grown piece by piece, a large message would hold twice its size.
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long size = std::ftell(in);
    if (size > 0) bytes->reserve(static_cast<size_t>(size));
    std::rewind(in);
  }
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, n);
  const bool unreadable = std::ferror(in) != 0;
  std::fclose(in);
  if (unreadable) {
    Fail(path + ": cannot read the file");
    return false;
  }
  return true;
}

// A received message's large texts (the message, its stored body, its decoded page) are each made
// and freed in turn: given back to the system as they are freed, they never add up in the heap.
void ReturnLargeBlocks() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

int RunEml(const Arguments& args, plat::NoteHandle note) {
  ReturnLargeBlocks();
  std::string message;
  if (!ReadWholeFile(args.Input, &message)) return 1;
  if (args.Kind != Job::Html) {
    Fail(args.Input + ": a received message is MIME already: 'tavlo import' turns it into a .CD file, which "
                      "'tavlo mime' converts");
    return 1;
  }
  if (const RTStatus st = LoadEmlIntoNote(message, note, kBodyItem); st != kRTOk) {
    Fail(args.Input + ": " + Describe("the message cannot be stored", st, 0));
    return 1;
  }
  std::string().swap(message);  // the note holds it now
  PendingOutput output(args.Output);
  if (!output.Create()) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  LSXLsiSession session;
  // The message is read once, and its HTML part decoded once, for every walk (as the add-in does).
  InboundMessage_Info parts;
  RTStatus status = ReadInboundMessage(note, kBodyItem, false, &parts);
  char* text = nullptr;
  uint32_t length = 0;
  InboundCharsetOptions[0] = '\0';
  // The page's writer reads every element of the text anyway: it refuses a picture from outside.
  if (status == kRTOk) status = ReadMimeHtmlBody(note, &parts, &text, &length, OutsidePictureCheck::ByCaller);
  if (status == kRTOk) {
    RTStatus pictures = kRTOk;
    MimeImageList_Info* images = ReadMimeImages(note, parts, nullptr, &pictures, &session);
    if (pictures == kRTRenderingSkipped) {
      FreeMimeImageList(images);
      plat::HeapFree(text);
      Fail(args.Input + ": the message holds PNG or SVG images, which are not rendered (status 14409)");
      return 1;
    }
    // No import shows the pictures here: each one the HTML names is a picture of the page.
    for (MimeImage_Info* image = images != nullptr ? images->FirstImage : nullptr; image != nullptr;
         image = image->NextImage)
      image->Shown = kMimeImageShown;
    status = images == nullptr ? kRTNoMemory : ImportMimeAttachments(note, parts, images, nullptr);
    FreeMimeImageList(images);
  }
  if (status == kRTOk && text == nullptr) status = kRTNotFound;
  if (status == kMimeNestedTooDeep) {
    Fail(args.Input + ": the message's HTML part lies under more than " + std::to_string(kEmlMaxNesting) +
         " nested multipart containers, deeper than the reader follows (status " + std::to_string(status) + ")");
    return 1;
  }
  // An empty page is no success: the message has no HTML text to show.
  if (status == kRTOk && std::string_view(text, length).find_first_not_of(std::string_view(" \t\0", 3)) ==
                             std::string_view::npos) {
    plat::HeapFree(text);
    Fail(args.Input + ": the message's HTML part is empty (status 546)");
    return 1;
  }
  if (status != kRTOk) {
    Fail(args.Input + ": " + Describe(status == kRTNotFound ? "the message has no HTML part" : "the MIME read failed",
                                      status, 0));
    if (text != nullptr) plat::HeapFree(text);
    return 1;
  }
  // The page says UTF-8, which it is, whatever the part declared; its sender is a stranger, so it is
  // written under the rules of the mail import: nothing of it runs or loads from outside.
  const std::string_view html(text, MimeHtmlLineEnds(text, length));
  std::FILE* out = std::fopen(output.Path().c_str(), "wb");
  const auto put = [out](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  };
  OutsidePicture_Info refused;
  const RTStatus page = out == nullptr ? kRTFileOpenFailed : WriteReceivedPage(html, note, put, &refused);
  plat::HeapFree(text);
  if (page == kMimeExternalImageRefused || page == kRTNoMemory) {
    if (out != nullptr) std::fclose(out);
    Fail(args.Input + ": " + (page == kRTNoMemory ? Describe("the page cannot be written", page, 0)
                                                  : "the message loads images from outside it (" +
                                                        DescribeOutsidePicture(refused) +
                                                        "), and the note does not allow that (status 5081)"));
    return 1;
  }
  const bool written = page == kRTOk;
  if ((out != nullptr && std::fclose(out) != 0) || !written || !output.Commit()) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  // What the reader told the user on the way (bytes of the text read in another set) is said.
  for (const std::string& message : g_messages)
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, EscapedForTerminal(args.Input + ": " + message).c_str());
  return 0;
}

// The host's messages go to the error line; the job works on a new note of the in-memory mail box.
bool OpenScratchNote(plat::DbHandle* db, plat::NoteHandle* note) {
  plat::SetLogSink(&CollectLogLine);
  plat::InstallMessageRoutine(&CollectMessage);
  if (plat::DbCreate(kDatabasePath, "Mail") != plat::kOK || plat::DbOpen(kDatabasePath, db) != plat::kOK ||
      plat::NoteCreate(*db, note) != plat::kOK) {
    Fail("the in-memory mail database could not be created");
    return false;
  }
  return true;
}

int Run(const Arguments& args) {
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  if (!OpenScratchNote(&db, &note)) return 1;
  if (const plat::Status st = SetHeaderItems(note, args); st != plat::kOK) {
    Fail("the header items could not be set: " + StatusWords(st));
    return 1;
  }

  if (IsEml(args.Input)) {
    const int exit = RunEml(args, note);
    plat::NoteClose(note);
    plat::DbClose(db);
    return exit;
  }

  // A saved note has its identity, from which the MIME boundaries are made. It is saved before the
  // body comes in: the database's copy of the note would hold the whole body a second time, and
  // nothing reads the body from there.
  if (const plat::Status st = plat::NoteUpdate(note, plat::kUpdateForce); st != plat::kOK) {
    Fail("the message note could not be saved: " + StatusWords(st));
    return 1;
  }
  CDFileLoad_Info load;
  if (LoadCDFileIntoNote(args.Input.c_str(), note, kBodyItem, &load) != kRTOk) {
    char text[512];
    DescribeCDFileFault(load, text, sizeof text);
    Fail(args.Input + ": " + text);
    return 1;
  }
  // The attachments that file-attachment hotspots of the body name, under the names they name.
  for (const std::string& path : args.Attach) {
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.empty()) {
      Fail("cannot attach " + path + ": it names no file");
      return 1;
    }
    errno = 0;
    if (const plat::Status st = plat::AttachFromFile(note, path.c_str(), plat::Utf8ToLmbcs(base)); st != plat::kOK) {
      Fail("cannot attach " + path + ": " + (errno != 0 ? std::strerror(errno) : StatusWords(st)));
      return 1;
    }
  }
  // The attachments an import of a received message wrote beside the .CD file.
  if (std::string error; !AttachImportedFiles(AttachmentsFolderOf(args.Input), note, &error)) {
    Fail(error);
    return 1;
  }
  PendingOutput output(args.Output);
  if (!output.Create()) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  // The page's pictures and attachments: a folder made fresh beside it, put in place with the page (a
  // page written into a device or a FIFO goes alone).
  const std::string filesFolder = FilesFolderOf(output.Target());
  PendingFolder files(output.IntoNode() ? std::string() : filesFolder);
  std::string options;
  if (args.Kind == Job::Html) {
    if (!files.Create()) {
      Fail("cannot make a folder for the pictures and attachments beside " + args.Output + ": " + output.Why(errno));
      return 1;
    }
    if (!HtmlOptions(args, files.Path(), RelativeURLOf(filesFolder), &options)) return 1;
    g_pendingFilesFolder = files.Path();
    g_filesFolder = filesFolder;
  }

  LSXLsiSession session;
  auto* item = new TavloRTItem(&session);  // owned by the session
  RTStatus status = item->ConnectBackend(note, kBodyItem, 0);
  if (status == kRTOk && item->IsConnected != 1) status = kRTBadTarget;
  if (status != kRTOk) {
    Fail(Describe((args.Input + ": the message body is not usable rich text").c_str(), status, item->ErrorNumber));
    return 1;
  }
  // The conversions only read the body (but for the bitmaps' rewrite, which takes its own copy) and the
  // note goes when the process ends: the records are read where the note holds them, not copied.
  if (item->State != nullptr) item->State->BorrowStoredRecords = 1;

  errno = 0;
  if (args.Kind == Job::Html)
    RenderHtml(item, output.Path(), args.Xhtml, options);
  else
    ConvertMime(item, output.Path());
  const int writeError = errno;
  uint16_t errorNumber = 0;
  status = ConversionStatus(item, &errorNumber);
  const char* what = args.Kind == Job::Html ? "the HTML rendering failed" : "the MIME conversion failed";
  // A full device fails the engine's writing with a status of its own: the cause is what a user mends.
  if ((status != kRTOk || FileSize(output.Path()) <= 0) && output.NoSpaceLeft(writeError)) {
    Fail("cannot write " + args.Output + ": no space left on the device (" + what + ", status " + std::to_string(status) +
         ")");
    return 1;
  }
  // The one thing a user can mend from the command line: the file an attachment hotspot names.
  if (status == kRTNotFound) {
    Fail(args.Input + ": " + what + ": a file-attachment hotspot names an attachment the message does not hold " +
         "(give the file with --attach; status 546)");
    return 1;
  }
  if (status != kRTOk) {
    Fail(args.Input + ": " + Describe(what, status, errorNumber));
    return 1;
  }
  if (FileSize(output.Path()) <= 0) {
    Fail(args.Input + ": " + what + ": nothing was written");
    return 1;
  }
  // The folder goes in place with the page or not at all: one the page could not follow is taken back
  // (files' destructor), and an earlier folder stays as it was.
  if (args.Kind == Job::Html && !files.Place(output.Target())) {
    Fail("cannot put the pictures and attachments in place as " + filesFolder + ": " + output.Why(errno));
    return 1;
  }
  if (!output.Commit(&files)) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  // What the engine told the user on the way (a picture it could not write, say) is said, not dropped.
  for (const std::string& message : g_messages)
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, EscapedForTerminal(args.Input + ": " + message).c_str());
  // A borrowing list lets go of the note's values before the note goes.
  if (item->State != nullptr) FreeListAndHead(item->Session, item->State->CachedRecords);
  plat::NoteClose(note);
  plat::DbClose(db);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The parse job: the lexer's tokens as JSON lines.

// Length of the well-formed UTF-8 character at the start of text, 0 when there is none.
size_t Utf8CharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (n == 0 || n > text.size() || lead > 0xF4) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// A JSON string of token text: quotes, backslashes and control characters escaped; bytes that are no
// well-formed UTF-8 (the raw encoding keeps bytes as read) are written as the Latin-1 characters.
void WriteJsonString(FILE* out, std::string_view text) {
  std::fputc('"', out);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::fprintf(out, "\\u%04x", c);
      ++i;
    } else if (c < 0x80) {
      std::fputc(c, out);
      ++i;
    } else {
      const size_t n = Utf8CharLength(text.substr(i));
      if (n > 0) {
        std::fwrite(text.data() + i, 1, n, out);
        i += n;
      } else {
        std::fprintf(out, "\\u%04x", c);
        ++i;
      }
    }
  }
  std::fputc('"', out);
}

const char* TokenKind(int32_t type) {
  switch (type) {
    case kHTMLStartTag: return "start";
    case kHTMLEndTag: return "end";
    case kHTMLEmptyTag: return "empty";
    case kHTMLText: return "text";
    case kHTMLComment: return "comment";
    case kHTMLDoctype: return "doctype";
    case kHTMLProcInstr: return "procinstr";
    case kHTMLCData: return "cdata";
    case kHTMLSection: return "section";
    case kHTMLAsp: return "asp";
    case kHTMLJste: return "jste";
    case kHTMLPhp: return "php";
    default: return "other";
  }
}

void WriteToken(FILE* out, const HTMLLexer_Info* lexer, const HTMLNode_Info* token) {
  std::fprintf(out, "{\"type\":\"%s\"", TokenKind(token->nodeType));
  if (token->elementName != nullptr) {
    std::fputs(",\"name\":", out);
    WriteJsonString(out, token->elementName);
    std::fputs(",\"attrs\":[", out);
    bool first = true;
    for (const HTMLAttr_Info* a = token->attributes; a != nullptr; a = a->next) {
      if (!first) std::fputc(',', out);
      first = false;
      std::fputc('[', out);
      if (a->name != nullptr) {
        WriteJsonString(out, a->name);
      } else {
        // An ASP or PHP block that stood in place of an attribute.
        const HTMLNode_Info* block = a->aspNode != nullptr ? a->aspNode : a->phpNode;
        WriteJsonString(out, a->aspNode != nullptr ? "<%" : "<?");
        std::fputc(',', out);
        WriteJsonString(out, block != nullptr ? NodeText(lexer, block) : std::string_view());
        std::fputc(']', out);
        continue;
      }
      std::fputc(',', out);
      if (a->value != nullptr) {
        WriteJsonString(out, a->value);
      } else {
        std::fputs("null", out);
      }
      std::fputc(']', out);
    }
    std::fputc(']', out);
  } else {
    std::fputs(",\"text\":", out);
    WriteJsonString(out, NodeText(lexer, token));
  }
  std::fprintf(out, ",\"line\":%d,\"column\":%d}\n", lexer->line, lexer->column);
}

// Reads every token of an open file into out. 0 done, else the status that failed the parse; *offset
// receives the input byte offset of the failure.
RTStatus WriteTokenStream(FILE* in, FILE* out, const std::string& encoding, uint64_t* offset) {
  PrepareHTMLParser(0);
  if (!encoding.empty()) ParserOptions.charEncoding = EncodingFromName(encoding);
  DeriveDependentOptions();
  HTMLInput_Info* input = OpenFileInput(in);
  HTMLLexer_Info* lexer = input != nullptr ? CreateHTMLLexer(input) : nullptr;
  if (lexer != nullptr) {
    input->lexer = lexer;
    while (HTMLNode_Info* token = ReadNextToken(lexer, kReadMixedContent)) {
      WriteToken(out, lexer, token);
      const bool script = token->nodeType == kHTMLStartTag && token->tagDef != nullptr &&
                          token->tagDef->parseContent == ParseScriptContent;
      if (script) {
        if (HTMLNode_Info* content = ReadScriptContent(lexer, token)) {
          WriteToken(out, lexer, content);
          FreeNodeChain(content);
        }
      }
      FreeNodeChain(token);
    }
    ParserTotals.warnings += lexer->warningCount;
    ParserTotals.errors += lexer->errorCount;
    std::fprintf(out, "{\"warnings\":%u,\"errors\":%u}\n", lexer->warningCount, lexer->errorCount);
  }
  DestroyHTMLLexer(lexer);
  FreeParserMemory(input);
  const HTMLParseFault_Info fault = GetParserFault();
  *offset = fault.offset;
  return fault.status;
}

// The file import's parse: the per-run reset, the build of the document tree, the link check, the
// passes the file import runs, the check again and the XHTML doctype; the tree is written as XHTML.
// 0 done, else the status that failed the parse (*offset: the input byte offset of an allocation
// failure; *broken: the tree failed its link check).
RTStatus WriteDocumentTree(FILE* out, const Arguments& args, uint64_t* offset, bool* broken) {
  auto import = std::make_unique<HTMLImport_Info>();
  std::string words = "indent";
  if (args.Xml) words += " xml";
  if (!args.Encoding.empty()) words += " CharEncoding=" + args.Encoding;
  // The tree is built as for an import; only its doctype becomes XHTML's.
  ParserOptions.doctypeMode = kDoctypeLoose;
  ParserOptions.outputXhtml = 0;
  RTStatus status = ParseHTMLFile(args.Input.c_str(), words.c_str(), import.get());
  *broken = status == kRTErrorNumberSet;
  if (status == kRTOk && import->Root != nullptr) {
    if (!args.Xml && import->Root->firstChild != nullptr) {
      ParserOptions.outputXhtml = 1;
      ApplyXHTMLDoctype(import->Lexer, import->Root);
    }
    WriteXhtmlDocument(out, import->Lexer, import->Root);
  }
  ReleaseImportContents(import.get());
  const HTMLParseFault_Info fault = GetParserFault();
  *offset = fault.offset;
  if (status == kRTFileOpenFailed) return status;
  return *broken ? kRTOk : (fault.status != kRTOk ? fault.status : status);
}

int RunParse(const Arguments& args) {
  FILE* in = std::fopen(args.Input.c_str(), "rb");
  if (in == nullptr) {
    Fail("cannot read " + args.Input + ": " + std::strerror(errno));
    return 1;
  }
  if (PrepareHTMLParser(1) != kRTOk) {
    std::fclose(in);
    Fail("the HTML parser's tables could not be built (out of memory)");
    return 1;
  }
  PendingOutput output(args.Output);
  FILE* out = stdout;
  if (!args.Output.empty()) {
    out = output.Create() ? std::fopen(output.Path().c_str(), "wb") : nullptr;
    if (out == nullptr) {
      FailOutput(args.Output, output, errno);
      std::fclose(in);
      ReleaseHTMLParserTables();
      return 1;
    }
  }
  uint64_t offset = 0;
  bool broken = false;
  const RTStatus status =
      args.Tokens ? WriteTokenStream(in, out, args.Encoding, &offset) : WriteDocumentTree(out, args, &offset, &broken);
  const bool unreadable = std::ferror(in) != 0;
  std::fclose(in);
  ReleaseHTMLParserTables();
  const bool streamFailed = std::ferror(out) != 0;
  const bool written = (out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && !streamFailed;
  if (unreadable || status == kRTFileOpenFailed) {
    Fail("cannot read " + args.Input);
    return 1;
  }
  if (broken) {
    Fail(args.Input + ": Panic - HTML tree has lost its integrity");
    return 1;
  }
  if (status != kRTOk) {
    Fail(args.Input + ": the parse failed at byte " + std::to_string(offset) + ": " + StatusWords(status));
    return 1;
  }
  if (!written || (out != stdout && !output.Commit())) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The import job: an HTML file into a new note's blank "Body", written as a .CD file.

// The files of an imported message, each named as DiskFileNameOf names its stored name (the name a
// rendering of the .CD file looks for), into the folder being filled for the .CD file: each created
// exclusively and readable by its owner only. False after the error line.
bool WriteAttachedFiles(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) {
    std::string path;
    std::FILE* out = name.empty() ? nullptr : plat::CreateFileExclusive(folder, name, &path);
    if (out == nullptr) {
      Fail("cannot write the attachment " + name + " into " + folder + ": " + std::strerror(errno));
      return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
      Fail("cannot write " + path + ": " + std::strerror(errno));
      return false;
    }
  }
  return true;
}

int RunImport(const Arguments& args) {
  std::string message;
  if (IsEml(args.Input)) ReturnLargeBlocks();
  if (IsEml(args.Input) && !ReadWholeFile(args.Input, &message)) return 1;
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  if (!OpenScratchNote(&db, &note)) return 1;
  InstallImportWarningSink(&CollectImportWarning);
  PendingOutput output(args.Output);
  if (!output.Create()) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  RTStatus status = kRTOk;
  uint16_t errorNumber = 0;
  const char* what = "the Body item could not be created";
  bool noHtmlPart = false;  // the message was stored and read, and holds nothing to convert
  std::unordered_set<std::string> stored;                  // attachments before the conversion
  std::vector<std::pair<std::string, std::string>> files;  // the message's attachments: name, bytes
  {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    if (IsEml(args.Input)) {
      // A received message is stored as a mail server stores it; connecting to its "Body" converts
      // the message's HTML part into rich text.
      what = "the message cannot be stored";
      status = LoadEmlIntoNote(message, note, kBodyItem);
      std::string().swap(message);  // the note holds it now
      if (status == kRTOk) {
        what = "the message cannot be imported";
        std::vector<NoteAttachment> before;
        status = ListAttachments(note, &before);
        for (const NoteAttachment& attachment : before) stored.insert(attachment.StoredName);
      }
      if (status == kRTOk) {
        status = item->ConnectBackend(note, kBodyItem, 0);
        errorNumber = item->ErrorNumber;
        // The conversion answers 546 for a message without an HTML part.
        noHtmlPart = status == kRTNotFound;
        if (status == kRTOk && item->IsConnected != 1) status = kRTNotFound;
      }
    } else {
      status = item->CreateBackend(note, kBodyItem, 1);
      TavloRTChunk* chunk = status == kRTOk ? item->DefaultChunk : nullptr;
      if (status == kRTOk && chunk == nullptr) status = kRTBadTarget;
      if (status == kRTOk) {
        what = "the HTML import failed";
        const std::string options = plat::Utf8ToLmbcs(args.Options);
        status = chunk->AppendHTML("FILE", args.Input.c_str(), options.c_str());
        errorNumber = chunk->ErrorNumber;
      }
    }
    if (status == kRTOk) {
      what = "the note could not be saved";
      status = item->Save();
    }
    if (status == kRTOk) {
      what = "the .CD file could not be written";
      errno = 0;
      status = WriteItemAsCDFile(item, output.Path().c_str());
      if (status != kRTOk && output.NoSpaceLeft(errno)) what = nullptr;
    }
    // The message's attachments, which the note now holds beside the bodies the server kept.
    if (status == kRTOk && IsEml(args.Input)) {
      what = "the message's attachments could not be read";
      status = ReadNewAttachments(note, stored, &files);
    }
  }
  plat::NoteClose(note);
  plat::DbClose(db);
  InstallImportWarningSink(nullptr);
  for (const std::string& warning : g_importWarnings)
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, EscapedForTerminal(args.Input + ": " + warning).c_str());
  if (status == kMimeNestedTooDeep) {
    Fail(args.Input + ": the message's HTML part lies under more than " + std::to_string(kEmlMaxNesting) +
         " nested multipart containers, deeper than the reader follows (status " + std::to_string(status) + ")");
    return 1;
  }
  if (what == nullptr) {
    Fail("cannot write " + args.Output + ": no space left on the device (status " + std::to_string(status) + ")");
    return 1;
  }
  if (status != kRTOk) {
    Fail(args.Input + ": " + Describe(what, status, errorNumber));
    Fail(args.Input + ": " + (noHtmlPart ? std::string("the engine's reason: the message holds no HTML part to convert")
                                         : EngineReason(status, errorNumber)));
    return 1;
  }
  // The attachments' folder belongs to the .CD file: a folder an earlier import left beside it goes
  // with the file it replaces (a message without attachments leaves none), so that the folder a
  // rendering reads always holds this body's files. It goes in place with the file or not at all: when
  // the file cannot take its place, the new folder is taken back (attached's destructor) and the
  // earlier one stays as it was.
  const std::string folder = AttachmentsFolderOf(output.Target());
  PendingFolder attached(output.IntoNode() ? std::string() : folder);
  if (!attached.Create()) {
    Fail("cannot make a folder for the attachments beside " + args.Output + ": " + output.Why(errno));
    return 1;
  }
  if (!WriteAttachedFiles(attached.Path(), files)) return 1;
  std::vector<std::pair<std::string, std::string>>().swap(files);
  if (!attached.Place(output.Target())) {
    Fail("cannot put the attachments in place as " + folder + ": " + output.Why(errno));
    return 1;
  }
  if (!output.Commit(&attached)) {
    FailOutput(args.Output, output, errno);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const int usage = ParseArguments(argc, argv, &args); usage != 0) return usage;
  if (args.Help) {
    if (args.Kind == Job::Chunk) {
      std::printf("%s", kChunkHelpHead);
      std::printf(kChunkUsage, ChunkMethodUsage());
      std::printf("%s", kChunkHelpTail);
    } else {
      std::printf("%s", kUsageHead);
      std::printf(kChunkUsage, ChunkMethodUsage());
      std::printf("%s", kUsageTail);
    }
    return 0;
  }
  g_verbose = args.Verbose;
  // Every job but chunk, which writes in place when told to, writes another format than it reads.
  if (args.Kind != Job::Chunk && args.Kind != Job::Route && OutputIsInput(args.Output, args.Input)) return 1;
  if (args.Kind == Job::Parse) return RunParse(args);
  if (args.Kind == Job::Import) return RunImport(args);
  if (args.Kind == Job::Chunk) {
    plat::SetLogSink(&CollectLogLine);
    plat::InstallMessageRoutine(&CollectMessage);
    ChunkArguments chunk = args.Chunk;
    chunk.Messages = &g_messages;
    chunk.StatusWords = [](uint16_t status) { return StatusWords(status); };
    return RunChunk(chunk);
  }
  if (args.Kind == Job::Route) {
    plat::SetLogSink(&CollectLogLine);
    plat::InstallMessageRoutine(&CollectMessage);
    RouteArguments route;
    route.Inputs = args.Inputs;
    route.OutputDirectory = args.Output;
    route.Ini = args.Ini;
    route.From = args.HasFrom ? plat::Utf8ToLmbcs(args.From) : std::string();
    route.HasFrom = args.HasFrom;
    for (const std::string& to : args.To) route.To.push_back(plat::Utf8ToLmbcs(to));
    route.Subject = args.HasSubject ? plat::Utf8ToLmbcs(args.Subject) : std::string();
    route.HasSubject = args.HasSubject;
    route.Messages = &g_messages;
    route.Verbose = args.Verbose;
    return RunRoute(route);
  }
  return Run(args);
}
