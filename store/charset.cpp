/*
 * Maps a character-set name to its number by trying a fixed table of rules from top to bottom and
 * taking the first that fits. Most rules compare the whole name without regard to case; a few look
 * for a run of digits anywhere in it. The table is constant, so lookups share no changing state.
 */
#include "store/charset.h"

#include <cstring>

#include "platform/nocase.h"

namespace {

// Names for the table's last column, which becomes CharsetRule::contains.
constexpr bool kWhole = false;
constexpr bool kContains = true;

// Order matters: the first rule that matches wins, so the code-page digit rules sit before the
// plain names and "LMBCS10".."LMBCS12" before "LMBCS".
constexpr CharsetRule kCharsetRules[] = {
    {"UTF8", 171, kWhole},        {"UTF-8", 171, kWhole},
    {"ISO88591", 32, kWhole},     {"ISO-8859-1", 32, kWhole},
    {"ISO646", 31, kWhole},       {"ASCII", 31, kWhole},
    {"UTF7", 170, kWhole},        {"UTF-7", 170, kWhole},
    {"BASE64", 3299, kWhole},
    {"ISOKR", 3303, kWhole},      {"EUCK", 3303, kWhole},       {"EUC-KR", 3303, kWhole},
    {"1252", 82, kContains},
    {"1251", 81, kContains},
    {"1250", 80, kContains},
    {"EUC", 23, kWhole},
    {"TCA", 25, kWhole},
    {"BIG5", 26, kWhole},
    {"GB", 27, kWhole},
    {"NECESJIS", 28, kWhole},
    {"ISO88592", 33, kWhole},     {"ISO88593", 34, kWhole},     {"ISO88594", 35, kWhole},
    {"ISO88595", 36, kWhole},     {"ISO88596", 37, kWhole},
    {"ISO88597", 38, kWhole},     {"IBMCP813", 38, kWhole},
    {"ISO88598", 39, kWhole},
    {"ISO88599", 40, kWhole},
    {"IBMCP37", 64, kWhole},
    {"ANSI", 82, kWhole},
    {"THAI", 144, kWhole},
    {"UNICODE", 160, kWhole},     {"ISO10646", 160, kWhole},
    {"LMBCS10", 256, kWhole},     {"LMBCS11", 257, kWhole},     {"LMBCS12", 258, kWhole},
    {"LMBCS", 256, kWhole},
    {"T61", 2816, kWhole},
    {"T50", 2817, kWhole},
    {"ASN1", 2832, kWhole},
    {"IBMCP856", 3072, kWhole},
    {"EACC", 3275, kWhole},       {"ISO2022JP", 3276, kWhole},  {"JIS", 3277, kWhole},
    {"CCCII", 3278, kWhole},
    {"JIS2", 3300, kWhole},       {"EUCJ", 3301, kWhole},       {"EUCT", 3302, kWhole},
    {"EUCC", 3304, kWhole},       {"IA5JIS", 3305, kWhole},     {"IBMCP921", 3306, kWhole},
    {"IBMCP922", 3307, kWhole},   {"KOI8", 3308, kWhole},       {"IBMCP720", 3309, kWhole},
    {"IBMCP1258", 3310, kWhole},  {"ISO885910", 3311, kWhole},  {"JP1TEXT", 3312, kWhole},
    {"VIQRI", 3313, kWhole},      {"VISCII", 3314, kWhole},     {"VISCII1", 3315, kWhole},
    {"VISCII2", 3316, kWhole},
    {"VISCII3", 3338, kWhole},    {"TCVN3", 3338, kWhole},
    {"ISO88598i", 3356, kWhole},  {"ISO88598e", 3357, kWhole},  {"ISCII", 3358, kWhole},
};

}  // namespace

// The span views static storage, so it stays valid as long as the program runs.
std::span<const CharsetRule> CharsetRules() { return kCharsetRules; }

// "windows-1252" equals no whole name but contains "1252", which gives 82. "ISO885910" is not
// taken by the "ISO88591" rule, since that one wants the whole name, and goes on to 3311.
uint16_t CharsetNameToID(const char* name, uint16_t defaultNumber) {
  if (name == nullptr || *name == '\0') return defaultNumber;
  for (const CharsetRule& rule : kCharsetRules) {
    // strstr heeds case, which makes no difference while the contained runs are digits; a rule
    // with letters would match only in the case it is written in.
    bool met = rule.contains ? std::strstr(name, rule.name) != nullptr : plat::EqualNoCase(name, rule.name);
    if (met) return rule.number;
  }
  return defaultNumber;
}
