// Form fields: the field record and its companions, kept in the five event blocks of the chunk state
// while a field is made (BuildFieldRecords fills them from texts), and written into the rich text
// with what the note needs besides (EmitField).
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/hostapi.h"

class TavloRTChunk;
class TavloRTItem;
struct AlterContext_Info;

// The chunk-state event blocks that hold a field's records.
constexpr int kFieldBlockField = 0;          // the field record (0xFF8A)
constexpr int kFieldBlockExtended = 1;       // its extension (0xFFB0)
constexpr int kFieldBlockExtended2 = 2;      // its second extension (0xFFFE)
constexpr int kFieldBlockControl = 3;        // the embedded control (0xFFF7)
constexpr int kFieldBlockHTML = 4;           // its HTML attributes (0xFF7A)

// Longest field name kept.
constexpr size_t kMaxFieldName = 63;

// Writes the field held in the chunk state's blocks at the walk's insertion point, with a name
// unique in the note (a field named like an item of the note gets a number: Total1, Amount2_1),
// "$Fields", a placeholder item, the LotusScript Entering and Exiting events of the chunk's event
// strings as the "$$<name>" item and its JavaScript events as event records.
//   name: the field's name, or null for the name in the field record.
//   properties: null leaves the field's font; non-null gives it the item's text font, changed by
//     the context's text2 (a font text) when properties is not empty.
//   bracket: non-zero wraps the field in BEGIN and END.
//   typeText: "Add", "Modify" (the name and "$Fields" are left alone) or "Copy".
// 0 on success; kRTBadArgument without a field record; 260 when the name and all its numbered forms
// up to 9999 are in use; kRTNoMemory when the script text does not fit; else the first failing
// append's or item call's status.
RTStatus EmitField(const char* name, const char* properties, int bracket, const char* typeText,
                   AlterContext_Info* context);

// What BuildFieldRecords reads: texts (null or empty: none) and the formulas with their lengths
// (0: to the terminating zero).
struct FieldDefinition_Info {
  const char* Name;
  const char* TypeText;         // "Text", "Number", "Date/Time", "Keyword", "Names", "Rich", ...
  const char* KindText;         // "Editable", "Computed", "Computed when composed", ...
  const char* DefaultFormula;
  uint16_t DefaultFormulaLength;
  const char* TranslationFormula;
  uint16_t TranslationFormulaLength;
  const char* ValidationFormula;
  uint16_t ValidationFormulaLength;
  const char* FontText;
  const char* Choices;          // keyword choices: comma-separated, or a formula
  uint16_t ChoicesLength;
  const char* Description;
  const char* Properties;       // the field property string ("Multiple=", "Width=", "NumberFormat=", ...)
  bool Layout;                  // read the type and embedded-control keys
};

// Fills the five field blocks of the chunk's state (which must exist) from the definition: with
// create set, a new field (record heads set up); else the records already in the blocks change.
// 0; kRTBadArgument for missing blocks or a name that would not fit; the status of a formula that
// does not compile (the blocks stay as far as they were filled).
RTStatus BuildFieldRecords(bool create, TavloRTItem* item, const FieldDefinition_Info& definition, TavloRTChunk* chunk);

// The insert-field action's form: makes the chunk state's field blocks when they are missing and
// fills them as a new field from the property string `properties` ("Name=", "Type=", "Kind=",
// "Default=", "Translation=", "Validation=", "Choices=", "Description=" and the field keys of
// BuildFieldRecords) with the font text `fontText` (may be null); EmitField(null, properties, 1,
// "Add", context) then writes it. 0, or the failing status.
RTStatus BuildFieldFromProperties(const char* properties, const char* fontText, AlterContext_Info* context);
