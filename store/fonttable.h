// The item's view of its note's font table ("$Fonts"): the face table of the item state, faces added
// by name, and merging another note's table with a face-id remap for the rich-text copy.
//
// These act on one item and its open note; they are free functions taking the item so that the item's
// own header stays independent of the font-table code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"
#include "store/signatures.h"

class TavloRTItem;
struct RTItemState;

constexpr size_t kFontTableFixedSize = 6;        // signature, record length, face count
constexpr size_t kFaceSize = 34;                 // face id, family, 32-byte name
constexpr size_t kFaceNameSize = 32;             // name field with its NUL
constexpr size_t kFaceNameMax = 31;              // characters this system writes and compares
constexpr uint16_t kBuiltInFaceCount = 8;        // built-in faces at the head of the face table
constexpr size_t kMaxFontRemap = 255;            // faces of a source table a merge takes
constexpr uint8_t kFirstAddedFaceID = 5;         // ids below are the standard faces
constexpr const char* kFontsItemName = "$Fonts";

// Writes the eight built-in faces at the head of the face table and sets FaceCount to 8.
void WriteBuiltInFaces(RTItemState* state);

// Loads "$Fonts" of the item's note into the face table. 0 when loaded or absent (only the built-ins
// stay), 257 when the item is not composite, any other look-up failure unchanged.
RTStatus InitialFontTable(TavloRTItem* item);

// Puts the faces of a font-table record behind the built-ins. A null record leaves only the built-ins.
// The record is read only within its length; faces beyond it or beyond the face table are dropped.
RTStatus RecordFontFaces(TavloRTItem* item, const uint8_t* record, size_t length);

// Copies the name of the first face with this id (NUL-terminated, at most capacity bytes) and returns 1;
// 0 when no face has it, the buffer untouched.
uint16_t FindFaceByID(TavloRTItem* item, uint8_t faceID, char* name, size_t capacity);

// The face id of a face name, adding the face to "$Fonts" when it is missing; 0 on every failure and
// for an absent or empty name. The generic family names give their fixed ids.
uint8_t AddToFontTable(TavloRTItem* item, const char* name, uint8_t family);

// AddToFontTable(name, 0) on a connected item, else 0.
uint8_t DefineFont(TavloRTItem* item, const char* name);

// Merges the font table of another note into the item's note and fills the session's face-id remap.
RTStatus MergeFontTables(TavloRTItem* item, uint32_t sourceNote);

// The same with a font-table record held in memory; `unused` is ignored.
RTStatus MergeWithCDFONTTABLE(TavloRTItem* item, const uint8_t* record, uint16_t unused, uint32_t length);

// Kept for callers of the old interface: does nothing.
RTStatus MapFontTable(TavloRTItem* item, const char* text, uint16_t value, uint32_t value2, void* pointer);
