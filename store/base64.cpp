#include "store/base64.h"

#include <cstring>
#include <new>
#include <string_view>

#include "store/attach.h"
#include "store/rtitem.h"
#include "platform/bytes.h"
#include "store/recordlist.h"
#include "platform/nocase.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kImageDataItem = "$ImageData";
constexpr uint16_t kImageResourceClass = plat::kNoteClassForm;
constexpr std::string_view kImageResourcePattern = "+i";

void SetStatus(RTStatus* place, RTStatus value) {
  if (place != nullptr) *place = value;
}

// Writes the current line and its line end. A buffer never takes more than its capacity allows with
// the NUL behind the text; after the first failure nothing more is written.
void WriteLine(Base64StreamState* s) {
  const size_t n = s->LineLength;
  s->LineLength = 0;
  if (s->Status != kRTOk) return;
  const char* lineEnd = s->LFLineEnds ? "\n" : "\r\n";
  const size_t endLength = s->LineBreaks ? std::strlen(lineEnd) : 0;
  if (s->OutputFile != nullptr) {
    if (std::fwrite(s->Line, 1, n, s->OutputFile) != n ||
        (endLength > 0 && std::fwrite(lineEnd, 1, endLength, s->OutputFile) != endLength)) {
      s->Status = plat::kErrFileIo;
      return;
    }
    s->OutputCount += static_cast<uint32_t>(n);
    return;
  }
  if (s->OutputBuffer != nullptr) {
    if (s->OutputCapacity == 0 || n + endLength > s->OutputCapacity - 1 - s->OutputUsed) {
      s->Status = kRTNoMemory;
      return;
    }
    std::memcpy(s->OutputBuffer + s->OutputUsed, s->Line, n);
    std::memcpy(s->OutputBuffer + s->OutputUsed + n, lineEnd, endLength);
    s->OutputBuffer[s->OutputUsed + n + endLength] = '\0';
  }
  s->OutputUsed += n + endLength;
  s->OutputCount += static_cast<uint32_t>(n + endLength);
}

void PutChar(Base64StreamState* s, char c) {
  s->Line[s->LineLength++] = c;
  if (s->LineLength >= kBase64LineLength) WriteLine(s);
}

void PushByte(Base64StreamState* s, uint8_t byte) {
  s->LastByte = byte;
  s->Accumulator = (s->Accumulator << 8) | byte;
  s->PendingBits = static_cast<uint16_t>(s->PendingBits + 8);
  while (s->PendingBits >= 6) {
    s->PendingBits = static_cast<uint16_t>(s->PendingBits - 6);
    const uint8_t value = static_cast<uint8_t>((s->Accumulator >> s->PendingBits) & 0x3F);
    s->LastValue = value;
    PutChar(s, kAlphabet[value]);
  }
  s->Accumulator &= (1u << s->PendingBits) - 1u;  // only the pending bits stay
}

// One character from the pending bits, the padding, and the last line.
void FinishText(Base64StreamState* s) {
  s->FinalBits = s->PendingBits;
  if (s->PendingBits > 0) {
    const uint8_t value = static_cast<uint8_t>((s->Accumulator << (6 - s->PendingBits)) & 0x3F);
    s->LastValue = value;
    PutChar(s, kAlphabet[value]);
    PutChar(s, '=');
    if (s->PendingBits == 2) PutChar(s, '=');
    s->PendingBits = 0;
    s->Accumulator = 0;
  }
  if (s->LineLength > 0) WriteLine(s);
}

void StartText(Base64StreamState* s, char* out, size_t outCap, FILE* file, int lfLineEnds, int lineBreaks) {
  *s = Base64StreamState{};
  s->OutputFile = file;
  s->OutputBuffer = file == nullptr ? out : nullptr;
  s->OutputCapacity = outCap;
  s->LFLineEnds = lfLineEnds ? 1 : 0;
  s->LineBreaks = lineBreaks ? 1 : 0;
  if (s->OutputBuffer != nullptr && outCap > 0) s->OutputBuffer[0] = '\0';
}

// The result of a finished text: its count, or 0 with the buffer left empty after a failure.
uint32_t EndText(Base64StreamState* s, RTStatus* status) {
  SetStatus(status, s->Status);
  if (s->Status == kRTOk) return s->OutputCount;
  if (s->OutputBuffer != nullptr && s->OutputCapacity > 0) s->OutputBuffer[0] = '\0';
  return 0;
}

bool IsSegment(const CDRecordNode* node) { return node != nullptr && node->Signature == kSigImageSegment; }

bool StartsImage(const CDRecordNode* node) {
  return node != nullptr && node->Signature == kSigImageHeader && IsSegment(node->Next);
}

void EncodeImage(Base64StreamState* s, const CDRecordNode* header) {
  const CDRecordNode* node = header->Next;
  uint32_t position = 0;
  for (;;) {
    const uint8_t byte = NextImageByte(&node, &position);
    if (!IsSegment(node) || s->Status != kRTOk) break;
    PushByte(s, byte);
    ++position;
  }
  FinishText(s);
}

// Whether a "$FILE" item holds the attachment of the name. The stored name never runs past the value,
// whatever length the file object claims.
bool AttachmentHasName(const plat::ItemInfo& info, std::string_view name, plat::Status* status) {
  *status = plat::kOK;
  const uint8_t* value = plat::LockValue(info.Value);
  if (value == nullptr) {
    *status = plat::kErrBadHandle;
    return false;
  }
  bool match = false;
  plat::FileObject file{};
  if (info.ValueLength >= 2 + plat::kFileObjectSize && plat::ReadFileObject(value + 2, info.ValueLength - 2, &file)) {
    const size_t room = info.ValueLength - 2 - plat::kFileObjectSize;
    const size_t length = file.NameLength < room ? file.NameLength : room;
    match = file.NameLength == length &&
            SameAttachmentName(std::string_view(reinterpret_cast<const char*>(value + 2 + plat::kFileObjectSize), length),
                               name);
  }
  plat::UnlockValue(info.Value);
  return match;
}

}  // namespace

int Base64CharValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kBase64Pad;
  return kBase64NotInAlphabet;
}

uint32_t ImageSegmentDataSize(const CDRecordNode* node) {
  if (node == nullptr || node->Data == nullptr || node->Length < kImageSegmentDataAt) return 0;
  const uint32_t stated = plat::GetU16(node->Data + 6);
  const uint32_t room = node->Length - kImageSegmentDataAt;
  return stated < room ? stated : room;
}

uint8_t NextImageByte(const CDRecordNode** node, uint32_t* position) {
  if (node == nullptr || position == nullptr) return 0;
  for (;;) {
    const CDRecordNode* current = *node;
    if (!IsSegment(current)) return 0;
    if (*position < kImageSegmentDataAt) *position = kImageSegmentDataAt;
    if (*position < kImageSegmentDataAt + ImageSegmentDataSize(current)) return current->Data[*position];
    *node = current->Next;
    *position = kImageSegmentDataAt;
  }
}

uint32_t Base64ImageLength(const CDRecordNode* header, int lfLineEnds, int lineBreaks) {
  if (!StartsImage(header)) return 0;
  Base64StreamState s;
  StartText(&s, nullptr, 0, nullptr, lfLineEnds, lineBreaks);
  EncodeImage(&s, header);
  return s.OutputCount;
}

uint32_t Base64EncodeImage(char* out, size_t outCap, const CDRecordNode* header, FILE* file, int lfLineEnds,
                           int lineBreaks, RTStatus* status) {
  if (file == nullptr && out != nullptr && outCap > 0) out[0] = '\0';
  if (!StartsImage(header) || (file == nullptr && (out == nullptr || outCap == 0))) {
    SetStatus(status, kRTBadArgument);
    return 0;
  }
  Base64StreamState s;
  StartText(&s, out, outCap, file, lfLineEnds, lineBreaks);
  EncodeImage(&s, header);
  return EndText(&s, status);
}

bool VisitImageResourceHeader(LSXLsiSession* session, plat::DbHandle db, const char* name,
                              ImageHeaderVisitor visitor, void* context) {
  if (session == nullptr || name == nullptr || visitor == nullptr) return false;
  plat::NoteId id = 0;
  if (plat::DesignFindByName(db, name, kImageResourceClass, kImageResourcePattern, &id) != plat::kOK) return false;
  TavloRTItem* item = new (std::nothrow) TavloRTItem(session);
  if (item == nullptr) return false;
  bool visited = false;
  plat::NoteHandle note = 0;
  if (plat::NoteOpen(db, id, 0, &note) == plat::kOK) {
    if (item->ConnectBackend(note, kImageDataItem, 0) == kRTOk) {
      CDRecordList_Info* list = LoadCDRecordList(item, 0, nullptr, 0, 0, 0, nullptr);
      if (list != nullptr) {
        const CDRecordNode* header = nullptr;
        for (const CDRecordNode* node = NextCDRecord(list, nullptr); node != nullptr; node = NextCDRecord(list, node)) {
          if (node->Signature == kSigImageHeader) {
            header = node;
            break;
          }
        }
        visitor(header, context);
        visited = true;
        FreeCDRecordList(session, list);
        delete list;
      }
    }
  }
  delete item;
  // The item only borrowed the note; it is ours to close.
  if (note != 0) plat::NoteClose(note);
  return visited;
}

namespace {
struct ResourceLengthArgs {
  int LFLineEnds;
  int LineBreaks;
  uint32_t Length;
};
}  // namespace

uint32_t Base64ImageResourceLength(LSXLsiSession* session, plat::DbHandle db, const char* name, int lfLineEnds,
                                   int lineBreaks) {
  ResourceLengthArgs args{lfLineEnds, lineBreaks, 0};
  VisitImageResourceHeader(session, db, name, [](const CDRecordNode* header, void* context) {
    auto* a = static_cast<ResourceLengthArgs*>(context);
    if (header != nullptr) a->Length = Base64ImageLength(header, a->LFLineEnds, a->LineBreaks);
  }, &args);
  return args.Length;
}

plat::Status EncodeAttachmentChunk(const uint8_t* chunk, uint32_t length, void* state) {
  auto* s = static_cast<Base64StreamState*>(state);
  if (s == nullptr) return kRTBadArgument;
  if (chunk == nullptr) return length == 0 ? plat::kOK : kRTBadArgument;
  for (uint32_t i = 0; i < length && s->Status == kRTOk; ++i) PushByte(s, chunk[i]);
  return s->Status;
}

namespace {

// The base64 text of the attachment that is the "$FILE" item, as Base64EncodeAttachment writes it.
uint32_t EncodeAttachmentItem(plat::NoteHandle note, plat::BlockId item, char* out, size_t outCap,
                              const plat::AttachmentKey* key, FILE* file, int lfLineEnds, RTStatus* status) {
  Base64StreamState s;
  StartText(&s, out, outCap, file, lfLineEnds, 1);
  const plat::Status st = plat::ExtractWithRoutine(note, item, key, 0, EncodeAttachmentChunk, &s);
  if (st != plat::kOK) {
    if (s.OutputBuffer != nullptr) s.OutputBuffer[0] = '\0';
    SetStatus(status, st);
    return st;
  }
  FinishText(&s);
  const uint32_t count = EndText(&s, status);
  return s.Status == kRTOk ? count : s.Status;
}

}  // namespace

uint32_t Base64EncodeAttachment(plat::NoteHandle note, char* out, size_t outCap, const char* fileName,
                                const plat::AttachmentKey* key, FILE* file, int lfLineEnds, RTStatus* status) {
  if (file == nullptr && out != nullptr && outCap > 0) out[0] = '\0';
  if (fileName == nullptr || (file == nullptr && (out == nullptr || outCap == 0))) {
    SetStatus(status, kRTBadArgument);
    return kRTBadArgument;
  }
  const std::string_view name(fileName);
  plat::ItemInfo info{};
  plat::Status st = plat::ItemInfoFirst(note, plat::kFileItemName, &info);
  while (st == plat::kOK) {
    plat::Status readStatus = plat::kOK;
    if (AttachmentHasName(info, name, &readStatus)) break;
    if (readStatus != plat::kOK) {
      st = readStatus;
      break;
    }
    st = plat::ItemInfoNext(note, info.Item, plat::kFileItemName, &info);
  }
  if (st != plat::kOK) {
    const RTStatus result = st == plat::kErrNoSuchItem ? kRTBadArgument : st;
    SetStatus(status, result);
    return result;
  }
  return EncodeAttachmentItem(note, info.Item, out, outCap, key, file, lfLineEnds, status);
}

uint32_t Base64EncodeListedAttachment(plat::NoteHandle note, const NoteAttachment& attachment,
                                      const plat::AttachmentKey* key, FILE* file, int lfLineEnds, RTStatus* status) {
  if (file == nullptr) {
    SetStatus(status, kRTBadArgument);
    return kRTBadArgument;
  }
  return EncodeAttachmentItem(note, attachment.Item, nullptr, 0, key, file, lfLineEnds, status);
}

uint32_t Base64EncodeBuffer(char* out, size_t outCap, const void* data, uint16_t length, int lfLineEnds,
                            int lineBreaks, RTStatus* status) {
  if (out != nullptr && outCap > 0) out[0] = '\0';
  if (data == nullptr || length == 0 || out == nullptr || outCap == 0) {
    SetStatus(status, kRTBadArgument);
    return kRTBadArgument;
  }
  // Refused whole before anything is written.
  if (Base64TextLength(length, lfLineEnds, lineBreaks) >= outCap) {
    SetStatus(status, kRTNoMemory);
    return kRTNoMemory;
  }
  Base64StreamState s;
  StartText(&s, out, outCap, nullptr, lfLineEnds, lineBreaks);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint16_t i = 0; i < length; ++i) PushByte(&s, bytes[i]);
  FinishText(&s);
  const uint32_t count = EndText(&s, status);
  return s.Status == kRTOk ? count : s.Status;
}

uint32_t Base64Decode(const char* text, uint8_t* out, size_t outCap, uint32_t textLength, RTStatus* status) {
  SetStatus(status, kRTOk);
  if (textLength == 0) return 0;
  if (text == nullptr || out == nullptr) {
    SetStatus(status, kRTBadArgument);
    return 0;
  }
  uint32_t accumulator = 0;
  int pendingBits = 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < textLength; ++i) {
    const int value = Base64CharValue(text[i]);
    if (value < 0) continue;
    accumulator = ((accumulator << 6) | static_cast<uint32_t>(value)) & 0xFFFFFu;
    pendingBits += 6;
    if (pendingBits >= 8) {
      pendingBits -= 8;
      if (written >= outCap) {
        SetStatus(status, kRTNoMemory);
        return written;
      }
      out[written++] = static_cast<uint8_t>(accumulator >> pendingBits);
    }
  }
  return written;
}
