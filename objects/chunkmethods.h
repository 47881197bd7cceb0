// What the chunk methods share with the builders they feed (the methods themselves are members of
// TavloRTChunk, store/rtchunk.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "builders/builders.h"
#include "store/hostapi.h"
#include "store/rtchunk.h"

class LSXLsiSession;
class TavloRTItem;


// Column layout of AppendTable: only the first columns carry their own property strings.
constexpr size_t kTableSpecColumns = 20;
// Room a column's property string copy keeps for the width attribute that AppendTable adds to it.
constexpr size_t kColumnSpecExtra = 61;
// The column layout that AppendTable hands to the table builder, in the session state: TableFitsWindow,
// TableBaseWidth (the item's default table width), even ColumnWidths, and for each of the first 20
// columns a pool copy of its property string in CellProperties whose "Width=" (inches, "px" or "%";
// negative for a fixed width, which ColumnWidths2 marks) sets the column's width. 0; kRTBadArgument
// for a missing session or item or 0 or more than 64 columns; kRTNoMemory, with nothing left
// allocated, when a copy cannot be had.
RTStatus PrepareTableLayout(LSXLsiSession* session, const TavloRTItem* item, uint16_t columns, uint16_t fitToWindow,
                            const char* options, const char* const* columnSpecs, uint16_t specCount);
// Releases the property-string copies PrepareTableLayout made for that many columns.
void ReleaseTableLayout(LSXLsiSession* session, uint16_t columns);

// Cell texts AppendRow takes.
constexpr size_t kRowCellTexts = 20;

// Attachment names AppendGraphic tries when the file's own name is taken: "Att0" .. "Att999" with
// the file's extension.
constexpr int kGraphicAttachNameTries = 1000;

