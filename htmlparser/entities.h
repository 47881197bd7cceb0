// The HTML character entities: names to character codes for the lexer, and the LMBCS form of each
// character so that the HTML writer can name an LMBCS character of rich text as an entity.
//
// The set is HTML 4.01's (Latin-1, symbol and special sets, in that order) with two changes of ours:
// "nbsp" decodes to an ordinary blank (32), and each row carries the character's LMBCS form.
//
// Names are looked up through a hash table that the parser's start-up builds (InitEntityTable) and its
// shutdown frees (FreeEntityTable); the look-ups by code and by LMBCS character read the constant rows
// and work without it. All of it is process-wide and used by one parse at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "store/hostapi.h"

// One row of the built-in table.
struct EntityDef_Info {
  const char* name;   // entity name, case-sensitive
  uint32_t code;      // Unicode code point (32 for "nbsp")
  const char* lmbcs;  // LMBCS form of the character, zero-terminated; nullptr for none
};

constexpr size_t kEntityDefCount = 252;
constexpr uint32_t kEntityBucketCount = 797;

// The 252 rows in table order, followed by the all-none row that ends them.
extern const EntityDef_Info EntityDefTable[kEntityDefCount + 1];
// The 252 rows without the end row.
std::span<const EntityDef_Info> EntityDefs();

// One entry of the name hash table: owns its copy of the name.
struct EntityEntry_Info {
  EntityEntry_Info* next;
  char* name;
  uint32_t code;
};

// Empties the table and installs the 252 rows in order. Safe to call again: the entries of an earlier
// build are freed first. kRTNoMemory when an entry cannot be allocated; the table is then left empty,
// so that a half-built table never answers some names and not others.
RTStatus InitEntityTable();
// Gives an existing entry of that name the code, or puts a new entry (with a copy of the name) in
// front of its bucket. nullptr when memory fails or the name holds a NUL byte.
const EntityEntry_Info* InstallEntityDef(std::string_view name, uint32_t code);
// Frees every entry and its name; the table is empty afterwards.
void FreeEntityTable();
// The bucket of a name: h = 31 h + b over its bytes, bytes taken as signed, 32-bit wrap-around,
// modulo kEntityBucketCount.
uint32_t HashEntityName(std::string_view name);
// First entry of a bucket (nullptr when empty or index out of range); follow `next` for the rest.
const EntityEntry_Info* EntityBucketHead(uint32_t index);
// The entry of that exact name (case-sensitive), or nullptr.
const EntityEntry_Info* FindEntityDef(std::string_view name);

// The character code of a reference that begins with "&": "&#x" and hexadecimal digits (small "x"
// only), "&#" and decimal digits, or "&" and an entity name (one ';' after the name is allowed).
// Digits are read as far as they go; anything after them is ignored. 0 for an unknown name and for no
// digits; U+FFFD for a number that names no character: 0, a surrogate (U+D800 to U+DFFF) or a number
// above the Unicode range (U+10FFFF).
uint32_t DecodeEntityReference(std::string_view reference);

// The name of the first row with that code, or nullptr (32 gives "nbsp", 160 none).
const char* GetEntityNameForCode(uint32_t code);

// The name of the entity whose character is the LMBCS character ch of `length` bytes, or nullptr.
// A row's own LMBCS bytes match first; otherwise the character is decoded and compared with each
// row's code, so that any group form of a character (the euro as 14 20 AC or 03 80) finds its row.
// Last, a single byte equal to the second byte of a group-1 form (01 xx) names that row.
// charsetInfo is the session's LMBCS character-set information; this platform needs none.
const char* FindEntityForLMBCSChar(const void* charsetInfo, const char* ch, uint16_t length);
