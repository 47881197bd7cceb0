// Copying the rich text of one item into an item of another (or the same) note.
#pragma once

#include "store/hostapi.h"

class TavloRTItem;
class TavloRTChunk;
struct AlterContext_Info;

// Copies every instance of the source item into the target item, with the fix-ups a copy needs.
// sameNote: both items are in the same note of the same database; spare is always 0.
// Returns kRTNotAvailable until the copier is built.
RTStatus CopyRichTextItem(TavloRTItem* source, TavloRTItem* target, int sameNote, int spare);

// Appends rich text of another source through the context's record appender (the other chunk,
// another item, a form, page or subform body, a record range of the chunk's own item, or, while a
// picture is copied inline, an image resource with the context's CopyProperties), merging fonts and
// fixing paragraph ids. It moves the context's recordCounter and currentNode, which the caller puts
// back. Returns kRTNotAvailable, writing nothing, until the copier is built.
RTStatus AppendRichTextSource(TavloRTChunk* chunk, AlterContext_Info* context, uint16_t mode);

// Copies the records of a .CD file through the context's record appender, with font and
// paragraph-id fix-ups. Returns kRTNotAvailable, writing nothing, until the copier is built.
RTStatus CopyCompositeBuffer(const char* path, AlterContext_Info* context);
