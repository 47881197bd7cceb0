// The exported rendering methods of the chunk and the item: the classes are the public surface of the
// library, the work is done by the HTML generation's entry points.
#include "objects/genentry.h"
#include "store/rtchunk.h"
#include "store/rtitem.h"

void TavloRTChunk::GenerateXML(const GenerationArgs& args) { ::GenerateXML(this, args); }

char* TavloRTChunk::GenerateHTML(const char* extraDefinition, const char* generationMode, const char* options,
                                 uint16_t optionsLength, ActOnTextFn actOnText, QueryLinkDataFn queryLinkData,
                                 uint32_t* length) {
  return ::GenerateHTML(this, extraDefinition, generationMode, options, optionsLength, actOnText, queryLinkData,
                        length);
}

RTStatus TavloRTChunk::GenerateHTMLToMime(int32_t first, int32_t mimeSwitch, const char* generationMode,
                                          const char* options, uint16_t optionsLength, char* output,
                                          uint32_t* outputLength, uint16_t partNumber, char* spillName,
                                          size_t spillNameCap, FILE* outputFile, const char* fileName,
                                          ActOnTextFn actOnText, QueryLinkDataFn queryLinkData, uint32_t iconFlags[4],
                                          uint32_t* collapseFlag) {
  return ::GenerateHTMLToMime(this, first, mimeSwitch, generationMode, options, optionsLength, output, outputLength,
                              partNumber, spillName, spillNameCap, outputFile, fileName, actOnText, queryLinkData,
                              iconFlags, collapseFlag);
}

void TavloRTItem::SaveAsHTMLInternal(const char* target, const char* generationMode, const char* options,
                                     uint16_t optionsLength, char* outputBuffer, size_t outputCapacity, int32_t toFile,
                                     ActOnTextFn actOnText, QueryLinkDataFn queryLinkData) {
  ::SaveAsHTMLInternal(this, target, generationMode, options, optionsLength, outputBuffer, outputCapacity, toFile,
                       actOnText, queryLinkData);
}

void TavloRTItem::ConvertToHTML(const char* itemName, const char* generationMode, const char* options,
                                uint16_t optionsLength, QueryLinkDataFn queryLinkData) {
  ::ConvertToHTML(this, itemName, generationMode, options, optionsLength, queryLinkData);
}

void TavloRTItem::ExportToHTML(const char* fileName, const char* generationMode, const char* options,
                               uint16_t optionsLength, QueryLinkDataFn queryLinkData) {
  ::ExportToHTML(this, fileName, generationMode, options, optionsLength, queryLinkData);
}
