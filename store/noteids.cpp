/*
 * Turns hexadecimal id text into two-word id structures and lays those structures out as bytes.
 * Both text readers build on one reader of eight digits and give a zero id when the text does not
 * fit, and the two writers put the low word of each pair first.
 */
#include "store/noteids.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight hexadecimal digits as one 32-bit word.
bool ReadHexWord(const char* p, uint32_t* word) {
  uint32_t w = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = HexDigit(p[i]);
    if (d < 0) return false;
    w = (w << 4) | static_cast<uint32_t>(d);
  }
  *word = w;
  return true;
}

}  // namespace

plat::UniversalNoteId ReadUnid(const char* text) {
  plat::UniversalNoteId id{};
  // Looking at 33 characters at most is enough to tell 32 digits from a longer text.
  if (text == nullptr || strnlen(text, 33) != 32) return id;
  uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    if (!ReadHexWord(text + 8 * i, &w[i])) return id;
  id.File[1] = w[0];
  id.File[0] = w[1];
  id.Note.Innards[1] = w[2];
  id.Note.Innards[0] = w[3];
  return id;
}

plat::TimeDate ReadReplicaId(const char* text) {
  plat::TimeDate id{};
  if (text == nullptr) return id;
  const size_t length = strnlen(text, 19);
  const char* high = nullptr;
  const char* low = nullptr;
  if (length == 16) {
    high = text;
    low = text + 8;
  } else if (length == 17 && text[8] == ':') {
    high = text;
    low = text + 9;
  } else if (length >= 18 && text[0] == '_') {
    // Skips the two-character prefix; the 16 digits behind it are why at least 18 characters are
    // needed.
    high = text + 2;
    low = text + 10;
  }
  uint32_t h = 0;
  uint32_t l = 0;
  // Both halves are read before either is stored, so a bad low half cannot leave a half-filled id.
  if (high == nullptr || !ReadHexWord(high, &h) || !ReadHexWord(low, &l)) return id;
  id.Innards[1] = h;
  id.Innards[0] = l;
  return id;
}

void PutReplica(uint8_t out[8], const plat::TimeDate& replica) {
  plat::PutU32(out, replica.Innards[0]);
  plat::PutU32(out + 4, replica.Innards[1]);
}

void PutUnid(uint8_t out[16], const plat::UniversalNoteId& unid) {
  plat::PutU32(out, unid.File[0]);
  plat::PutU32(out + 4, unid.File[1]);
  plat::PutU32(out + 8, unid.Note.Innards[0]);
  plat::PutU32(out + 12, unid.Note.Innards[1]);
}
