// Images and archives: pictures into rich text (image files, image bytes, attached images), Notes
// bitmaps to GIF, graphic export and image resources, graphics kept as file objects of the note,
// captioned file-type icons, and zip archives held in memory. The record layouts are in
// images/imagerecords.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "images/imagerecords.h"
#include "platform/export.h"
#include "platform/notesdb.h"
#include "platform/timedate.h"
#include "store/attach.h"
#include "store/hostapi.h"

class LSXLsiSession;
namespace plat {
struct MagickApi;
}
struct AlterContext_Info;
struct CDRecordNode;
struct OutputStream_Info;
struct zlib_filefunc_def_s;

// ---------------------------------------------------------------------------------------------
// Image embedding. Records go to the walk context's writer through AppendCDRecord; the first failing
// append stops a routine and is its result.

// A picture file as a graphic with its image header and segments, wrapped (BEGIN / END) with the
// alternate text, border, spacing and alignment records when any of those is given. imageType: 1 GIF
// and 2 JPEG are measured from their bytes; 3 (BMP) is converted to GIF first (ConvertBmpFileToGIF)
// and written as that GIF; other types are written as given. width / height 0: the picture's own
// (100 x 100 when it cannot be measured). 259 when the file cannot be opened, 263 for fewer than 10
// bytes, 257 for a JPEG without a frame header; a BMP that cannot be converted writes nothing and
// answers the converter's status.
RTStatus EmbedImageFile(const char* path, uint16_t imageType, AlterContext_Info* context, uint16_t width,
                        uint16_t height, const char* altText, const char* alignment, const char* hspace,
                        const char* vspace, const char* borderWidth, const char* borderText);
// The picture type a file's extension names for EmbedImageFile: 1 for .gif, 2 for .jpg, .jpeg and
// .jpe, 3 for .bmp (any case), 0 for any other (a picture the engine embeds only through an editor
// filter).
uint16_t PictureFileType(const char* path);
// Picture bytes as the graphic, image header and segments only (no wrapper); "left" / "right" set the
// graphic's float flag. 263 for fewer than 10 bytes, 257 for a JPEG without a frame header.
RTStatus EmbedImageData(const uint8_t* data, uint32_t length, uint16_t imageType, AlterContext_Info* context,
                        uint16_t width, uint16_t height, const char* alignment);
// Whether EmbedImageData takes the bytes as a picture of the type: at least 10 bytes, and a JPEG's
// frame header within them (a JPEG cut before its frame, or garbage behind its signature, is none).
bool ImageDataMakesPicture(const uint8_t* data, uint32_t length, uint16_t imageType);
// The note's attached picture of that name, as EmbedImageFile writes a file (the border width alone
// opens no wrapper). 1028 when the note has no such attachment.
RTStatus EmbedAttachedImage(plat::DbHandle database, plat::NoteHandle note, const char* attachmentName,
                            uint16_t imageType, AlterContext_Info* context, uint16_t width, uint16_t height,
                            const char* altText, const char* alignment, const char* hspace, const char* vspace,
                            const char* borderWidth);
// Copies an attachment of the source note into the target note (same database) under a name the target
// does not hold yet (name, name_2.ext ... or att2.ext ...), which nameOut (256 bytes) receives.
// 1028 when the source has no such attachment or every candidate name is taken.
constexpr size_t kAttachmentNameOut = 256;
RTStatus CopyAttachmentsFromNote(plat::DbHandle database, plat::NoteHandle sourceNote, plat::NoteHandle targetNote,
                                 const char* attachmentName, char* nameOut);

// ---------------------------------------------------------------------------------------------
// Shared by the writers of pictures.

// An image header (type, width, height, the byte count and its segment count) and the segments that
// carry the bytes, 10,240 to a segment, each built in a host memory block of blockSize bytes. The
// first failing append (or the block's allocation) stops and is returned.
RTStatus AppendImageRecords(OutputStream_Info* writer, const uint8_t* bytes, uint32_t length, uint16_t imageType,
                            uint16_t width, uint16_t height, uint32_t blockSize);
// The two halves of it, for writers that read their bytes a segment at a time: the header, and one
// segment of up to 10,240 bytes built in a block of at least 10,251 bytes.
RTStatus AppendImageHeader(OutputStream_Info* writer, uint32_t length, uint16_t imageType, uint16_t width,
                           uint16_t height);
RTStatus AppendImageSegment(OutputStream_Info* writer, uint8_t* block, const uint8_t* data, uint32_t size);
// Writes bytes to a file created or truncated, readable and writable by the owner only. 1028 when it
// cannot be opened; plat::kErrFileIo when the bytes cannot all be written.
RTStatus WriteOwnerFile(const char* path, const void* bytes, size_t length);

// Where a picture writer puts its bytes: the file at Path (created or truncated, as WriteOwnerFile),
// or, with no Path, a new file of Folder named Name, or "stem-1.ext", ... when that name is taken
// (plat::CreateFileExclusive: never through a symbolic link, readable by its owner only), whose name
// Chosen (may be null) receives.
struct PictureFileTarget {
  const char* Path = nullptr;
  std::string_view Folder;
  std::string_view Name;
  std::string* Chosen = nullptr;
};
// Writes bytes to the target. 1028 when no file can be made there; plat::kErrFileIo when the bytes
// cannot all be written (a file made for the call is then removed again).
RTStatus WritePictureFile(const PictureFileTarget& target, const void* bytes, size_t length);

// ---------------------------------------------------------------------------------------------
// Notes bitmaps to GIF, through the host's bitmap converter.

// The pixels the bitmaps of one rendering or conversion may decode, all together: far above a real
// body's pasted pictures, so that a body of a stranger's bitmaps (a few bytes of pattern runs make
// millions of pixels) costs at most this many pixels' decoding and GIF writing however many it holds.
constexpr uint64_t kBitmapPixelBudget = uint64_t{64} << 20;

// The budget of one rendering or conversion (the engine opens one for each walk) while it runs on the
// thread. Scopes nest: an inner scope draws on the outer one. Without a scope each bitmap is on its own.
class BitmapBudgetScope {
 public:
  BitmapBudgetScope();
  ~BitmapBudgetScope();
  BitmapBudgetScope(const BitmapBudgetScope&) = delete;
  BitmapBudgetScope& operator=(const BitmapBudgetScope&) = delete;

 private:
  bool outer_;
  uint64_t left_ = kBitmapPixelBudget;
};

// What the conversions answer for a bitmap whose pixels the budget has no more room for: nothing of
// it was decoded or written, and a warning line (counted by kind, ReportImportWarning) said so; the
// caller adds no line of its own. A bitmap is decoded when its pixels fit in what the budget has left.
// A number of its own, beside kRTRenderingSkipped: the rendering goes on without the bitmap.
constexpr RTStatus kRTBitmapLeftOut = 14410;

// Replaces the bitmap that starts at the header node by an image header and segments holding its GIF.
// 1028 for a node that is no bitmap header or a stored (storage-linked) bitmap; a failing feed, run or
// free is told as a warning line (counted by kind) and returned; kRTBitmapLeftOut past the budget. A
// bitmap without segments gives 0 and no records.
RTStatus ConvertBitmapToGIFRecords(AlterContext_Info* context, const CDRecordNode* header);
// The same bitmap as a GIF file.
RTStatus ConvertBitmapToGIFFile(LSXLsiSession* session, const char* path, const CDRecordNode* header);
// A BMP file (at most its first 64 MiB and 64 KiB are read) as GIF bytes in *gif, through the
// converter's file reader. 259 when the file cannot be opened; a failing conversion (80 damaged, 81
// compressed, 11 a depth or header form not converted) is shown through the host message routine and
// returned.
RTStatus ConvertBmpFileToGIF(LSXLsiSession* session, const char* path, std::vector<uint8_t>* gif);
// The same, to any target (a new file of a folder included).
RTStatus ConvertBitmapToGIFTarget(LSXLsiSession* session, const PictureFileTarget& target,
                                  const CDRecordNode* header);
// Output routines of the two conversions: the converter hands the whole GIF in one call. `user` is
// the walk context, respectively the file path.
plat::Status AppendBitmapOutputRecords(void* user, const uint8_t* gif, uint32_t length, void* unused);
plat::Status WriteBitmapOutput(void* user, const uint8_t* gif, uint32_t length, void* unused);
// Diagnostic: the run-length data of the bitmap's segments decoded into buffer (capacity bytes) and
// written to the file behind a 20-byte "BM" block. 1028 for a node that is no header followed by a
// segment or a file that cannot be made; 263 when the decoded data would not fit in the buffer.
RTStatus DecodeBitmapToBMP(uint8_t* buffer, size_t capacity, const char* path, const CDRecordNode* header);

// ---------------------------------------------------------------------------------------------
// Graphic export and image resources.

// The first picture at or after the node, up to the first text or paragraph record: a bitmap through
// ConvertBitmapToGIFFile, a GIF or JPEG as the bytes of its segments. 1028 when there is none, the
// picture is the list's last record, or the file cannot be made.
RTStatus ExportGraphicToFile(LSXLsiSession* session, const char* path, const CDRecordNode* first);
RTStatus ExportGraphicToTarget(LSXLsiSession* session, const PictureFileTarget& target, const CDRecordNode* first);
// The picture of the named image resource of a database as a file. 263 when no item object can be
// made, 1028 for every other failure.
RTStatus ExportImageResourceToFile(LSXLsiSession* session, const char* server, const char* databasePath,
                                   const char* resourceName, const char* path);
RTStatus ExportImageResourceToTarget(LSXLsiSession* session, const char* server, const char* databasePath,
                                     const char* resourceName, const PictureFileTarget& target);
// The named image resource's picture as base64 text behind the prefix (shorter than 512 characters), in
// a zero-filled session pool block; *length (may be null) receives the length of the base64 text alone.
// Null when the resource, its picture or memory is missing, or the prefix is too long.
constexpr size_t kBase64PrefixMax = 512;
char* GetImageResourceBase64(LSXLsiSession* session, plat::DbHandle database, const char* resourceName,
                             uint32_t* length, const char* prefix, int lfLineEnds, int lineBreaks);
// A new image resource of that name from the graphic at the node (graphic, image header, segments),
// its records in "$ImageData" items of at most 49,022 bytes. An existing resource of the name stays
// (result 0) unless replace is set. 1028 for a node that does not start a picture.
RTStatus CreateImageResourceNote(const char* resourceName, const CDRecordNode* graphic, plat::DbHandle database,
                                 bool replace);
// Writes the bytes to the file (created or truncated). 1028 when it cannot be opened, the host's
// file status when the bytes cannot all be written.
RTStatus WriteBytesToFile(const char* path, const void* bytes, uint16_t length);

// ---------------------------------------------------------------------------------------------
// Graphics stored as file objects.

// The stream reading state of one restore (zeroed at the start, then HeaderPending set). The bytes
// of a record that a piece of the stream cut off are carried until the pieces that follow complete
// it, however many that takes.
struct StoredGraphicReader_Info {
  uint8_t* Carry;              // heap buffer: bytes received and not yet taken
  uint32_t CarryStart;         // first byte not yet taken
  uint32_t CarryLength;        // end of the bytes received
  uint32_t CarryCapacity;
  int HeaderPending;
  uint16_t SegmentCount;       // N
  uint16_t SegmentIndex;
  uint32_t SegmentRemaining;   // bytes of the current segment not yet taken
  uint16_t* SegmentLengths;    // heap array of N lengths
  int Finished;                // the last segment was taken whole
  OutputStream_Info* Writer;
  std::string* Collected;      // when set, the records (padded, as stored) go here, not to Writer
};

constexpr uint16_t kStoredGraphicMaxSegments = 1000;
constexpr uint32_t kStoredSegmentLimit = 63358;
constexpr uint16_t kStoredGraphicHostType = 0x0800;

// Moves the records from first to last (inclusive) into a database object attached to the note as
// "Graphic" (or "Graphic0" .. "Graphic999"), and writes the BEGIN and graphic records of the run, a
// storage link, the run's bitmap header (or a replacement) and its END in their place. 263 for a
// missing argument; 1028 when every name is taken; a failing host status otherwise.
RTStatus StoreGraphicAsAttachment(AlterContext_Info* context, const CDRecordNode* first, const CDRecordNode* last);
// Brings a stored graphic back inline and deletes its attachment: 0, 1028 when the note has no
// attachment of that name, 257 for a damaged object, or a failing host status.
RTStatus RestoreGraphicFromAttachment(AlterContext_Info* context, const char* attachmentName);
// The same for one graphic of a walk over many, which leaves a graphic it cannot bring back as it
// stands: the object is read whole before any record of it is written. *restored says whether it was
// brought back (no attachment of that name, a damaged object, an object that cannot be read, one
// holding records of tables, layouts or hotspots that the appender could refuse: not, and 0). A
// failing write of its records or deletion of its attachment is returned.
RTStatus RestoreGraphicWhereItCan(AlterContext_Info* context, const char* attachmentName, bool* restored);
// The stream routine of the restore: one piece of the object, in order.
plat::Status ReadStoredGraphicChunk(const uint8_t* piece, uint32_t length, void* state);
// Takes the record at *position (of which *remaining bytes are at hand) to the output and steps over
// it. 257 when the record is incomplete, has a length below its header, or passes its segment.
RTStatus TakeStoredGraphicRecord(StoredGraphicReader_Info* state, const uint8_t** position, uint32_t* remaining);
// Width and height of the picture at or after the node; a 0 given is first made 100. 1028 without places.
RTStatus GetGraphicSize(const CDRecordNode* first, uint16_t* width, uint16_t* height);

// ---------------------------------------------------------------------------------------------
// Pictures kept once in an attachment of the note: the picture's file (GIF or JPEG bytes as they came)
// is one attachment, and every graphic that shows it names that attachment by a storage link of type
// 1, so that a picture the text shows a thousand times is stored once. The rich text holds the
// graphic, the link and a bitmap header that carries the picture's size (as the stored graphics of
// the section above keep theirs); the HTML writer and the MIME builder read the attachment.

// The graphic record (floated as EmbedImageData floats it), a storage link naming the attachment and a
// bitmap header with the size the picture is shown at: width / height, or 0 for the picture's own,
// measured from its bytes. 263 for fewer than 10 bytes, 257 for a JPEG without a frame header,
// kRTBadArgument for an empty name or one longer than a link record holds.
RTStatus EmbedStoredPicture(const uint8_t* data, uint32_t length, uint16_t imageType, std::string_view attachmentName,
                            AlterContext_Info* context, uint16_t width, uint16_t height, const char* alignment);
// The attachment a graphic's storage link of type 1 names (the link among the records behind the
// graphic, up to its END, the next text or the next graphic); empty when it has none.
std::string StoredPictureName(const CDRecordNode* graphic);
// The name a storage link record of type 1 gives; empty for another record or type.
std::string StorageLinkAttachmentName(const CDRecordNode* link);
// The note's attachment of that name as a picture, found through the conversion's index of the
// note's attachments: *kind 1 (GIF) or 2 (JPEG) when its bytes begin as such a picture does and
// EmbedImageData would take them. bytes (may be null) receives them. 546 when the note holds no such
// attachment, kRTBadArgument (kind 0) when it holds no GIF or JPEG picture, or the status of a failing
// walk or read.
RTStatus ReadStoredPicture(AttachmentIndex* attachments, plat::NoteHandle note, const std::string& name,
                           std::string* bytes, uint16_t* kind);
// The attachments the graphics of the note's rich-text item of that name name by storage links of
// type 1 (every instance), each once without regard to case, in record order.
std::vector<std::string> StoredPictureNames(plat::NoteHandle note, const char* itemName);
// Whether an attachment's first bytes are those of a GIF or JPEG file (not a stored graphic object,
// whose first word counts its segments).
bool BeginsAsPictureFile(const uint8_t* bytes, size_t length);

// ---------------------------------------------------------------------------------------------
// Captioned file-type icons (exported; calls must not overlap within a process).

// Two sets of built-in icons, each "EXT,base64-GIF", ended by a null slot: slots 0-26 small, 27-55 large.
constexpr size_t kFileIconSlots = 56;
constexpr size_t kFileIconLargeSet = 27;
extern const char* const FileIconTable[kFileIconSlots];

// AnnotateGif: the icon for the caption's extension with the caption drawn beside it (small set) or
// below it (large set), written as the path with "_" before the extension of its file name; outPath
// (at least the path's length + 2) receives that name. -1 for a path absent or of 256 characters or
// more, an absent or empty caption, or no outPath; 0 when written; else the library's error number.
//
// AnnotateGifToBuffer: the same into out (64,000 bytes; *outLength, when given non-zero on entry, is
// the buffer's capacity instead), with an inline icon ("NAME,base64"; custom data only when it is a
// GIF, PNG or JPEG), an extension (".ext") or the caption's, a font size in points and a background
// colour text. *outLength receives the GIF's length, 0 when it was not delivered.
constexpr uint32_t kAnnotateBufferSize = 64000;
// Loads and sets MagickCore up, once per process, before its first use (the icons, bitmap pictures);
// it is never torn down, since a teardown while another caller draws would pull the library's state
// from under it. Its entry points, or null when the library cannot be loaded.
const plat::MagickApi* EnsureMagickCore();
extern "C" {
TAVLO_EXPORT int AnnotateGif(const char* path, const char* caption, char* outPath, int large);
TAVLO_EXPORT int AnnotateGifToBuffer(const char* inlineImage, const char* caption, unsigned char* out,
                                     unsigned int* outLength, int large, int fontSize, const char* extension,
                                     const char* background);
}

// ---------------------------------------------------------------------------------------------
// Zip archives held in memory (minizip over memory file functions).

struct ZipEntry_Info {
  LSXLsiSession* Session;
  char* Name;             // pool copy
  uint32_t DataSize;
  uint32_t DataCapacity;
  uint16_t Sequence;      // 1, 2, ... in an archive's list; 0 in a listed directory
  uint16_t Flags;         // kZipEntry...
  uint8_t* TextCursor;
  uint8_t* Data;          // pool block
  ZipEntry_Info* Next;
  ZipEntry_Info* Previous;
};
constexpr uint16_t kZipEntryListed = 0x1;
constexpr uint16_t kZipEntryHasData = 0x2;
constexpr uint16_t kZipEntryRegistered = 0x8;

struct ZipArchive {
  LSXLsiSession* Session;
  uint8_t* Buffer;        // pool block of Capacity bytes, Size of them archive data
  uint8_t* Cursor;
  void* Writer;           // minizip zipFile while writing
  void* Reader;           // minizip unzFile while reading
  uint32_t Size;
  uint32_t Capacity;
  int Error;
  plat::TimeDate Created;
  plat::TimeDate Modified;
  ZipEntry_Info* Entries;
  uint64_t BytesRead;     // entry data read from the archive so far (kZipReadBudget)
};

constexpr uint32_t kZipInitialCapacity = 16384;
constexpr uint32_t kZipCopyPiece = 8192;
// Results of the minizip calls are passed on; these are the wrapper's own.
constexpr int kZipInternalError = -104;  // a missing name or data, memory, an entry that cannot be opened
constexpr int kZipFailed = -1;
// An entry whose data would pass what the reader holds: more than it claims, more than the archive's
// budget for all its entries read (kZipReadBudget), or more than kZipMaxRatio times its compressed size
// (beyond kZipRatioFloor bytes, which any entry may have).
constexpr int kZipTooLarge = -105;
constexpr uint64_t kZipReadBudget = uint64_t{256} << 20;
constexpr uint64_t kZipMaxRatio = 100;
constexpr uint64_t kZipRatioFloor = uint64_t{1} << 20;

void FillMemoryFileFunctions(zlib_filefunc_def_s* functions);
// Growing the buffer by extra bytes keeps the data and the cursor's position. False when it cannot.
bool GrowMemoryBuffer(ZipArchive* archive, uint32_t extra);

// Writing. mode 2 adds to the archive in the buffer, any other value starts a new one.
int CreateZipInMemory(ZipArchive* archive, int mode);
int AddZipEntry(ZipArchive* archive, const char* name, const void* data, uint32_t length, bool open, bool close,
                bool stored);
int RegisterZipEntry(ZipArchive* archive, const char* name, const void* data, uint32_t length);
int CloseZipWriter(ZipArchive* archive);
RTStatus SaveZipToFile(ZipArchive* archive, const char* path);

// Reading.
RTStatus LoadZipFromMemory(ZipArchive* archive, const void* bytes, uint32_t length);
RTStatus LoadZipFromFile(ZipArchive* archive, const char* path);
RTStatus LoadZipFromAttachment(ZipArchive* archive, plat::NoteHandle note, const char* attachmentName);
int OpenZipReader(ZipArchive* archive);
// A new list (heap records, not attached to the archive; FreeZipEntryList) of the directory's entries.
ZipEntry_Info* ListZipEntries(ZipArchive* archive);
int ReadZipEntry(ZipArchive* archive, ZipEntry_Info* entry, bool overwrite, const char* password);
int LocateAndReadZipEntry(ZipArchive* archive, ZipEntry_Info* entry, bool overwrite);
// Ends the current entry and closes the reader.
int CloseZipReader(ZipArchive* archive);
// Copies the source's entries around "content.xml" into the target's writer: mode 0 the ones after it,
// any other mode the ones before it. -104 when the copy buffer cannot be had.
int CopyZipEntries(ZipArchive* source, ZipArchive* target, int mode);
// Writes the archive's entry list below the folder (which ends in '/'). 2 when an entry is not in the
// archive, 1 when a file cannot be written or a name would leave the folder, else 0.
int ExtractZipToFolder(ZipArchive* archive, bool overwrite, const char* folder);

// Entries.
void InitZipEntry(ZipEntry_Info* entry, LSXLsiSession* session, const char* name);
void SetZipEntryData(ZipEntry_Info* entry, const void* bytes, uint32_t length);
uint8_t* GetZipEntryData(const ZipEntry_Info* entry);
int ReadZipEntryData(ZipEntry_Info* entry, void* reader);
void ClearZipEntryData(ZipEntry_Info* entry);
bool GrowZipEntryData(ZipEntry_Info* entry, uint32_t extra);
// Releases a list of entries and their data.
void FreeZipEntryList(ZipEntry_Info* first);
// Releases the archive's buffer, reader, writer and entry list.
void ReleaseZipArchive(ZipArchive* archive);

// Files and times.
RTStatus TimeToTIMEDATE(time_t time, plat::TimeDate* out);
RTStatus SetFileTimeFromDos(const char* path, uint32_t dosDateTime);
int MakeDirectory(const char* path);
