// The fuzz targets: each takes one input as a sender could shape it and runs it through a path that
// mail from the Internet reaches. libFuzzer drives them (tests/fuzz, `bash dev.sh fuzz`), and the
// normal test suite replays every input they ever crashed on (tests/data/fuzz/NAME/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// One target: its name (the folder of its kept inputs) and its function.
struct Target {
  const char* Name;
  void (*Run)(const uint8_t* data, size_t size);
};

// The HTML parser: the tree built, checked and passed through the clean-up passes.
void ParseHtml(const uint8_t* data, size_t size);
// The HTML import: the page appended to a new rich-text item, which is saved.
void ImportHtml(const uint8_t* data, size_t size);
// The .eml reader: the message stored as a mail server stores it, and its Body converted.
void ReadEml(const uint8_t* data, size_t size);
// The .CD rendering: the file's records loaded into a note and rendered as HTML.
void RenderCd(const uint8_t* data, size_t size);
// The standalone reader behind `tavlo html IN.eml`: the message stored, its pictures and attachments
// read and its HTML part decoded into a page.
void ReadEmlPage(const uint8_t* data, size_t size);
// The MIME conversion of a stored body, as the add-in and `tavlo route` run it: a .CD file's records
// as a message body, its bitmaps made GIF pictures, converted into the message's parts.
void ConvertCdToMime(const uint8_t* data, size_t size);
// The HTML import of a page from a file, with the sample pictures beside it.
void ImportHtmlFile(const uint8_t* data, size_t size);
// The .CD rendering as XHTML.
void RenderXhtml(const uint8_t* data, size_t size);
// The HTML parser under each input character set: the first byte chooses the set and the options.
void ParseInCharset(const uint8_t* data, size_t size);

// True when this build poisons what the parser and the arenas free (a build under AddressSanitizer
// must): a freed parse node and a released arena block are looked at. False in a build without the
// sanitizer.
bool PoisoningIsOn();

// Every target, ending with {nullptr, nullptr}.
extern const Target kTargets[];

}  // namespace fuzz
