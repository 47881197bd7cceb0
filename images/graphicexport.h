// Graphic export and image resources: pictures of the rich text and of a database's image
// resources, delivered as files or as base64 text.
#pragma once

#include <cstdint>

class LSXLsiSession;

// The picture of the image resource of that name in the database as base64 text behind the prefix
// (shorter than 512 characters; may be null), as a session pool block the caller frees with
// FreePoolMemory. *lengthOut (may be null) receives the length of the base64 text alone. The two
// switches choose LF line ends and line breaks. Null when there is no such resource or the text cannot
// be made; null, with *lengthOut 0, for every resource until image-resource export is built.
char* GetImageResourceBase64(LSXLsiSession* session, uint32_t database, const char* name, uint32_t* lengthOut,
                             const char* prefix, int lfLineEnds, int lineBreaks);
