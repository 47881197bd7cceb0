// What the Append methods of a chunk write where the walk leaves its target, so that the new content
// follows the target: text, line breaks and tabs, page breaks and paragraphs, anchors, links, tables,
// layers, pictures, hotspots, fields, file attachments, collapsible sections and rich text of other
// sources, and the records that the target-property and HTML-value setters add to a target that
// lacks them. Every record goes through the walk's record writer, by the appender or the element
// builders; each insertion stops at its first failing write and returns that status.
#pragma once

#include <cstdint>

#include "store/hostapi.h"

struct AlterContext_Info;

// The end work of an append or insertion code, with the record at which the walk leaves the target
// (its signature). 0; the first failing write's status; 1028 for arguments that cannot be written
// (a text shorter than its stated length, an anchor name or attribute text that does not fit its
// record); 260 when no free attachment name is left. *handled is false for a code that has no end
// work here.
RTStatus AppendAtTargetEnd(uint16_t signature, AlterContext_Info* context, bool* handled);

// The start work of the collapsible-section code (2404): an empty text run in the item's template
// font unless a text run follows, then the section's head; the target becomes its body.
RTStatus StartCollapsibleSection(AlterContext_Info* context);

// The start work of the HTML value setter (2422) on a table: a BEGIN bracket for the pre-table record
// when the target starts at it.
RTStatus StartHTMLValueBracket(uint16_t signature, AlterContext_Info* context);

// Most characters AppendNewLines and AppendTabs write in one text run; a larger count is written in
// several runs.
constexpr uint16_t kInsertedCharsPerRun = 32;
