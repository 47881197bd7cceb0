// The exported rendering methods of the chunk and the item: the classes are the public surface of the
// library, the work is done by the HTML generation's entry points.
#include "objects/genentry.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"
#include "store/librarylock.h"

// Nothing leaves a method: a rendering that throws (memory running out on a large item) ends with the
// no-memory status (and, for the item, the rendering's error number) and a log line.
void TavloRTChunk::GenerateXML(const GenerationArgs& args) try {
  // The guard covers the whole rendering and is local to the try body, so unwinding destroys it
  // before the handler starts.
  const LibraryGuard guard;
  ::GenerateXML(this, args);
} catch (...) {
  // The body's guard is already gone at this point, so the handler takes its own; without it the
  // log line and the status write would run unguarded.
  const LibraryGuard guard;
  LogStoppedEntry("GenerateXML");
  Status = kRTNoMemory;
}

// Hands back the free function's result unchanged. After a throw the caller gets null, with a zero
// length if it asked for one.
char* TavloRTChunk::GenerateHTML(const char* extraDefinition, const char* generationMode, const char* options,
                                 uint16_t optionsLength, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                                 uint32_t* length) try {
  const LibraryGuard guard;
  // The leading :: is needed: inside the class the bare name finds this method, which hides the
  // free function and takes no object argument.
  return ::GenerateHTML(this, extraDefinition, generationMode, options, optionsLength, actOnText, queryLinkData,
                        length);
} catch (...) {
  const LibraryGuard guard;
  LogStoppedEntry("GenerateHTML");
  Status = kRTNoMemory;
  // The length is optional for the handler, so it is tested first. Zeroing it keeps a count set
  // before the throw from being paired with the null result.
  if (length != nullptr) *length = 0;
  // A handler of a function that returns a value needs its own return; running off its end would
  // be undefined.
  return nullptr;
}

// Forwards the caller's arguments and adds kMimeSpillNameSize as the size of spillName, so the
// caller's buffer must have at least that much room.
void TavloRTChunk::GenerateHTMLToMime(int32_t first, int32_t mimeSwitch, const char* generationMode,
                                      const char* options, uint16_t optionsLength, char* output,
                                      uint32_t* outputLength, uint16_t partNumber, char* spillName, FILE* outputFile,
                                      const char* fileName, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                                      uint32_t iconFlags[4], uint32_t* collapseFlag) try {
  const LibraryGuard guard;
  ::GenerateHTMLToMime(this, first, mimeSwitch, generationMode, options, optionsLength, output, outputLength,
                       partNumber, spillName, kMimeSpillNameSize, outputFile, fileName, actOnText, queryLinkData,
                       iconFlags, collapseFlag);
} catch (...) {
  const LibraryGuard guard;
  LogStoppedEntry("GenerateHTMLToMime");
  // Status alone reports the stop: the handler leaves output, outputLength, iconFlags and
  // collapseFlag as they were at the throw, so a caller checks Status before using them.
  Status = kRTNoMemory;
}

void TavloRTItem::SaveAsHTMLInternal(const char* target, const char* generationMode, const char* options,
                                     uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, int32_t toFile,
                                     ActOnTextFn actOnText, QueryLinkDataFn queryLinkData) try {
  const LibraryGuard guard;
  ::SaveAsHTMLInternal(this, target, generationMode, options, optionsLength, outputBuffer, outputCapacity, toFile,
                       actOnText, queryLinkData);
} catch (...) {
  const LibraryGuard guard;
  LogStoppedEntry("SaveAsHTMLInternal");
  // The method returns nothing, so a caller learns of the stop from these two fields. The handler
  // catches every exception type alike and leaves outputBuffer untouched.
  LastStatus = kRTNoMemory;
  ErrorNumber = kErrorRenderingFailed;
}

void TavloRTItem::ConvertToHTML(const char* itemName, const char* generationMode, const char* options,
                                uint16_t optionsLength, QueryLinkDataFn queryLinkData) try {
  const LibraryGuard guard;
  ::ConvertToHTML(this, itemName, generationMode, options, optionsLength, queryLinkData);
} catch (...) {
  const LibraryGuard guard;
  LogStoppedEntry("ConvertToHTML");
  LastStatus = kRTNoMemory;
  ErrorNumber = kErrorRenderingFailed;
}

// Takes the same path as ConvertToHTML, with a file name in place of the item name.
void TavloRTItem::ExportToHTML(const char* fileName, const char* generationMode, const char* options,
                               uint16_t optionsLength, QueryLinkDataFn queryLinkData) try {
  const LibraryGuard guard;
  ::ExportToHTML(this, fileName, generationMode, options, optionsLength, queryLinkData);
} catch (...) {
  const LibraryGuard guard;
  LogStoppedEntry("ExportToHTML");
  LastStatus = kRTNoMemory;
  ErrorNumber = kErrorRenderingFailed;
}
