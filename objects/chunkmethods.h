// What the chunk methods share with the builders they feed (the methods themselves are members of
// TavloRTChunk, store/rtchunk.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Fit-to-window flag of the table being appended: set by AppendTable (and by the HTML import's
// table writer), read by the table builder, which then gives cells proportional widths.
extern uint32_t TableFitsWindow;

// Column layout of AppendTable: only the first columns carry their own property strings.
constexpr size_t kTableSpecColumns = 20;
// Room a column's property string copy keeps for the width attribute that AppendTable adds to it.
constexpr size_t kColumnSpecExtra = 61;
// Cell texts AppendRow takes.
constexpr size_t kRowCellTexts = 20;

// Attachment names AppendGraphic tries when the file's own name is taken: "Att0" .. "Att999" with
// the file's extension.
constexpr int kGraphicAttachNameTries = 1000;

// Statuses and error numbers of the chunk methods.
constexpr uint16_t kChunkErrorArgument = 20017;    // a refused argument or definition; a formula that does not compile
constexpr uint16_t kChunkErrorNotesCall = 20014;   // a Notes call failed
constexpr uint16_t kChunkErrorRowTarget = 20016;   // AppendRow needs a Table or Row chunk
constexpr uint16_t kChunkErrorSortTarget = 20023;  // SortByRow needs a Table chunk
