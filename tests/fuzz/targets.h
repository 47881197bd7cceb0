// The fuzz targets: each takes one input as a sender could shape it and runs it through a path that
// mail from the Internet reaches. libFuzzer drives them (tests/fuzz, `bash dev.sh fuzz`), and the
// normal test suite replays every input they ever crashed on (tests/data/fuzz/NAME/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// What a target answers: 0 when the input went the whole road, else the status of the first step
// that refused it (kRefused for a step that has no status of its own).
constexpr int kRefused = -1;

// One target: its name (the folder of its kept inputs) and its function.
struct Target {
  const char* Name;
  int (*Run)(const uint8_t* data, size_t size);
};

// The HTML parser: the tree built, checked and passed through the clean-up passes.
int ParseHtml(const uint8_t* data, size_t size);
// The HTML import: the page appended to a new rich-text item, which is saved.
int ImportHtml(const uint8_t* data, size_t size);
// The .eml reader: the message stored as a mail server stores it, and its Body converted.
int ReadEml(const uint8_t* data, size_t size);
// The .CD rendering: the file's records loaded into a note and rendered as HTML.
int RenderCd(const uint8_t* data, size_t size);
// The standalone reader behind `tavlo html IN.eml`: the message stored, its pictures and attachments
// read and its HTML part decoded into a page.
int ReadEmlPage(const uint8_t* data, size_t size);
// The MIME conversion of a stored body, as the add-in and `tavlo route` run it: a .CD file's records
// as a message body, its bitmaps made GIF pictures, converted into the message's parts.
int ConvertCdToMime(const uint8_t* data, size_t size);
// The HTML import of a page from a file, with the sample pictures beside it.
int ImportHtmlFile(const uint8_t* data, size_t size);
// The .CD rendering as XHTML.
int RenderXhtml(const uint8_t* data, size_t size);
// The HTML parser under each input character set: the first byte chooses the set and the options.
int ParseInCharset(const uint8_t* data, size_t size);
// A chunk definition (the input, as a caller writes one) on a sample body whose elements nest: the
// chunk is defined, asked and changed (paragraph, font, removal).
int DefineChunk(const uint8_t* data, size_t size);

// Where the sender's words stand (fuzz/places.h): a page of a long table with spans and row groups,
// (when the first byte's bit 1 is set, merged cells that run into cells from above) and (when the first
// byte is odd) lists holding lists and tables, built from the bytes, imported and
// written again. Answers kMisplaced when a word is not where a browser draws it, telling which on the
// standard error; the fuzz program stops there.
int PlaceWords(const uint8_t* data, size_t size);
constexpr int kMisplaced = -2;

// True when this build poisons what the parser and the arenas free (a build under AddressSanitizer
// must): a freed parse node and a released arena block are looked at. False in a build without the
// sanitizer.
bool PoisoningIsOn();

// Every target, ending with {nullptr, nullptr}.
extern const Target kTargets[];

// The target whose function is `run`, or null.
const Target* TargetOf(int (*run)(const uint8_t*, size_t));

// The folder of the inputs the test suite replays for the target, under the test data folder `data`.
std::string KeptInputFolder(const std::string& data, const Target& target);

// The regular files of the folders (none where a folder cannot be read), folder by folder in the order
// given, each folder's sorted, hidden ones left out.
std::vector<std::string> FilesOf(const std::vector<std::string>& folders);

// The first of the files that the target runs the whole road (answers 0), or empty when none does;
// *answers gets each file's name and answer, one line each, for the report of a failure.
std::string FirstFileThrough(const Target& target, const std::vector<std::string>& files, std::string* answers);

}  // namespace fuzz
