// A received message with attachments, imported as a mail server imports it: the message stored in a
// note (LoadEmlIntoNote), its "Body" connected, which converts the HTML part and attaches each
// attachment to the note with a captioned icon, and the note's item saved; each run in a database of
// its own. The message is a newsletter of about 40 KB of HTML (a style sheet, tables, paragraphs and
// links) with 0, 1, 8 or 32 small attachments of different names and types.
//
// Goals (bench/table.py prints them): 32 attachments cost at most 2 times the message without any,
// and the peak memory of an import does not grow with the attachments: "peak_MB", the growth of the
// resident set during one untimed import after a first one (which loads the picture library and its
// fonts once for the process), is for 32 attachments at most 1 MB above that for 1.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mime/emlloader.h"
#include "platform/notesdb.h"
#include "store/rtitem.h"
#include "store/session.h"

namespace {

// The newsletter's HTML part: what a marketing mail or a digest sends, about 40 KB.
std::string NewsletterHtml() {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Monthly digest</title><style>"
      "body{font-family:Arial,sans-serif;color:#333} .wrapper{width:600px} td.cell{padding:8px;"
      "border-bottom:1px solid #ddd} h2{font-size:18px;color:#1a4d80} .note{font-size:11px;color:#777}"
      "a.button{background:#1a4d80;color:#fff;padding:6px 12px}</style></head><body><div class=wrapper>"
      "<p class=note>Your monthly digest of the projects you follow.</p><table width=\"100%\">";
  for (int i = 0; html.size() < 40 * 1024; ++i) {
    const std::string n = std::to_string(i);
    html += "<tr><td class=cell><h2>Item " + n + ": progress on the quarterly plan</h2><p>The team met on day " + n +
            " and agreed on the <b>next steps</b> for the budget, the <i>schedule</i> and the hand-over of the "
            "reports. Details are in the attached files; questions go to the project office.</p>"
            "<p><a class=button href=\"https://example.com/item/" + n + "\">Read more</a></p></td></tr>";
  }
  return html + "</table><p class=note>You receive this mail because you follow these projects.</p></div></body></html>";
}

// The message as a mail program sends it: multipart/mixed, the HTML part quoted-printable free (plain
// 7-bit lines), then the attachments in base64, each of a name of its own.
const std::string& MessageText(int64_t attachments) {
  static std::string texts[64];
  std::string& text = texts[attachments % 64];
  if (!text.empty()) return text;
  static const char* const kTypes[][2] = {{"pdf", "application/pdf"}, {"doc", "application/msword"},
                                          {"xls", "application/vnd.ms-excel"}, {"zip", "application/zip"},
                                          {"txt", "text/plain"}, {"jpg", "image/jpeg"}};
  const std::string boundary = "----=_Part_4711_1234567.890";
  text = "From: Project Office <office@example.com>\r\nTo: ana.mueller@example.com\r\nSubject: Monthly digest\r\n"
         "Date: Tue, 15 Dec 2026 09:00:00 +0000\r\nMessage-ID: <digest.4711@example.com>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  const std::string html = NewsletterHtml();
  // Lines of at most 998 bytes, cut after a '>'.
  for (size_t at = 0; at < html.size();) {
    size_t end = std::min(html.size(), at + 900);
    if (end < html.size()) end = html.find('>', end) == std::string::npos ? html.size() : html.find('>', end) + 1;
    text += html.substr(at, end - at) + "\r\n";
    at = end;
  }
  for (int64_t i = 0; i < attachments; ++i) {
    const auto& type = kTypes[i % 6];
    const std::string name = "report " + std::to_string(i + 1) + " of the quarter." + type[0];
    text += "--" + boundary + "\r\nContent-Type: " + type[1] + "; name=\"" + name +
            "\"\r\nContent-Disposition: attachment; filename=\"" + name +
            "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nVGhlIGZpbGUgYm9keSwgYSBmZXcgYnl0ZXMgbG9uZy4=\r\n";
  }
  text += "--" + boundary + "--\r\n";
  return text;
}

// One import of the message; kRTOk or the status that failed.
RTStatus ImportMessage(const std::string& message) {
  static int serial = 0;
  const std::string path = "attachbench" + std::to_string(++serial) + ".nsf";
  plat::DbHandle db = 0;
  plat::NoteHandle note = 0;
  if (plat::DbCreate(path, "Mail") != plat::kOK || plat::DbOpen(path, &db) != plat::kOK) return kRTNoMemory;
  RTStatus status = plat::NoteCreate(db, &note) == plat::kOK ? LoadEmlIntoNote(message, note, "Body") : kRTNoMemory;
  if (status == kRTOk) {
    LSXLsiSession session;
    auto* item = new TavloRTItem(&session);  // owned by the session
    status = item->ConnectBackend(note, "Body", 0);
    if (status == kRTOk && item->IsConnected != 1) status = kRTNotFound;
    if (status == kRTOk) status = item->Save();
  }
  if (note != 0) plat::NoteClose(note);
  plat::DbClose(db);
  plat::DbDelete(path);
  return status;
}

double ResidentKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr);
  return 0;
}

void BM_ImportAttachments(benchmark::State& state) {
  const std::string& message = MessageText(state.range(0));
  // The first import loads what a process loads once (the picture library, its fonts); the second,
  // untimed, gives the peak of one import.
  if (const RTStatus first = ImportMessage(message); first != kRTOk)
    return state.SkipWithError(("the message failed to import, status " + std::to_string(first)).c_str());
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = ResidentKB("VmRSS");
  ImportMessage(message);
  const double peakKB = ResidentKB("VmHWM") - before;
  RTStatus failed = kRTOk;
  for (auto _ : state) {
    const RTStatus status = ImportMessage(message);
    if (status != kRTOk && failed == kRTOk) failed = status;
  }
  if (failed != kRTOk) state.SkipWithError(("an import failed, status " + std::to_string(failed)).c_str());
  state.counters["peak_MB"] = peakKB / 1024.0;
  state.counters["message_KB"] = static_cast<double>(message.size()) / 1024.0;
}

}  // namespace

BENCHMARK(BM_ImportAttachments)->ArgName("attachments")->Arg(0)->Arg(1)->Arg(8)->Arg(32)->MinTime(1)->Unit(
    benchmark::kMillisecond);
