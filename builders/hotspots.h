// Hotspots, buttons, popups, embedded controls and the areas of image maps: the active elements of
// rich text, written through the walk context's record appender (builders/builders.h's rules hold:
// the first refused append ends the builder with its status, records already written stay).
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

class LSXLsiSession;
struct AlterContext_Info;

// Hotspot kinds (the type word of the hotspot records).
constexpr uint16_t kHotspotKindPopup = 1;        // also computed text
constexpr uint16_t kHotspotKindAction = 2;
constexpr uint16_t kHotspotKindButton = 3;
constexpr uint16_t kHotspotKindSubform = 14;
constexpr uint16_t kHotspotKindEmbeddedView = 19;
constexpr uint16_t kHotspotKindMouseOver = 22;
constexpr uint16_t kHotspotKindFileUpload = 24;
constexpr uint16_t kHotspotKindEmbeddedEditor = 34;

// Run flags of a hotspot: what its code is.
constexpr uint32_t kHotspotRunFormula = 0x10;
constexpr uint32_t kHotspotRunLotusScript = 0x100;
constexpr uint32_t kHotspotRunComputedText = 0x40000;  // with 0x10: computed text, no visible text
constexpr uint32_t kHotspotRunJavaScript = 0x200000;

// The head in front of a hotspot's code in the session's TextBuffer: EmitHotspot finds the code at
// this offset and writes the record head before it in place.
constexpr size_t kHotspotCodeOffset = 12;

// The largest coordinate block of an area: a point count and 100 points.
constexpr size_t kImageMapCoordinatesMax = 2 + 8 * 100;

// Appends a hotspot of the given kind (kHotspotKind...) with its run flags (kHotspotRun...): its
// bracket, its begin record holding the code, then the visible text, the button, the embedded view or
// editor, and its end. The code is in the session's TextBuffer from byte 12 (kHotspotCodeOffset),
// TextLength bytes long; image-map code is not read here.
//   kind, runFlags: as above; an unknown kind writes only the bracket that "Target=" or
//     "HotspotHTML" asks for, else nothing.
//   text, textLength: the visible text, the button label or the embedded editor's name (may be null).
//   properties: the hotspot's property string ("Sign=", "ButtonWidth=", "TextFont=", "Width=",
//     "Height=", "Target=", "HotspotHTML...", "CommonJavaScript=", "UNID=", "VIEWID=", "REPID=", ...;
//     may be null).
//   codeLength: not read (the length is TextLength).
// 0 on success; kRTNoMemory when 12 bytes, the code and its signature do not fit TextBuffer or a
// record block cannot be had; else the first failing append's status. Button and embedded-control
// sizes out of range are clamped with a host message.
RTStatus EmitHotspot(uint16_t kind, uint32_t runFlags, const char* text, uint16_t textLength, const char* properties,
                     uint16_t codeLength, AlterContext_Info* context);

// Appends one area of an image map at the walk's current node (context->currentNode): in front of
// the END of a map the walk stands on, else into the map that follows the node (re-emitted with the
// region id of the new shape raised), else in a new map. The shape text names the shape ("default",
// "rect", "circle", "poly") and its coordinates (see ParseImageMapShape); the property string gives
// "TabIndex=", "CommonJavaScript=" and the "HotspotHTML..." keys. The session state's HotspotFlags
// say what the code in TextBuffer (from byte 0, TextLength bytes) is: 1 a formula, 3 LotusScript,
// 4 JavaScript; each is written as the area's click event with that action type.
//   kind, runFlags, areaKind: not read.
// 0 on success, else the first failing append's status.
RTStatus EmitImageMapHotspot(uint16_t kind, uint32_t runFlags, const char* shape, const char* properties,
                             uint16_t areaKind, AlterContext_Info* context);

// Writes the coordinates of the area the shape text describes into buffer (capacity bytes; at least
// kImageMapCoordinatesMax is always enough): for "poly" the point count and the points ("NumPoints=",
// "x1=", "y1=", ...), else a rectangle ("left=", "top=", "width=" or "right=", "height=" or
// "bottom="; 0, 0, 20, 20 by default). The number of bytes written: 0 for a polygon without a point
// count of 1 to 100 and for a buffer too small.
uint16_t ParseImageMapShape(LSXLsiSession* session, const char* shape, uint8_t* buffer, size_t capacity);
