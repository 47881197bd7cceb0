// What the element builders share: the walk context's templates, option values read whole, record
// buffers sized for their texts, and the resource record that tables, layers and pictures write.
// Internal to builders/; callers use builders/builders.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/cdrecord.h"
#include "store/hostapi.h"
#include "store/signatures.h"

class LSXLsiSession;
class PoolBlock;
struct AlterContext_Info;

namespace buildutil {

// The whole value of one key of a property string, in a copy of its own (not cut to a session
// buffer). Absent keys, and a null property string, leave Present false and Text empty.
class Option {
 public:
  Option() = default;
  ~Option();
  Option(const Option&) = delete;
  Option& operator=(const Option&) = delete;

  // 0, or kRTNoMemory when the copy cannot be had.
  RTStatus Read(const char* properties, const char* key);
  bool Present() const { return present_; }
  // Present with a non-empty value.
  bool Given() const { return present_ && length_ > 0; }
  const char* Text() const { return text_ != nullptr ? text_ : ""; }
  size_t Length() const { return length_; }
  std::string_view View() const { return {Text(), length_}; }

 private:
  bool present_ = false;
  char* text_ = nullptr;
  size_t length_ = 0;
};

// A zero-filled record buffer from the session pool, released with the object.
class RecordBuffer {
 public:
  explicit RecordBuffer(LSXLsiSession* session) : session_(session) {}
  ~RecordBuffer();
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  // size bytes (one more is kept for the padding of an odd length). kRTBadArgument above the
  // appender's largest record, kRTNoMemory when the block cannot be had.
  RTStatus Allocate(size_t size);
  uint8_t* Data() const { return data_; }

 private:
  LSXLsiSession* session_;
  PoolBlock* block_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Inches as twips (times 1,440, fraction dropped). False for a value outside 0 .. 65,535 twips,
// which no twips word can hold.
bool InchesToTwips(const char* text, uint16_t* twips);

// A replica id given as 16 hexadecimal digits: the value of digits 9-16, then of digits 1-8, each as
// a DWORD; a non-hexadecimal digit ends its half. With exact, a text of another length gives 8 zero
// bytes; without, a shorter text is read as far as it goes and a longer one for its first 16 digits.
void ReadReplicaId(const char* text, size_t length, uint8_t out[8], bool exact = true);

// True for a context that has its session with its state and an item with its state, as every
// builder needs.
bool ContextReady(const AlterContext_Info* context);

// Appends one record through the context's output stream.
RTStatus Append(AlterContext_Info* context, const uint8_t* record, CDRecordSignature signature, uint32_t length);
// The paragraph record of the context (0x81, 2).
RTStatus AppendParagraph(AlterContext_Info* context);
// The stream's paragraph-reference template (0x83, 4, its PAB id).
RTStatus AppendPABReference(AlterContext_Info* context);
// A text run in the font of the item's text template.
RTStatus AppendTemplateText(AlterContext_Info* context, const char* text, size_t length);
// The 8-byte text template of the context's item (its FONTID at 4).
uint8_t* TextTemplate(AlterContext_Info* context);

// A copy of the item's 8-byte text template (out) whose FONTID is changed by the context's work
// font description; with a font text (not null) that text is first parsed into that font description. The
// item's template itself is not changed; the session state's TextColor and TextColorFlags receive
// the colour the font description gives.
void StyledTextTemplate(AlterContext_Info* context, const char* fontText, uint8_t out[8]);

// The records that follow a table cell's text, from the column's property string: for column 0 the
// row height ("RowHeight=") and tab label ("TabLabel=", "RowName="), then the background image
// ("BackgroundImage="), the cell colour ("CellColor=") and the cell's HTML attributes ("CellHTML...").
// Shared by new tables and rows added to a table. 0, or the first failing status.
RTStatus AppendCellExtras(AlterContext_Info* context, const char* spec, uint16_t column);

// A text run in the given template, bracketed with its colour (a BEGIN and END around the run and a
// colour record) when the session state's TextColor or TextColorFlags is set.
RTStatus AppendColoredText(AlterContext_Info* context, const char* text, size_t length, const uint8_t* fontTemplate);

// The 40-byte note link of a link record: replica id (8 bytes), view id (16), document id (16).
using ::kNoteLinkSize;

// A link resource (0xFFF6 or 0xFF71) to a note link: flags 2, type 2, class 1, the server and file
// hints, the note link, the name. kRTNoMemory when it would be longer than the appender takes.
RTStatus AppendNoteLinkResource(AlterContext_Info* context, CDRecordSignature signature, std::string_view server,
                                std::string_view fileHint, const uint8_t noteLink[kNoteLinkSize],
                                std::string_view name);

// Blob parts (0xFFDC, or 0xFF65 for a common-script event) holding the data for the owning record's
// signature, each part at most `maximum` bytes, its data length raised to even. One part for no data.
RTStatus AppendBlobParts(AlterContext_Info* context, CDRecordSignature signature, CDRecordSignature owner,
                         uint16_t maximum, const uint8_t* data, size_t length);

// A hotspot begin record (signature 0xFFAD or 0xFFA9) of the type and flags whose data is the text,
// its terminating zero and `extraZeros` more zero bytes (the data length counts the text and one
// zero). kRTNoMemory when it would be longer than the appender takes.
RTStatus AppendTextHotspotBegin(AlterContext_Info* context, CDRecordSignature signature, uint16_t type, uint32_t flags,
                                std::string_view text, size_t extraZeros = 0);

// The first 90 bytes of the paragraph definition in force in the stream, or, when the stream holds
// none yet, the default definition (1-inch margins, tabs every half inch).
void CurrentDefinition(const AlterContext_Info* context, uint8_t out[90]);

// A named-resource record (0xFFF6 and its relatives): flags, type, class, the server and file hints,
// an 8-byte replica id (when withReplica) and the name, each text as long as it is. Odd lengths are
// padded by the appender. kRTBadArgument when the record would be longer than the appender takes.
struct ResourceRecord {
  CDRecordSignature Signature = 0;
  uint32_t Flags = 0;
  uint16_t Type = 0;
  uint16_t Class = 0;
  std::string_view Server;
  std::string_view FileHint;
  const uint8_t* ReplicaId = nullptr;  // ReplicaSize bytes, or null for zeros
  bool WithReplica = true;
  size_t ReplicaSize = 8;               // 40 for a note link (replica, view and document ids)
  std::string_view Name;
  bool EvenHeader = false;  // an odd length is raised to even in the header as well
};
RTStatus AppendResource(AlterContext_Info* context, const ResourceRecord& resource);

// The hints of a resource record as the property string gives them: the server hint, the file hint
// and the replica id, each under its own key (a null key: none).
class ResourceHints {
 public:
  // 0, or kRTNoMemory. exactReplica: as ReadReplicaId.
  RTStatus Read(const char* properties, const char* serverKey, const char* fileKey, const char* replicaKey,
                bool exactReplica);
  bool FileGiven() const { return file_.Given(); }
  // Sets the record's server hint, file hint and replica id; they stay valid while this object lives.
  void ApplyTo(ResourceRecord* resource) const;

 private:
  Option server_, file_, replica_;
  uint8_t replicaId_[8] = {};
};

// An HTML attribute record (0xFF7A or 0xFF7B) filled from the "<prefix>HTML..." keys of the property
// string, appended when any part is set. evenHeader: an odd length is raised to even in the header as
// well. 0 when nothing was set or the record was appended, else the failing status.
RTStatus AppendHTMLAttributes(AlterContext_Info* context, CDRecordSignature signature, const char* prefix,
                              const char* properties, bool evenHeader);

}  // namespace buildutil
