// Collapsible sections: the head of a section (paragraph, hotspot, title bar) written through the
// walk context's record appender; the caller writes the body and closes it with EmitHotspotEnd.
#pragma once

#include "store/hostapi.h"

struct AlterContext_Info;

// Appends the head of a collapsible section titled with the context's text1 (null: no title), styled
// by the session state's OptionsText ("BorderStyle=", "Expanded=", "ExpandReading=", ...; null: no
// options). "BorderStyle='PostReply'" writes a left-shifted paragraph definition of its own and the
// reply tab. 0 on success; kRTNoMemory for a title too long for the bar record; else the first
// failing append's status.
RTStatus EmitCollapsibleSection(AlterContext_Info* context);
