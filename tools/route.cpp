// `tavlo route`: the mail router of the stand-in host with the add-in loaded, as a server runs it.
// Every message is read before the add-in is loaded and every output goes through a temporary file
// renamed into place, so a failing run leaves nothing half-written.
#include "tools/route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "addin/addin.h"
#include "mime/mimefile.h"
#include "mime/mimeheaders.h"
#include "mime/mimeparts.h"
#include "objects/cdfile.h"
#include "platform/extmgr.h"
#include "platform/log.h"
#include "platform/lmbcs.h"
#include "platform/nocase.h"
#include "platform/notesdb.h"
#include "platform/process.h"
#include "platform/router.h"
#include "platform/settings.h"
#include "store/attach.h"
#include "store/base64.h"
#include "store/filename.h"
#include "store/rtitem.h"
#include "store/session.h"
#include "tools/attachfolder.h"
#include "tools/pendingoutput.h"

namespace {

constexpr const char kProgram[] = "tavlo";
constexpr const char kBodyItem[] = "Body";
constexpr const char kModuleName[] = "libtavlo.so";
// The host name the add-in sees: a name holding "router" makes it a router's add-in.
constexpr const char kRouterName[] = "nrouter";

void Fail(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

std::string ProgramDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  const size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

// The module beside the program, or in the build folder above it (build/tools/tavlo, build/libtavlo.so).
std::string FindModule() {
  const std::string dir = ProgramDirectory();
  for (const std::string& candidate : {dir + "/" + kModuleName, dir + "/../" + kModuleName}) {
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return dir + "/" + kModuleName;
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return true;
  std::string partial;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& input) {
  std::string base = input.substr(input.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}


// Log lines shown to a reader of the run's own while it lasts, then passed on to the sink that was
// installed before; that sink is put back at the end.
class ForwardedLog {
 public:
  explicit ForwardedLog(std::function<void(std::string_view)> reader) {
    auto shared = std::make_shared<plat::LogSink>();
    previous_ = shared;
    *shared = plat::SetLogSink([reader = std::move(reader), shared](std::string_view line) {
      reader(line);
      if (*shared)
        (*shared)(line);
      else
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    });
  }
  ~ForwardedLog() { plat::SetLogSink(std::move(*previous_)); }
  ForwardedLog(const ForwardedLog&) = delete;
  ForwardedLog& operator=(const ForwardedLog&) = delete;

 private:
  std::shared_ptr<plat::LogSink> previous_;
};

struct Message {
  std::string Input;
  std::string Name;
  plat::NoteHandle Note = 0;
};

plat::Status SetItems(plat::NoteHandle note, const RouteArguments& args) {
  plat::Status st = plat::ItemSetText(note, "Form", "Memo");
  if (st == plat::kOK && args.HasFrom) st = plat::ItemSetText(note, "From", args.From);
  if (st == plat::kOK && !args.To.empty()) {
    const std::vector<std::string_view> views(args.To.begin(), args.To.end());
    st = plat::ItemSetTextList(note, "SendTo", views);
    if (st == plat::kOK) st = plat::ItemSetTextList(note, "EnterSendTo", views);
  }
  if (st == plat::kOK && args.HasSubject) st = plat::ItemSetText(note, "Subject", args.Subject);
  return st;
}

// The names of the "$FILE" objects that hold a part's body: those attachments travel in their parts.
RTStatus CollectCarried(const MimePartDesc_Info& desc, const uint8_t* part, const MimePartLayout_Info& layout,
                        void* context) {
  if ((desc.Flags & kMimePartBodyInObject) != 0) {
    const std::string name(reinterpret_cast<const char*>(part) + layout.BodyOffset, layout.BodyLength);
    static_cast<std::set<std::string>*>(context)->insert(FoldedName(name));
  }
  return kRTOk;
}

// The note's attachments that no MIME part carries (such as the NDL files of the link pass): a router
// sends the message with them, each as an attachment part of its own. Listed in one walk.
std::vector<NoteAttachment> LooseAttachments(plat::NoteHandle note) {
  std::set<std::string> carried;
  WalkMimeParts(note, kBodyItem, &CollectCarried, &carried);
  std::vector<NoteAttachment> attachments;
  ListAttachments(note, &attachments);
  std::erase_if(attachments, [&carried](const NoteAttachment& a) { return carried.count(FoldedName(a.StoredName)) != 0; });
  return attachments;
}

// The file name parameters of an attachment part: a quoted ASCII name, or the UTF-8 name
// percent-encoded in the extended form when it holds other characters.
std::string FileNameParameter(const char* parameter, const std::string& lmbcs) {
  bool plain = true;
  for (const char c : lmbcs) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) {
    std::string quoted;
    for (const char c : lmbcs) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return std::string(parameter) + "=\"" + quoted + "\"";
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : plat::LmbcsToUtf8(lmbcs)) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '.' || c == '-' || c == '_') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[b >> 4];
      encoded += kHex[b & 15];
    }
  }
  return std::string(parameter) + "*=UTF-8''" + encoded;
}

// The native MIME message of the note as a file: its header lines, then the stored parts; with
// attachments that no part carries, the parts and those attachments inside a multipart/mixed body.
bool WriteMimeMessage(LSXLsiSession* session, plat::NoteHandle note, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::vector<NoteAttachment> loose = LooseAttachments(note);
  MimeTextOutput_Info out;
  out.File = file;
  RTStatus st = WriteMimeHeaderLines(session, note, kBodyItem, "UseMailFields=Yes", &out);
  std::string boundary;
  if (st == kRTOk && !loose.empty()) {
    plat::UniversalNoteId unid{};
    plat::NoteGetUnid(note, &unid);
    char key[40];
    std::snprintf(key, sizeof key, "%08X%08X", unid.Note.Innards[1], unid.Note.Innards[0]);
    // "=_" cannot stand in base64 or quoted-printable text.
    boundary = std::string("=_mixed_") + key;
    std::fprintf(file, "Content-Type: multipart/mixed; boundary=\"%s\"\n\n--%s\n", boundary.c_str(), boundary.c_str());
  }
  if (st == kRTOk) st = WriteMimeItemToFile(session, note, kBodyItem, file);
  for (size_t i = 0; st == kRTOk && i < loose.size(); ++i) {
    std::fprintf(file, "\n--%s\nContent-Type: application/octet-stream; %s\nContent-Disposition: attachment; %s\n"
                 "Content-Transfer-Encoding: base64\n\n",
                 boundary.c_str(), FileNameParameter("name", loose[i].StoredName).c_str(),
                 FileNameParameter("filename", loose[i].StoredName).c_str());
    RTStatus encoded = kRTOk;
    Base64EncodeListedAttachment(note, loose[i], nullptr, file, 1, &encoded);
    st = encoded;
  }
  if (st == kRTOk && !loose.empty()) std::fprintf(file, "\n--%s--\n", boundary.c_str());
  const bool closed = std::fclose(file) == 0;
  return st == kRTOk && closed;
}

}  // namespace

int RunRoute(const RouteArguments& args) {
  // What the host was told while a message was read or routed (a picture shown without its source,
  // say) is said as that message's warning; what the add-in's debug setting traces is said only to a
  // user who asked for the log's lines too.
  const auto tell = [&args](const std::string& input) {
    if (args.Messages == nullptr) return;
    for (const std::string& message : *args.Messages) {
      const bool traced = IsDebugMessage(message);
      if (traced && !args.Verbose) continue;
      std::fprintf(stderr, "%s: %s%s\n", kProgram, traced ? "" : "warning: ",
                   EscapedForTerminal(input + ": " + message).c_str());
    }
    args.Messages->clear();
  };
  if (!args.Ini.empty() && !plat::SettingsLoadFile(args.Ini.c_str())) {
    Fail("cannot read the settings file " + args.Ini);
    return 1;
  }
  plat::DbHandle box = 0;
  if (plat::DbCreate(plat::kMailBoxPath, "Mail box") != plat::kOK || plat::DbOpen(plat::kMailBoxPath, &box) != plat::kOK) {
    Fail("the in-memory mail box could not be created");
    return 1;
  }

  // Every message is read first: a file that cannot be read stops the run before anything is routed.
  std::vector<Message> messages;
  for (const std::string& input : args.Inputs) {
    Message m{input, BaseName(input), 0};
    plat::OriginatorId oid{};
    if (plat::NoteCreate(box, &m.Note) != plat::kOK || SetItems(m.Note, args) != plat::kOK ||
        plat::DbNewOriginatorId(box, &oid) != plat::kOK || plat::NoteSetOriginatorId(m.Note, oid) != plat::kOK) {
      Fail(input + ": the message note could not be made");
      return 1;
    }
    CDFileLoad_Info load;
    if (LoadCDFileIntoNote(input.c_str(), m.Note, kBodyItem, &load) != kRTOk) {
      char text[512];
      DescribeCDFileFault(load, text, sizeof text);
      Fail(input + ": " + text);
      return 1;
    }
    // The attachments and stored pictures an import of a received message wrote beside the .CD file.
    if (std::string error; !AttachImportedFiles(AttachmentsFolderOf(input), m.Note, &error)) {
      Fail(error);
      return 1;
    }
    messages.push_back(m);
    tell(input);
  }

  const std::string dir = args.OutputDirectory.empty() ? std::string(".") : args.OutputDirectory;
  if (!MakeDirectories(dir)) {
    Fail("cannot make the folder " + dir + ": " + std::strerror(errno));
    return 1;
  }

  plat::SetHostProgramPath(ProgramDirectory() + "/" + kRouterName);
  const std::string module = FindModule();
  plat::AddinHandle addin = 0;
  plat::Status entry = 0;
  if (plat::RouterLoadAddin(module.c_str(), &addin, &entry) != plat::kOK) {
    Fail("the add-in was not loaded: " + std::string(plat::RouterLoadError()));
    return 1;
  }
  if (entry != 0 || plat::EmRegistrationCount() == 0) {
    plat::RouterUnloadAddin(addin);
    Fail("the add-in did not start (status " + std::to_string(entry) + ")");
    return 1;
  }

  int result = 0;
  LSXLsiSession session;
  // The add-in's line that says why a conversion failed is said for the message it left in rich text;
  // every line still goes where it went.
  std::string why;
  const ForwardedLog log([&why](std::string_view line) {
    const std::string_view words = kConversionFailedWords;
    const size_t at = line.rfind(words);
    // From "conversion failed (" on: the process's name and its bracket stay behind.
    if (line.rfind(kProductText, 0) == 0 && at != std::string_view::npos) why = line.substr(at + words.find('c'));
  });
  for (const Message& m : messages) {
    why.clear();
    const plat::Status st = plat::RouterDeposit(m.Note, plat::kDepositFlags);
    if (st != plat::kOK) {
      Fail(m.Input + ": the deposit failed (status " + std::to_string(st) + ")");
      result = 1;
      break;
    }
    if (plat::RouterHolds(m.Note)) {
      std::printf("%s: held in the mail box\n", m.Input.c_str());
      tell(m.Input);
      continue;
    }
    const bool mime = BodyIsNativeMime(m.Note);
    const std::string target = dir + "/" + m.Name + (mime ? ".eml" : ".cd");
    // The message's file is another one than the message read: a run into the folder it came from
    // does not replace it.
    if (NamesSameFile(target, m.Input)) {
      Fail("cannot write " + target + ": it is the input " + m.Input + " itself; write into another folder");
      result = 1;
      break;
    }
    PendingOutput output(target);
    bool written = output.Create();
    errno = 0;
    if (written && mime) {
      written = WriteMimeMessage(&session, m.Note, output.Path());
    } else if (written) {
      auto* item = new TavloRTItem(&session);  // owned by the session
      written = item->ConnectBackend(m.Note, kBodyItem, 0) == kRTOk && item->IsConnected == 1 &&
                WriteItemAsCDFile(item, output.Path().c_str()) == kRTOk;
    }
    const int error = errno;
    if (!written || !output.Commit()) {
      Fail("cannot write " + target + (output.NoSpaceLeft(error) ? ": no space left on the device" : ""));
      result = 1;
      break;
    }
    std::printf("%s: %s %s\n", m.Input.c_str(), mime ? "converted to MIME," : "left in rich text,", target.c_str());
    if (!mime && !why.empty()) {
      std::fflush(stdout);
      Fail("warning: " + m.Input + ": " + why + "; it is left in rich text");
    }
    tell(m.Input);
  }

  plat::RouterUnloadAddin(addin);
  for (const Message& m : messages) plat::NoteClose(m.Note);
  plat::DbClose(box);
  return result;
}
