// The robustness suite's kit: a seeded generator whose sequence is the same on every machine, and
// mutators that turn valid fixtures into the damaged input a hostile or broken sender produces.
// Every test runs a fixed number of rounds from a fixed seed, so a failure repeats exactly; the
// round number is in the failure message.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace robust {

using Bytes = std::vector<uint8_t>;

// Rounds of a test: the count given, times TAVLO_ROBUST_SCALE when that is set (for a longer search
// by hand; the suite itself runs with the counts as written).
inline int Rounds(int count) {
  const char* scale = std::getenv("TAVLO_ROBUST_SCALE");
  const long factor = scale != nullptr ? std::strtol(scale, nullptr, 10) : 1;
  return factor > 1 ? static_cast<int>(count * factor) : count;
}

// A test's seed, mixed with TAVLO_ROBUST_SEED when that is set (to search other sequences by hand).
inline uint64_t Seed(uint64_t seed) {
  const char* extra = std::getenv("TAVLO_ROBUST_SEED");
  return extra != nullptr ? seed ^ (std::strtoull(extra, nullptr, 10) * 0x9E3779B97F4A7C15ull) : seed;
}

// splitmix64: small, fast, and fully specified (the standard distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1; 0 when n is 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // lo .. hi inclusive.
  uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(static_cast<uint32_t>(items.size()))]; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(static_cast<uint32_t>(N))]; }
  template <typename T>
  T Pick(std::initializer_list<T> items) { return items.begin()[Below(static_cast<uint32_t>(items.size()))]; }

 private:
  uint64_t state_;
};

inline Bytes RandomBytes(Rng& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = rng.Byte();
  return b;
}

// Values that break length arithmetic: empty, too short for any header, odd, at and around the
// 16-bit edges, and far past any buffer.
inline uint32_t HostileLength(Rng& rng) {
  static constexpr uint32_t kValues[] = {0,     1,     2,      3,      5,          7,          0x7F,
                                         0x80,  0xFE,  0xFF,   0x100,  0x7FFF,     0x8000,     0xFFFE,
                                         0xFFFF, 0x10000, 0x10001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  return rng.OneIn(4) ? rng.Next() & 0xFFFF : rng.Pick(kValues);
}

// A record header as its form says, read by the tests themselves rather than by the code under test:
// the form is told by the second byte, and the length is 0 when the header does not fit in `left`
// bytes. `left` must be at least 2.
struct RawHeader {
  size_t Size;
  uint16_t Signature;
  uint32_t Length;
};
inline RawHeader ReadRawHeader(const uint8_t* p, size_t left) {
  if (p[1] == 0x00) return {6, plat::GetU16(p), left >= 6 ? plat::GetU32(p + 2) : 0u};
  if (p[1] == 0xFF) return {4, plat::GetU16(p), left >= 4 ? uint32_t{plat::GetU16(p + 2)} : 0u};
  return {2, p[0], p[1]};
}

// Where the records of a buffer lie, as far as their headers can be read (stops at the first header
// that makes no sense).
inline std::vector<size_t> RecordStarts(const Bytes& b) {
  std::vector<size_t> starts;
  size_t at = 0;
  while (at + 2 <= b.size()) {
    starts.push_back(at);
    const uint32_t length = ReadRawHeader(b.data() + at, b.size() - at).Length;
    if (length < 2 || length > b.size() - at) break;
    at += length + (length & 1u);
  }
  return starts;
}

// Sets the length field of the record at `at` in its own header form (as far as the buffer holds it).
inline void SetRecordLength(Bytes& b, size_t at, uint32_t length) {
  if (at + 2 > b.size()) return;
  if (b[at + 1] == 0x00) {
    if (at + 6 <= b.size()) plat::PutU32(b.data() + at + 2, length);
  } else if (b[at + 1] == 0xFF) {
    if (at + 4 <= b.size()) plat::PutU16(b.data() + at + 2, static_cast<uint16_t>(length));
  } else {
    // A byte-form length of 0 or 0xFF turns the header into another form: exactly the damage wanted.
    b[at + 1] = static_cast<uint8_t>(length);
  }
}

// One damaging edit of a record stream: bit flips, random bytes, truncation, a cut or doubled
// stretch, a hostile length field, another signature, or records swapped in from elsewhere.
inline void MutateRecords(Rng& rng, Bytes& b) {
  const std::vector<size_t> starts = RecordStarts(b);
  switch (rng.Below(9)) {
    case 0:  // bit flips
      for (uint32_t n = rng.Range(1, 4); n > 0 && !b.empty(); --n) b[rng.Below(b.size())] ^= 1u << rng.Below(8);
      break;
    case 1:  // random bytes over a stretch
      if (!b.empty()) {
        const size_t at = rng.Below(b.size());
        const size_t n = rng.Range(1, 8);
        for (size_t i = at; i < b.size() && i < at + n; ++i) b[i] = rng.Byte();
      }
      break;
    case 2:  // truncation
      b.resize(rng.Below(b.size() + 1));
      break;
    case 3: {  // a stretch removed
      if (b.empty()) break;
      const size_t at = rng.Below(b.size());
      const size_t n = std::min<size_t>(rng.Range(1, 12), b.size() - at);
      b.erase(b.begin() + at, b.begin() + at + n);
      break;
    }
    case 4: {  // a stretch doubled
      if (b.empty()) break;
      const size_t at = rng.Below(b.size());
      const size_t n = std::min<size_t>(rng.Range(1, 24), b.size() - at);
      const Bytes piece(b.begin() + at, b.begin() + at + n);
      b.insert(b.begin() + at, piece.begin(), piece.end());
      break;
    }
    case 5:
    case 6:  // a hostile length field
      if (!starts.empty()) SetRecordLength(b, rng.Pick(starts), HostileLength(rng));
      break;
    case 7:  // another signature (the form byte kept, or changed)
      if (!starts.empty()) {
        const size_t at = rng.Pick(starts);
        b[at] = rng.Byte();
        if (rng.OneIn(3)) b[at + 1] = rng.Pick({uint8_t{0x00}, uint8_t{0xFF}, rng.Byte()});
      }
      break;
    case 8:  // random bytes appended or inserted
    {
      const Bytes junk = RandomBytes(rng, rng.Range(1, 16));
      const size_t at = rng.Below(b.size() + 1);
      b.insert(b.begin() + at, junk.begin(), junk.end());
      break;
    }
  }
}

// One structural edit that keeps the stream readable: a record cut down to its header or a few bytes
// of its payload, grown by random bytes, or given random payload, with its length field made to
// agree. Records then reach every reader with fixed parts shorter or stranger than their kind has.
inline void ReshapeRecord(Rng& rng, Bytes& b) {
  const std::vector<size_t> starts = RecordStarts(b);
  if (starts.empty()) return;
  const size_t k = rng.Below(static_cast<uint32_t>(starts.size()));
  const size_t at = starts[k];
  const size_t next = k + 1 < starts.size() ? starts[k + 1] : b.size();
  const size_t header = ReadRawHeader(b.data() + at, b.size() - at).Size;
  if (next - at < header) return;
  Bytes payload(b.begin() + at + header, b.begin() + next);
  switch (rng.Below(3)) {
    case 0: payload.resize(rng.OneIn(2) ? 0 : rng.Below(static_cast<uint32_t>(payload.size() + 1))); break;
    case 1: {
      const Bytes more = RandomBytes(rng, rng.Range(1, 40));
      payload.insert(payload.end(), more.begin(), more.end());
      break;
    }
    default:
      for (auto& c : payload) c = rng.OneIn(3) ? rng.Byte() : c;
      break;
  }
  size_t length = header + payload.size();
  if (header == 2 && length > 0xFE) {
    payload.resize(0xFE - header);
    length = 0xFE;
  }
  Bytes record(b.begin() + at, b.begin() + at + header);
  record.insert(record.end(), payload.begin(), payload.end());
  if (length & 1u) record.push_back(0);
  b.erase(b.begin() + at, b.begin() + next);
  b.insert(b.begin() + at, record.begin(), record.end());
  SetRecordLength(b, at, static_cast<uint32_t>(length));
}

// Texts: a random pick of the tokens with random separators, the odd random byte and LMBCS
// multi-byte characters (group bytes 0x01-0x14 with their trail bytes) among them.
inline std::string RandomText(Rng& rng, const std::vector<std::string>& tokens, size_t maxTokens) {
  static const char* const kSeparators[] = {" ", " ", "", ";", ",", "=", "'", "\"", "|", "~", "-", "  ", "\t", "{", "}"};
  static const char* const kMultiByte[] = {"\x10\x27\x3B", "\x14\x20\xAC", "\x01\x41", "\x13\xFF\xFF", "\x14",
                                           "\x10\x27",     "\x02\x3D",     "\x0F\x27", "\x81\x82"};
  std::string s;
  const size_t n = rng.Below(static_cast<uint32_t>(maxTokens) + 1);
  for (size_t i = 0; i < n; ++i) {
    switch (rng.Below(10)) {
      case 0: s += rng.Pick(kMultiByte); break;
      case 1: s += static_cast<char>(rng.Range(1, 255)); break;
      case 2: s += std::to_string(rng.OneIn(2) ? rng.Below(10) : rng.Next() % 100000); break;
      default: s += rng.Pick(tokens); break;
    }
    s += rng.Pick(kSeparators);
  }
  return s;
}

// One edit of a text: a character changed, removed or doubled, a token or a quote put in, or the text
// cut. NUL bytes are never put in (texts are C strings at every interface here).
inline void MutateText(Rng& rng, std::string& s, const std::vector<std::string>& tokens) {
  auto nonNul = [&rng] { return static_cast<char>(rng.Range(1, 255)); };
  switch (rng.Below(7)) {
    case 0:
      if (!s.empty()) s[rng.Below(s.size())] = nonNul();
      break;
    case 1:
      if (!s.empty()) s.erase(rng.Below(s.size()), rng.Range(1, 4));
      break;
    case 2:
      s.insert(rng.Below(s.size() + 1), rng.Pick(tokens));
      break;
    case 3:
      s.insert(rng.Below(s.size() + 1), 1, rng.Pick({'\'', '"', '|', '~', '=', ' ', ';', ',', '-', '*'}));
      break;
    case 4:
      s.resize(rng.Below(s.size() + 1));
      break;
    case 5:
      if (!s.empty()) {
        const size_t at = rng.Below(s.size());
        s.insert(at, s.substr(at, rng.Range(1, 16)));
      }
      break;
    case 6:
      s.insert(rng.Below(s.size() + 1), rng.Pick({std::string("\x10\x27\x3B"), std::string("\x14\x20\xAC"),
                                                  std::string("\x14"), std::string("\x10"), std::string("\x01")}));
      break;
  }
}

// A copy of the text in a heap block of exactly its length and a NUL, so that any read past the end
// is caught.
class ExactText {
 public:
  explicit ExactText(std::string_view text) : data_(new char[text.size() + 1]), size_(text.size()) {
    std::memcpy(data_, text.data(), text.size());
    data_[text.size()] = '\0';
  }
  ~ExactText() { delete[] data_; }
  ExactText(const ExactText&) = delete;
  ExactText& operator=(const ExactText&) = delete;
  char* get() { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_;
  size_t size_;
};

// The length of a NUL-terminated text within cap bytes; cap when there is no NUL there.
inline size_t BoundedLength(const char* text, size_t cap) {
  size_t n = 0;
  while (n < cap && text[n] != '\0') ++n;
  return n;
}

}  // namespace robust
