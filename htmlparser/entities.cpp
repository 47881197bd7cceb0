#include "htmlparser/entities.h"

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/lmbcs.h"
#include "platform/memory.h"

// LMBCS forms: the Latin-1 rows and "fnof" are single bytes of code page 850 (group 1 needs no group
// byte); the others carry a group byte, and characters no group holds use the Unicode group
// (0x14 and the code, high byte first). "nbsp", "quot", "amp", "lt" and "gt" have none: the writer
// handles those characters itself.
const EntityDef_Info EntityDefTable[kEntityDefCount + 1] = {
    // Latin-1 set
    {"nbsp", 0x0020, nullptr},
    {"iexcl", 0x00A1, "\xAD"},
    {"cent", 0x00A2, "\xBD"},
    {"pound", 0x00A3, "\x9C"},
    {"curren", 0x00A4, "\xCF"},
    {"yen", 0x00A5, "\xBE"},
    {"brvbar", 0x00A6, "\xDD"},
    {"sect", 0x00A7, "\xF5"},
    {"uml", 0x00A8, "\xF9"},
    {"copy", 0x00A9, "\xB8"},
    {"ordf", 0x00AA, "\xA6"},
    {"laquo", 0x00AB, "\xAE"},
    {"not", 0x00AC, "\xAA"},
    {"shy", 0x00AD, "\xF0"},
    {"reg", 0x00AE, "\xA9"},
    {"macr", 0x00AF, "\xEE"},
    {"deg", 0x00B0, "\xF8"},
    {"plusmn", 0x00B1, "\xF1"},
    {"sup2", 0x00B2, "\xFD"},
    {"sup3", 0x00B3, "\xFC"},
    {"acute", 0x00B4, "\xEF"},
    {"micro", 0x00B5, "\xE6"},
    {"para", 0x00B6, "\xF4"},
    {"middot", 0x00B7, "\xFA"},
    {"cedil", 0x00B8, "\xF7"},
    {"sup1", 0x00B9, "\xFB"},
    {"ordm", 0x00BA, "\xA7"},
    {"raquo", 0x00BB, "\xAF"},
    {"frac14", 0x00BC, "\xAC"},
    {"frac12", 0x00BD, "\xAB"},
    {"frac34", 0x00BE, "\xF3"},
    {"iquest", 0x00BF, "\xA8"},
    {"Agrave", 0x00C0, "\xB7"},
    {"Aacute", 0x00C1, "\xB5"},
    {"Acirc", 0x00C2, "\xB6"},
    {"Atilde", 0x00C3, "\xC7"},
    {"Auml", 0x00C4, "\x8E"},
    {"Aring", 0x00C5, "\x8F"},
    {"AElig", 0x00C6, "\x92"},
    {"Ccedil", 0x00C7, "\x80"},
    {"Egrave", 0x00C8, "\xD4"},
    {"Eacute", 0x00C9, "\x90"},
    {"Ecirc", 0x00CA, "\xD2"},
    {"Euml", 0x00CB, "\xD3"},
    {"Igrave", 0x00CC, "\xDE"},
    {"Iacute", 0x00CD, "\xD6"},
    {"Icirc", 0x00CE, "\xD7"},
    {"Iuml", 0x00CF, "\xD8"},
    {"ETH", 0x00D0, "\xD1"},
    {"Ntilde", 0x00D1, "\xA5"},
    {"Ograve", 0x00D2, "\xE3"},
    {"Oacute", 0x00D3, "\xE0"},
    {"Ocirc", 0x00D4, "\xE2"},
    {"Otilde", 0x00D5, "\xE5"},
    {"Ouml", 0x00D6, "\x99"},
    {"times", 0x00D7, "\x9E"},
    {"Oslash", 0x00D8, "\x9D"},
    {"Ugrave", 0x00D9, "\xEB"},
    {"Uacute", 0x00DA, "\xE9"},
    {"Ucirc", 0x00DB, "\xEA"},
    {"Uuml", 0x00DC, "\x9A"},
    {"Yacute", 0x00DD, "\xED"},
    {"THORN", 0x00DE, "\xE8"},
    {"szlig", 0x00DF, "\xE1"},
    {"agrave", 0x00E0, "\x85"},
    {"aacute", 0x00E1, "\xA0"},
    {"acirc", 0x00E2, "\x83"},
    {"atilde", 0x00E3, "\xC6"},
    {"auml", 0x00E4, "\x84"},
    {"aring", 0x00E5, "\x86"},
    {"aelig", 0x00E6, "\x91"},
    {"ccedil", 0x00E7, "\x87"},
    {"egrave", 0x00E8, "\x8A"},
    {"eacute", 0x00E9, "\x82"},
    {"ecirc", 0x00EA, "\x88"},
    {"euml", 0x00EB, "\x89"},
    {"igrave", 0x00EC, "\x8D"},
    {"iacute", 0x00ED, "\xA1"},
    {"icirc", 0x00EE, "\x8C"},
    {"iuml", 0x00EF, "\x8B"},
    {"eth", 0x00F0, "\xD0"},
    {"ntilde", 0x00F1, "\xA4"},
    {"ograve", 0x00F2, "\x95"},
    {"oacute", 0x00F3, "\xA2"},
    {"ocirc", 0x00F4, "\x93"},
    {"otilde", 0x00F5, "\xE4"},
    {"ouml", 0x00F6, "\x94"},
    {"divide", 0x00F7, "\xF6"},
    {"oslash", 0x00F8, "\x9B"},
    {"ugrave", 0x00F9, "\x97"},
    {"uacute", 0x00FA, "\xA3"},
    {"ucirc", 0x00FB, "\x96"},
    {"uuml", 0x00FC, "\x81"},
    {"yacute", 0x00FD, "\xEC"},
    {"thorn", 0x00FE, "\xE7"},
    {"yuml", 0x00FF, "\x98"},
    // Symbol set
    {"fnof", 0x0192, "\x9F"},
    {"Alpha", 0x0391, "\x02\xA4"},
    {"Beta", 0x0392, "\x02\xA5"},
    {"Gamma", 0x0393, "\x02\xA6"},
    {"Delta", 0x0394, "\x02\xA7"},
    {"Epsilon", 0x0395, "\x02\xA8"},
    {"Zeta", 0x0396, "\x02\xA9"},
    {"Eta", 0x0397, "\x02\xAA"},
    {"Theta", 0x0398, "\x02\xAC"},
    {"Iota", 0x0399, "\x02\xAD"},
    {"Kappa", 0x039A, "\x02\xB5"},
    {"Lambda", 0x039B, "\x02\xB6"},
    {"Mu", 0x039C, "\x02\xB7"},
    {"Nu", 0x039D, "\x02\xB8"},
    {"Xi", 0x039E, "\x02\xBD"},
    {"Omicron", 0x039F, "\x02\xBE"},
    {"Pi", 0x03A0, "\x02\xC6"},
    {"Rho", 0x03A1, "\x02\xC7"},
    {"Sigma", 0x03A3, "\x02\xCF"},
    {"Tau", 0x03A4, "\x02\xD0"},
    {"Upsilon", 0x03A5, "\x02\xD1"},
    {"Phi", 0x03A6, "\x02\xD2"},
    {"Chi", 0x03A7, "\x02\xD3"},
    {"Psi", 0x03A8, "\x02\xD4"},
    {"Omega", 0x03A9, "\x02\xD5"},
    {"alpha", 0x03B1, "\x02\xD6"},
    {"beta", 0x03B2, "\x02\xD7"},
    {"gamma", 0x03B3, "\x02\xD8"},
    {"delta", 0x03B4, "\x02\xDD"},
    {"epsilon", 0x03B5, "\x02\xDE"},
    {"zeta", 0x03B6, "\x02\xE0"},
    {"eta", 0x03B7, "\x02\xE1"},
    {"theta", 0x03B8, "\x02\xE2"},
    {"iota", 0x03B9, "\x02\xE3"},
    {"kappa", 0x03BA, "\x02\xE4"},
    {"lambda", 0x03BB, "\x02\xE5"},
    {"mu", 0x03BC, "\x02\xE6"},
    {"nu", 0x03BD, "\x02\xE7"},
    {"xi", 0x03BE, "\x02\xE8"},
    {"omicron", 0x03BF, "\x02\xE9"},
    {"pi", 0x03C0, "\x02\xEA"},
    {"rho", 0x03C1, "\x02\xEB"},
    {"sigmaf", 0x03C2, "\x02\xED"},
    {"sigma", 0x03C3, "\x02\xEC"},
    {"tau", 0x03C4, "\x02\xEE"},
    {"upsilon", 0x03C5, "\x02\xF2"},
    {"phi", 0x03C6, "\x02\x6D"},
    {"chi", 0x03C7, "\x02\xF4"},
    {"psi", 0x03C8, "\x02\xF6"},
    {"omega", 0x03C9, "\x02\xFA"},
    {"thetasym", 0x03D1, "\x14\x03\xD1"},
    {"upsih", 0x03D2, "\x14\x03\xD2"},
    {"piv", 0x03D6, "\x14\x03\xD6"},
    {"bull", 0x2022, "\x01\x07"},
    {"hellip", 0x2026, "\x01\x28"},
    {"prime", 0x2032, "\x02\x69"},
    {"Prime", 0x2033, "\x02\x6A"},
    {"oline", 0x203E, "\x02\x09"},
    {"frasl", 0x2044, "\x02\x78"},
    {"weierp", 0x2118, "\x14\x21\x18"},
    {"image", 0x2111, "\x02\x52"},
    {"real", 0x211C, "\x02\x53"},
    {"trade", 0x2122, "\x01\x76"},
    {"alefsym", 0x2135, "\x02\x51"},
    {"larr", 0x2190, "\x01\x1B"},
    {"uarr", 0x2191, "\x01\x18"},
    {"rarr", 0x2192, "\x01\x1A"},
    {"darr", 0x2193, "\x01\x19"},
    {"harr", 0x2194, "\x01\x1D"},
    {"crarr", 0x21B5, "\x14\x21\xB5"},
    {"lArr", 0x21D0, "\x02\x1B"},
    {"uArr", 0x21D1, "\x02\x18"},
    {"rArr", 0x21D2, "\x02\x1A"},
    {"dArr", 0x21D3, "\x02\x19"},
    {"hArr", 0x21D4, "\x02\x1D"},
    {"forall", 0x2200, "\x02\x66"},
    {"part", 0x2202, "\x02\x50"},
    {"exist", 0x2203, "\x02\x67"},
    {"empty", 0x2205, "\x02\x7D"},
    {"nabla", 0x2207, "\x02\x41"},
    {"isin", 0x2208, "\x02\x5C"},
    {"notin", 0x2209, "\x02\x5D"},
    {"ni", 0x220B, "\x02\x5B"},
    {"prod", 0x220F, "\x11\xA2\xB3"},
    {"sum", 0x2211, "\x10\x87\x94"},
    {"minus", 0x2212, "\x14\x22\x12"},
    {"lowast", 0x2217, "\x14\x22\x17"},
    {"radic", 0x221A, "\x02\x7B"},
    {"prop", 0x221D, "\x02\x6C"},
    {"infin", 0x221E, "\x02\x6B"},
    {"ang", 0x2220, "\x02\x40"},
    {"and", 0x2227, "\x10\x81\xC8"},
    {"or", 0x2228, "\x10\x81\xC9"},
    {"cap", 0x2229, "\x02\x6F"},
    {"cup", 0x222A, "\x02\x6E"},
    {"int", 0x222B, "\x02\x65"},
    {"there4", 0x2234, "\x10\x81\x88"},
    {"sim", 0x223C, "\x11\xA1\xAD"},
    {"cong", 0x2245, "\x02\x71"},
    {"asymp", 0x2248, "\x02\x77\xC9"},
    {"ne", 0x2260, "\x02\x76"},
    {"equiv", 0x2261, "\x02\x70"},
    {"le", 0x2264, "\x02\x73"},
    {"ge", 0x2265, "\x02\x72"},
    {"sub", 0x2282, "\x02\x7E"},
    {"sup", 0x2283, "\x02\x7F"},
    {"nsub", 0x2284, "\x14\x22\x84"},
    {"sube", 0x2286, "\x02\x5E"},
    {"supe", 0x2287, "\x02\x5F"},
    {"oplus", 0x2295, "\x02\x61"},
    {"otimes", 0x2297, "\x02\x60"},
    {"perp", 0x22A5, "\x10\x81\xDB"},
    {"sdot", 0x22C5, "\x14\x22\xC5"},
    {"lceil", 0x2308, "\x14\x23\x08"},
    {"rceil", 0x2309, "\x14\x23\x09"},
    {"lfloor", 0x230A, "\x14\x23\x0A"},
    {"rfloor", 0x230B, "\x14\x23\x0B"},
    {"lang", 0x2329, "\x14\x23\x29"},
    {"rang", 0x232A, "\x14\x23\x2A"},
    {"loz", 0x25CA, "\x01\x4A"},
    {"spades", 0x2660, "\x01\x06"},
    {"clubs", 0x2663, "\x01\x05"},
    {"hearts", 0x2665, "\x01\x03"},
    {"diams", 0x2666, "\x01\x04"},
    // Special set
    {"quot", 0x0022, nullptr},
    {"amp", 0x0026, nullptr},
    {"lt", 0x003C, nullptr},
    {"gt", 0x003E, nullptr},
    {"OElig", 0x0152, "\x01\x40"},
    {"oelig", 0x0153, "\x01\x41"},
    {"Scaron", 0x0160, "\x06\xE6"},
    {"scaron", 0x0161, "\x06\xE7"},
    {"Yuml", 0x0178, "\x01\x42"},
    {"circ", 0x02C6, "\x03\x88"},
    {"tilde", 0x02DC, "\x03\x98"},
    {"ensp", 0x2002, "\x14\x20\x02"},
    {"emsp", 0x2003, "\x14\x20\x03"},
    {"thinsp", 0x2009, "\x14\x20\x09"},
    {"zwnj", 0x200C, "\x04\x9D"},
    {"zwj", 0x200D, "\x04\x9E"},
    {"lrm", 0x200E, "\x03\xFD"},
    {"rlm", 0x200F, "\x03\xFE"},
    {"ndash", 0x2013, "\x01\x29"},
    {"mdash", 0x2014, "\x01\x2A"},
    {"lsquo", 0x2018, "\x01\x2B"},
    {"rsquo", 0x2019, "\x01\x2C"},
    {"sbquo", 0x201A, "\x01\x37"},
    {"ldquo", 0x201C, "\x01\x26"},
    {"rdquo", 0x201D, "\x01\x38"},
    {"bdquo", 0x201E, "\x01\x36"},
    {"dagger", 0x2020, "\x01\x70"},
    {"Dagger", 0x2021, "\x01\x71"},
    {"permil", 0x2030, "\x02\x7A"},
    {"lsaquo", 0x2039, "\x01\x2E"},
    {"rsaquo", 0x203A, "\x01\x2F"},
    {"euro", 0x20AC, "\x14\x20\xAC"},
    {nullptr, 0, nullptr},
};

std::span<const EntityDef_Info> EntityDefs() { return {EntityDefTable, kEntityDefCount}; }

namespace {

EntityEntry_Info* gEntityBuckets[kEntityBucketCount] = {};

EntityEntry_Info* FindEntry(std::string_view name) {
  for (EntityEntry_Info* e = gEntityBuckets[HashEntityName(name)]; e != nullptr; e = e->next) {
    if (name == e->name) return e;
  }
  return nullptr;
}

// Reads the digits at the start of text in the given base. False when there is none. A number past
// the Unicode range (however many digits follow) reads as kReplacementCode.
constexpr uint32_t kReplacementCode = 0xFFFD;
bool ReadCodeNumber(std::string_view text, uint32_t base, uint32_t* code) {
  constexpr uint32_t kMaxCode = 0x10FFFF;
  uint32_t value = 0;
  size_t digits = 0;
  bool past = false;
  for (char c : text) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    ++digits;
    if (past) continue;
    value = value * base + d;
    past = value > kMaxCode;
  }
  if (digits == 0) return false;
  *code = past ? kReplacementCode : value;
  return true;
}

}  // namespace

uint32_t HashEntityName(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) {
    // Bytes count as signed, as the table's hash always did: names with high bytes land in the
    // same buckets everywhere.
    h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return h % kEntityBucketCount;
}

const EntityEntry_Info* EntityBucketHead(uint32_t index) {
  return index < kEntityBucketCount ? gEntityBuckets[index] : nullptr;
}

const EntityEntry_Info* FindEntityDef(std::string_view name) { return FindEntry(name); }

const EntityEntry_Info* InstallEntityDef(std::string_view name, uint32_t code) {
  // The copy is zero-terminated, so a name with a NUL in it could never be found again.
  if (name.find('\0') != std::string_view::npos) return nullptr;
  if (EntityEntry_Info* existing = FindEntry(name)) {
    existing->code = code;
    return existing;
  }
  auto* entry = static_cast<EntityEntry_Info*>(plat::HeapAllocate(sizeof(EntityEntry_Info)));
  if (entry == nullptr) return nullptr;
  auto* copy = static_cast<char*>(plat::HeapAllocate(name.size() + 1));
  if (copy == nullptr) {
    plat::HeapFree(entry);
    return nullptr;
  }
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  uint32_t bucket = HashEntityName(name);
  entry->name = copy;
  entry->code = code;
  entry->next = gEntityBuckets[bucket];
  gEntityBuckets[bucket] = entry;
  return entry;
}

void FreeEntityTable() {
  for (EntityEntry_Info*& head : gEntityBuckets) {
    while (head != nullptr) {
      EntityEntry_Info* next = head->next;
      plat::HeapFree(head->name);
      plat::HeapFree(head);
      head = next;
    }
  }
}

RTStatus InitEntityTable() {
  FreeEntityTable();
  for (const EntityDef_Info& row : EntityDefs()) {
    if (InstallEntityDef(row.name, row.code) == nullptr) {
      FreeEntityTable();
      return kRTNoMemory;
    }
  }
  return kRTOk;
}

uint32_t DecodeEntityReference(std::string_view reference) {
  if (reference.empty() || reference[0] != '&') return 0;
  uint32_t code = 0;
  if (reference.size() >= 2 && reference[1] == '#') {
    bool hex = reference.size() >= 3 && reference[2] == 'x';
    if (!ReadCodeNumber(reference.substr(hex ? 3 : 2), hex ? 16 : 10, &code)) return 0;
    // A number that names no character (zero, half of a UTF-16 pair, past the range) stands for the
    // replacement character, as a browser shows it.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return kReplacementCode;
    return code;
  }
  std::string_view name = reference.substr(1);
  if (!name.empty() && name.back() == ';') name.remove_suffix(1);
  const EntityEntry_Info* entry = FindEntry(name);
  return entry != nullptr ? entry->code : 0;
}

const char* GetEntityNameForCode(uint32_t code) {
  for (const EntityDef_Info& row : EntityDefs()) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

namespace {

// The three ways a character finds its entity, each keeping the first row of the table that answers,
// made once: the text writer asks for every character of two or more bytes.
struct LmbcsEntityIndex {
  std::unordered_map<std::string, const char*> ByForm;  // the row's own bytes, one character of them
  std::unordered_map<uint32_t, const char*> ByCode;     // the character's Unicode value
  std::array<const char*, 256> ByGroup1Byte{};          // the code byte of a group-1 form

  LmbcsEntityIndex() {
    for (const EntityDef_Info& row : EntityDefs()) {
      if (row.lmbcs == nullptr) continue;
      const size_t formLen = plat::LmbcsPrefixLength(row.lmbcs, std::strlen(row.lmbcs), 1);
      ByForm.try_emplace(std::string(row.lmbcs, formLen), row.name);
      ByCode.try_emplace(row.code, row.name);
      const auto* form = reinterpret_cast<const uint8_t*>(row.lmbcs);
      if (formLen == 2 && form[0] == 0x01 && ByGroup1Byte[form[1]] == nullptr) ByGroup1Byte[form[1]] = row.name;
    }
  }
};

const LmbcsEntityIndex& EntityIndex() {
  static const LmbcsEntityIndex index;
  return index;
}

}  // namespace

const char* FindEntityForLMBCSChar([[maybe_unused]] const void* charsetInfo, const char* ch, uint16_t length) {
  if (ch == nullptr || length == 0) return nullptr;
  const auto* given = reinterpret_cast<const uint8_t*>(ch);
  const LmbcsEntityIndex& index = EntityIndex();

  // The table's own bytes first: several rows use forms of their own that a decoder may read as
  // another character (group 1 and 2 bytes below 0x80), so a byte match must not lose to a decoded one.
  if (const auto form = index.ByForm.find(std::string(ch, length)); form != index.ByForm.end()) return form->second;

  // Then the character itself, whatever group it is written in. Only a whole single character that
  // decodes counts: a cut or undecodable one stands for nothing.
  size_t used = 0;
  char32_t decoded = plat::LmbcsDecodeChar(given, length, &used);
  if (used == length && decoded != U'\uFFFD') {
    if (const auto code = index.ByCode.find(static_cast<uint32_t>(decoded)); code != index.ByCode.end())
      return code->second;
  }

  // A single byte that is the code byte of a group-1 form without its group byte.
  if (length == 1) return index.ByGroup1Byte[given[0]];
  return nullptr;
}
