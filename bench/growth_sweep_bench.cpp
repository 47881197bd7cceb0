// The growth sweep: every count the sender of a received message controls, grown alone, 1 and 8
// times, through both sides of the road as a user runs them. A message is generated for each count
// (an Outlook- or Gmail-shaped HTML part, with the picture and attachment parts the count is about),
// written as a file, and then each iteration runs, one child process each:
//   import  `tavlo import IN.eml -o OUT.cd` (its attachments into OUT_attachments/ beside)
//   page    `tavlo html IN.eml`, the page of the message as received
//   html    `tavlo html OUT.cd`, xhtml the same with --xhtml (both with OUT_files/ beside)
//   mime    `tavlo mime OUT.cd`
//   route   `tavlo route OUT.cd --to ...`, the add-in converting the body on its way out
// Each figure is the child's processor time (user and system), the least of up to three runs (fewer
// when one run is long). A run is stopped at kCpuCapSeconds of processor time, so that a count that
// grows with its square does not hold the sweep up: it shows as over the cap. The benchmark's counters
// carry, per command, its time in ms and how it ended; bench/table.py prints the ratio of 8 times the
// count to 1 time and the goal: at most 10 times the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "store/base64.h"

namespace {

// Processor time after which a run is stopped (SIGXCPU): far above what a linear 8x run takes.
constexpr int kCpuCapSeconds = 20;
// A command is run again while its runs so far took less than this, at most kMostRuns times: on a
// busy machine one run of 8 times against the least of three of 1 time would read as growth.
constexpr double kRepeatBelowSeconds = 2.0;
constexpr int kMostRuns = 3;
// How a run that was not measured ended, in the "_end" counter: 0 exited with 0, 1..255 its exit
// status, kEndSignal + n killed by signal n (kEndSignal + SIGXCPU: over the cap), kEndNotRun when the
// import it needed failed, kEndLeftInRichText when route exited with 0 but did not convert the message
// (a time that is not the conversion's).
constexpr int kEndSignal = 1000;
constexpr int kEndNotRun = -1;
constexpr int kEndLeftInRichText = -2;

// --------------------------------------------------------------------------------------------------
// The messages

// A part beside the HTML: a picture the HTML shows by "cid:" or an attachment.
struct Part {
  std::string Type;         // "image/gif; name=..." and so on
  std::string Disposition;  // the Content-Disposition line's value
  std::string ContentId;    // without the angle brackets; empty for none
  std::string Bytes;
};

// What a count's emitter fills; Assemble makes the message of it.
struct Message {
  std::string ExtraHeaders;  // header lines, CRLF ended
  std::string To = "Reader <reader@example.com>";
  std::string Style;         // rules added to the page's style sheet
  std::string Body;          // the HTML inside the body's section
  std::vector<Part> Pictures;
  std::vector<Part> Attachments;
  int PartDepth = 0;         // multipart/mixed wrappers around the whole
};

std::string Num(int64_t n) { return std::to_string(n); }

// A 1 x 1 GIF whose one colour is `colour`: pictures of distinct bytes.
std::string Gif(uint32_t colour) {
  std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
  gif += static_cast<char>(colour >> 16);
  gif += static_cast<char>(colour >> 8);
  gif += static_cast<char>(colour);
  gif += std::string("\x00\x00\x00\x21\xF9\x04\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                     "\x02\x02\x44\x01\x00\x3B", 30);
  return gif;
}

std::string Base64(const std::string& bytes) {
  std::string text(Base64TextLength(bytes.size(), 0, 1) + 1, '\0');
  const uint32_t written = Base64EncodeBuffer(text.data(), text.size(), bytes.data(),
                                              static_cast<uint16_t>(bytes.size()), 0, 1);
  text.resize(written);
  return text;
}

Part Picture(int64_t i, uint32_t colour) {
  const std::string name = "image" + Num(i) + ".gif";
  return {"image/gif; name=\"" + name + "\"", "inline; filename=\"" + name + "\"",
          name + "@01DA2F3C.5B7E9A10", Gif(colour)};
}

constexpr const char kOutlookStyle[] =
    "@font-face {font-family:\"Cambria Math\"; panose-1:2 4 5 3 5 4 6 3 2 4;}\r\n"
    "@font-face {font-family:Calibri; panose-1:2 15 5 2 2 2 4 3 2 4;}\r\n"
    "p.MsoNormal, li.MsoNormal, div.MsoNormal {margin:0cm; font-size:11.0pt; font-family:\"Calibri\",sans-serif;}\r\n"
    "a:link, span.MsoHyperlink {mso-style-priority:99; color:#0563C1; text-decoration:underline;}\r\n"
    "p.MsoListParagraph, li.MsoListParagraph {margin-top:0cm; margin-right:0cm; margin-bottom:0cm;"
    " margin-left:36.0pt; font-size:11.0pt; font-family:\"Calibri\",sans-serif;}\r\n"
    "span.EmailStyle17 {mso-style-type:personal-compose; font-family:\"Calibri\",sans-serif; color:windowtext;}\r\n"
    "@page WordSection1 {size:612.0pt 792.0pt; margin:72.0pt 72.0pt 72.0pt 72.0pt;}\r\n"
    "div.WordSection1 {page:WordSection1;}\r\n";

std::string Assemble(const Message& m) {
  const std::string mixed = "_004_DB9PR07MB7771_", related = "_003_DB9PR07MB7771_";
  std::string html =
      "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">\r\n"
      "<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
      "<meta name=\"Generator\" content=\"Microsoft Word 15 (filtered medium)\">\r\n<style><!--\r\n" +
      std::string(kOutlookStyle) + m.Style + "--></style>\r\n</head>\r\n"
      "<body lang=\"EN-US\" link=\"#0563C1\" vlink=\"#954F72\" style=\"word-wrap:break-word\">\r\n"
      "<div class=\"WordSection1\">\r\n<p class=\"MsoNormal\">Hello all,<o:p></o:p></p>\r\n" + m.Body +
      "<p class=\"MsoNormal\">Best regards,<br>Dana<o:p></o:p></p>\r\n</div>\r\n</body>\r\n</html>\r\n";
  std::string text = "--" + related + "\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
                     "Content-Transfer-Encoding: 8bit\r\n\r\n" + html;
  auto part = [](const std::string& boundary, const Part& p) {
    std::string s = "--" + boundary + "\r\nContent-Type: " + p.Type + "\r\nContent-Disposition: " + p.Disposition + "\r\n";
    if (!p.ContentId.empty()) s += "Content-ID: <" + p.ContentId + ">\r\n";
    return s + "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(p.Bytes) + "\r\n";
  };
  for (const Part& p : m.Pictures) text += part(related, p);
  text += "--" + related + "--\r\n";
  std::string body = "--" + mixed + "\r\nContent-Type: multipart/related; boundary=\"" + related +
                     "\"; type=\"text/html\"\r\n\r\n" + text;
  for (const Part& p : m.Attachments) body += part(mixed, p);
  body += "--" + mixed + "--\r\n";
  std::string type = "multipart/mixed; boundary=\"" + mixed + "\"";
  for (int level = m.PartDepth; level > 0; --level) {
    const std::string outer = "_nest" + Num(level) + "_";
    body = "--" + outer + "\r\nContent-Type: " + type + "\r\n\r\n" + body + "--" + outer + "--\r\n";
    type = "multipart/mixed; boundary=\"" + outer + "\"";
  }
  return m.ExtraHeaders + "From: Dana Whitfield <dana.whitfield@example.com>\r\nTo: " + m.To +
         "\r\nSubject: Quarterly review\r\nDate: Tue, 14 May 2024 09:12:44 +0000\r\n"
         "Message-ID: <DB9PR07MB7771A1@DB9PR07MB7771.eurprd07.prod.example.com>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// Outlook's paragraph of the given inner HTML.
std::string Para(const std::string& inner) { return "<p class=\"MsoNormal\">" + inner + "<o:p></o:p></p>\r\n"; }

// Elements in paragraphs of ten, as a writer places them: `element(i)` for each.
void InParagraphsOfTen(Message& m, int64_t n, const std::function<std::string(int64_t)>& element) {
  for (int64_t i = 0; i < n; i += 10) {
    std::string inner;
    for (int64_t k = i; k < std::min(n, i + 10); ++k) inner += element(k) + "\r\n";
    m.Body += Para(inner);
  }
}

std::string Hex(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

uint32_t Spread(int64_t i) { return static_cast<uint32_t>(i) * 2654435761u; }

std::string Cell(const std::string& text) {
  return "<td width=\"96\" valign=\"top\" style=\"width:72.0pt;border:solid windowtext 1.0pt;padding:0cm 5.4pt 0cm "
         "5.4pt\">" + Para(text) + "</td>";
}

constexpr const char kTableOpen[] =
    "<table class=\"MsoTableGrid\" border=\"1\" cellspacing=\"0\" cellpadding=\"0\" "
    "style=\"border-collapse:collapse;border:none\">\r\n";

// One row of the sweep: a count, its 1x number, and the emitter of a message with `n` of it.
struct Count {
  const char* Name;
  int64_t Once;
  void (*Emit)(Message& m, int64_t n);
};

const Count kCounts[] = {
    // The start of each command on the message without any count grown: what every run costs anyway.
    {"none", 0, [](Message&, int64_t) {}},
    {"paragraphs", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) m.Body += Para("Paragraph " + Num(i) + " of the report, a sentence of ordinary length.");
     }},
    {"words in one paragraph", 10000, [](Message& m, int64_t n) {
       std::string inner;
       for (int64_t i = 0; i < n; ++i) inner += (i % 12 == 11 ? "word\r\n" : "word ");
       m.Body += Para(inner);
     }},
    {"line breaks", 1250, [](Message& m, int64_t n) {
       std::string inner;
       for (int64_t i = 0; i < n; ++i) inner += "line " + Num(i) + "<br>\r\n";
       m.Body += "<div dir=\"ltr\">" + inner + "</div>\r\n";
     }},
    {"links", 1250, [](Message& m, int64_t n) {
       InParagraphsOfTen(m, n, [](int64_t i) {
         return "<a href=\"https://www.example.com/docs/" + Num(i) + "?ref=mail\">document " + Num(i) + "</a>";
       });
     }},
    {"anchors", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<p class=\"MsoToc1\"><a href=\"#_Toc" + Num(1000000 + i) + "\">Section " + Num(i) + "</a></p>\r\n";
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<h2><a name=\"_Toc" + Num(1000000 + i) + "\"></a>Section " + Num(i) + "</h2>\r\n" + Para("Text.");
     }},
    {"colours", 1250, [](Message& m, int64_t n) {
       InParagraphsOfTen(m, n, [](int64_t i) { return "<span style=\"color:" + Hex(Spread(i)) + "\">word</span>"; });
     }},
    {"background colours", 1250, [](Message& m, int64_t n) {
       InParagraphsOfTen(m, n, [](int64_t i) {
         return "<span style=\"background:" + Hex(Spread(i)) + "\">word</span>";
       });
     }},
    {"faces", 1250, [](Message& m, int64_t n) {
       InParagraphsOfTen(m, n, [](int64_t i) {
         return "<span style=\"font-family:&quot;Face " + Num(i) + "&quot;,sans-serif\">word</span>";
       });
     }},
    {"sizes", 1250, [](Message& m, int64_t n) {
       InParagraphsOfTen(m, n, [](int64_t i) {
         return "<span style=\"font-size:" + Num(6 + i % 60) + "." + Num(i % 10) + "pt\">word</span>";
       });
     }},
    {"font changes in one paragraph", 2500, [](Message& m, int64_t n) {
       std::string inner;
       for (int64_t i = 0; i < n; ++i) inner += (i % 2 ? "<b>bold</b>\r\n" : "<span style=\"color:#C00000\">red</span>\r\n");
       m.Body += Para(inner);
     }},
    {"inline depth", 250, [](Message& m, int64_t n) {
       std::string open, close;
       for (int64_t i = 0; i < n; ++i) {
         open += i % 3 == 0 ? "<b>" : i % 3 == 1 ? "<i>" : "<span style=\"color:#1F497D\">";
         close.insert(0, i % 3 == 0 ? "</b>" : i % 3 == 1 ? "</i>" : "</span>");
       }
       m.Body += Para(open + "deep" + close);
     }},
    {"tables", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += kTableOpen + ("<tr>" + Cell("a") + Cell("b") + "</tr>\r\n<tr>" + Cell("c") + Cell("d") +
                                 "</tr>\r\n</table>\r\n") + Para("&nbsp;");
     }},
    {"rows", 1250, [](Message& m, int64_t n) {
       m.Body += kTableOpen;
       for (int64_t i = 0; i < n; ++i) m.Body += "<tr>" + Cell(Num(i)) + Cell("item") + Cell("12.50") + "</tr>\r\n";
       m.Body += "</table>\r\n";
     }},
    {"cells in one row", 1250, [](Message& m, int64_t n) {
       m.Body += kTableOpen + std::string("<tr>");
       for (int64_t i = 0; i < n; ++i) m.Body += Cell(Num(i)) + "\r\n";
       m.Body += "</tr>\r\n</table>\r\n";
     }},
    {"columns of a pasted sheet", 1250, [](Message& m, int64_t n) {
       m.Body += "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" style=\"border-collapse:collapse\">\r\n";
       for (int64_t i = 0; i < n; ++i) m.Body += "<col width=\"64\" style=\"width:48pt\">\r\n";
       for (int row = 0; row < 2; ++row) {
         m.Body += "<tr height=\"20\" style=\"height:15.0pt\">";
         for (int64_t i = 0; i < n; ++i) m.Body += "<td height=\"20\" align=\"right\" style=\"height:15.0pt\">" + Num(i) + "</td>";
         m.Body += "</tr>\r\n";
       }
       m.Body += "</table>\r\n";
     }},
    {"nested tables", 125, [](Message& m, int64_t n) {
       std::string open, close;
       for (int64_t i = 0; i < n; ++i) {
         open += "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\"><tr><td align=\"center\">";
         close += "</td></tr></table>\r\n";
       }
       m.Body += open + Para("inside") + close;
     }},
    {"lists", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<div>Point " + Num(i) + ":</div>\r\n<ul><li>first</li><li>second</li></ul>\r\n";
     }},
    {"adjacent lists", 500, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) m.Body += "<ul><li>first</li><li>second</li></ul>\r\n";
     }},
    {"list items", 1250, [](Message& m, int64_t n) {
       m.Body += "<ol>";
       for (int64_t i = 0; i < n; ++i) m.Body += "<li>item " + Num(i) + "</li>\r\n";
       m.Body += "</ol>\r\n";
     }},
    {"numbered lists", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<div>Step " + Num(i) + ":</div>\r\n<ol><li>first</li><li>second</li></ol>\r\n";
     }},
    {"Outlook list paragraphs", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<p class=\"MsoListParagraph\" style=\"text-indent:-18.0pt;mso-list:l0 level1 lfo1\">"
                   "<![if !supportLists]><span style=\"font-family:Symbol\"><span style=\"mso-list:Ignore\">&middot;"
                   "<span style=\"font:7.0pt &quot;Times New Roman&quot;\">&nbsp;&nbsp;&nbsp; </span></span></span>"
                   "<![endif]>point " + Num(i) + "<o:p></o:p></p>\r\n";
     }},
    {"list depth", 250, [](Message& m, int64_t n) {
       std::string open, close;
       for (int64_t i = 0; i < n; ++i) {
         open += "<ul><li>level " + Num(i) + "\r\n";
         close += "</li></ul>";
       }
       m.Body += open + close + "\r\n";
     }},
    {"margins", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<p class=\"MsoNormal\" style=\"margin-left:" + Num(i / 10) + "." + Num(i % 10) + "pt\">indented" +
                   "<o:p></o:p></p>\r\n";
     }},
    {"rules", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) m.Body += Para("part " + Num(i)) + "<hr size=\"2\" width=\"100%\" align=\"center\">\r\n";
     }},
    {"rules in one paragraph", 2500, [](Message& m, int64_t n) {
       std::string inner;
       for (int64_t i = 0; i < n; ++i) inner += "part " + Num(i) + "<hr>\r\n";
       m.Body += "<div>" + inner + "</div>\r\n";
     }},
    {"quotes", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid "
                   "rgb(204,204,204);padding-left:1ex\"><div dir=\"ltr\">quoted " + Num(i) + "</div></blockquote>\r\n";
     }},
    {"quote depth", 250, [](Message& m, int64_t n) {
       std::string open, close;
       for (int64_t i = 0; i < n; ++i) {
         open += "<div class=\"gmail_quote\"><div dir=\"ltr\" class=\"gmail_attr\">On Mon, Dana wrote:<br></div>"
                 "<blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid "
                 "rgb(204,204,204);padding-left:1ex\">\r\n";
         close += "</blockquote></div>\r\n";
       }
       m.Body += open + "<div dir=\"ltr\">first</div>\r\n" + close;
     }},
    {"div depth", 250, [](Message& m, int64_t n) {
       std::string open, close;
       for (int64_t i = 0; i < n; ++i) {
         open += "<div style=\"margin-left:1px\">";
         close += "</div>";
       }
       m.Body += open + "deep" + close + "\r\n";
     }},
    {"headings", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) {
         const std::string h = Num(1 + i % 3);
         m.Body += "<h" + h + ">Heading " + Num(i) + "</h" + h + ">\r\n" + Para("Text.");
       }
     }},
    {"style rules", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) {
         m.Style += "p.Style" + Num(i) + ", li.Style" + Num(i) + " {margin:0cm; font-size:11.0pt; color:" +
                    Hex(Spread(i)) + ";}\r\n";
         m.Body += "<p class=\"Style" + Num(i) + "\">styled<o:p></o:p></p>\r\n";
       }
     }},
    {"pictures", 1000, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) {
         m.Pictures.push_back(Picture(i, Spread(i)));
         m.Body += Para("<img width=\"1\" height=\"1\" style=\"width:.01in;height:.01in\" id=\"Picture_" + Num(i) +
                        "\" src=\"cid:" + m.Pictures.back().ContentId + "\">");
       }
     }},
    {"places of one picture", 2500, [](Message& m, int64_t n) {
       m.Pictures.push_back(Picture(0, 0x336699));
       InParagraphsOfTen(m, n, [&](int64_t) { return "<img width=\"1\" height=\"1\" src=\"cid:" + m.Pictures[0].ContentId + "\">"; });
     }},
    {"image map areas", 1250, [](Message& m, int64_t n) {
       m.Pictures.push_back(Picture(0, 0x996633));
       std::string map = "<map name=\"banner\">";
       for (int64_t i = 0; i < n; ++i)
         map += "<area shape=\"rect\" coords=\"" + Num(i % 100) + ",0," + Num(i % 100 + 1) + ",1\" href=\"https://www.example.com/a/" +
                Num(i) + "\" alt=\"area " + Num(i) + "\">\r\n";
       m.Body += Para("<img src=\"cid:" + m.Pictures[0].ContentId + "\" usemap=\"#banner\" width=\"100\" height=\"1\">") + map + "</map>\r\n";
     }},
    {"attachments", 1000, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i) {
         const std::string name = "minutes-" + Num(i) + ".pdf";
         m.Attachments.push_back({"application/pdf; name=\"" + name + "\"", "attachment; filename=\"" + name + "\"", "",
                                  "%PDF-1.4\n% minutes " + Num(i) + "\n%%EOF\n"});
       }
     }},
    {"scripts", 1250, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.Body += "<script type=\"text/javascript\">var v" + Num(i) + " = \"<p>not text</p>\";</script>\r\n";
     }},
    {"entities", 10000, [](Message& m, int64_t n) {
       std::string inner;
       for (int64_t i = 0; i < n; ++i) inner += (i % 3 == 0 ? "&nbsp;" : i % 3 == 1 ? "&amp;" : "&#8217;");
       m.Body += Para(inner);
     }},
    {"recipients", 1250, [](Message& m, int64_t n) {
       m.To.clear();
       for (int64_t i = 0; i < n; ++i) m.To += (i ? ",\r\n " : "") + ("Reader " + Num(i) + " <reader" + Num(i) + "@example.com>");
     }},
    {"header lines", 500, [](Message& m, int64_t n) {
       for (int64_t i = 0; i < n; ++i)
         m.ExtraHeaders += "Received: from relay" + Num(i) + ".example.net (relay" + Num(i) +
                           ".example.net [192.0.2.1]) by mx.example.com; Tue, 14 May 2024 09:12:44 +0000\r\n";
     }},
    {"part depth", 1, [](Message& m, int64_t n) { m.PartDepth = static_cast<int>(n); }},
};

// --------------------------------------------------------------------------------------------------
// The runs

// In memory when the system has a memory file system: the figures are the command's, not the disk's.
std::filesystem::path Folder() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// One run of tavlo with the arguments, its output thrown away and its processor time capped. *seconds:
// its processor time; the result: how it ended (0 exited with 0; see kEndSignal).
int RunCapped(const std::vector<std::string>& args, double* seconds) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TAVLO_CLI));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit cpu{kCpuCapSeconds, kCpuCapSeconds + 5}, core{0, 0};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_CORE, &core);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(TAVLO_CLI, argv.data());
    _exit(127);
  }
  *seconds = 0;
  if (pid < 0) return 127;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return 127;
  *seconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
             static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kEndSignal + WTERMSIG(status);
}

// The least processor time of up to kMostRuns runs; *end: how the last run ended (a failed run is not
// repeated).
double LeastOf(const std::vector<std::string>& args, int* end) {
  double least = 0, spent = 0;
  for (int run = 0; run < kMostRuns && spent < kRepeatBelowSeconds; ++run) {
    double seconds = 0;
    *end = RunCapped(args, &seconds);
    least = run == 0 ? seconds : std::min(least, seconds);
    spent += seconds;
    if (*end != 0) break;
  }
  return least;
}

void BM_Sweep(benchmark::State& state, const Count* count, int64_t times) {
  const int64_t n = count->Once * times;
  std::string stem = count->Name;
  std::replace(stem.begin(), stem.end(), ' ', '_');
  const std::filesystem::path dir = Folder() / ("tavlo_sweep_" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  stem = (dir / (stem + "_" + std::to_string(n))).string();
  const std::string eml = stem + ".eml", cd = stem + ".cd";
  {
    Message m;
    count->Emit(m, n);
    const std::string text = Assemble(m);
    std::FILE* f = std::fopen(eml.c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f == nullptr || std::fclose(f) != 0 || !written) return state.SkipWithError("the message could not be written");
    state.counters["message_KB"] = static_cast<double>(text.size()) / 1024;
  }
  struct Command {
    const char* Name;
    std::vector<std::string> Args;
    bool NeedsImport;
  };
  const Command commands[] = {
      {"import", {"import", eml, "-o", cd}, false},
      {"page", {"html", eml, "-o", stem + ".page.html"}, false},
      {"html", {"html", cd, "-o", stem + ".html"}, true},
      {"xhtml", {"html", cd, "--xhtml", "-o", stem + ".xhtml"}, true},
      {"mime", {"mime", cd, "-o", stem + ".out.eml"}, true},
      {"route", {"route", cd, "--to", "jdoe@example.com", "-o", stem + "_routed"}, true},
  };
  // What route writes when it converted the message; a message left in rich text comes out as .cd.
  const std::filesystem::path routed = stem + "_routed/" + std::filesystem::path(cd).stem().string() + ".eml";
  for (auto _ : state) {
    double total = 0;
    bool imported = false;
    for (const Command& c : commands) {
      int end = kEndNotRun;
      const double seconds = c.NeedsImport && !imported ? 0 : LeastOf(c.Args, &end);
      if (c.Args[0] == "import") imported = end == 0;
      if (c.Args[0] == "route" && end == 0 && !std::filesystem::exists(routed, error)) end = kEndLeftInRichText;
      state.counters[std::string(c.Name) + "_ms"] = seconds * 1e3;
      state.counters[std::string(c.Name) + "_end"] = end;
      total += seconds;
    }
    state.SetIterationTime(total);
  }
  state.counters["count"] = static_cast<double>(n);
  state.counters["times"] = static_cast<double>(times);
  std::filesystem::remove_all(dir, error);
}

// One benchmark a count and size: BM_Sweep/<count>/1x and /8x; the message of no count once.
const bool kRegistered = [] {
  for (const Count& count : kCounts)
    for (int64_t times : {1, 8})
      if (count.Once != 0 || times == 1)
        benchmark::RegisterBenchmark(("BM_Sweep/" + std::string(count.Name) + "/" + std::to_string(times) + "x").c_str(),
                                     BM_Sweep, &count, times)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
