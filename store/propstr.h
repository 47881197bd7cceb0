// Property strings: blank-separated «Key=value» pairs, the one form in which options and
// properties travel through the engine. Every read searches the text afresh; nothing is cached.
//
// Keys are passed with their "=" and compare without regard to case. A value is quoted (first
// character ' " | or ~, up to the next same character or the end of the text) or plain (up to
// the next blank or the end of the text).
//
// Value buffers always come with a capacity (bytes including the NUL): a value longer than
// cap-1 bytes is cut there, never inside an LMBCS multi-byte character, and still ends with a
// NUL; cap 0 writes nothing (the buffer may then be null). Decisions (Yes/No, prefix matches)
// are taken on the whole value in the text, not on what fitted into the buffer. The array
// overloads pass the array's size for callers that read into a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Case-insensitive (ASCII letters only) search for the whole pattern; null when there is none
// or either argument is null. An empty pattern matches at the start of a non-empty text.
const char* FindNoCase(const char* text, const char* pattern);

// 1 when the key is present (its value, possibly empty, is copied into value); 0 when absent,
// and then value is not touched.
int GetOptionValue(const char* props, const char* key, char* value, size_t cap);

// Same as GetOptionValue; the extra argument is accepted for old callers and not used.
int GetOptionValueIgnoring(const char* props, uint32_t ignored, const char* key, char* value, size_t cap);

// The default when the key is absent or empty; a non-zero default turns to 0 on "No", a zero
// default turns to 1 on "Yes"; otherwise the default.
int GetYesNoOption(const char* props, const char* key, char* value, size_t cap, int defaultValue);

// flags with mask set on "Yes", cleared on "No", unchanged otherwise.
uint32_t GetOptionFlag(const char* props, const char* key, char* value, size_t cap, uint32_t mask,
                       uint32_t flags);
uint16_t GetOptionFlag16(const char* props, const char* key, char* value, size_t cap, uint16_t mask,
                         uint16_t flags);

// flags with mask set when the value equals yesWord ("Yes" when null). With no noWord any other
// non-empty value clears the mask; with a noWord only that word clears it. Case is ignored.
uint32_t GetOptionFlagWords(const char* props, const char* key, char* value, size_t cap, uint32_t mask,
                            uint32_t flags, const char* yesWord, const char* noWord);
uint16_t GetOptionFlagWords16(const char* props, const char* key, char* value, size_t cap, uint16_t mask,
                              uint16_t flags, const char* yesWord, const char* noWord);

// Removes the first occurrence of the key and its value from props in place; 1 when removed.
int RemoveOption(char* props, const char* key);

// Points at the key's value inside props and ends the value with a NUL there; the byte that
// stood there goes to *saved (a NUL when nothing was changed) so the caller can put it back.
// Null when the key is absent. The key is matched anywhere, without a word-boundary test.
char* GetOptionValueInPlace(char* props, const char* key, char* saved);

// 1 when some occurrence of the key has a value beginning with prefix (and then with suffix,
// when one is given); that value is left in the buffer. Null or empty prefix: the first
// occurrence answers.
int FindOptionWithPrefix(const char* props, const char* key, const char* prefix, const char* suffix,
                         char* value, size_t cap);

// First occurrence of word (case ignored) that stands as a whole word; null when none.
const char* FindWholeWord(const char* text, const char* word);

// The quote character a writer should enclose the first length bytes of text with: the first
// of ' " | not among them, else ~.
char PickQuoteChar(const char* text, int length);

// One property string read for many keys and words: the places where a key or a whole word may
// start (a letter not glued to a preceding letter or digit) are found in one pass, and each read
// compares only there. Reads answer as GetOptionValue and FindWholeWord on the same text would; a
// text with more such places than the index holds is read by those functions instead. The text must
// stay unchanged while the index is used (a value buffer inside the text is not allowed).
class PropertyIndex {
 public:
  explicit PropertyIndex(const char* text);
  int GetOptionValue(const char* key, char* value, size_t cap) const;
  const char* FindWholeWord(const char* word) const;

 private:
  static constexpr size_t kMaxStarts = 96;
  const char* text_;
  bool indexed_ = false;
  uint8_t count_ = 0;
  // Per start: its offset, and whether a key may begin there (no quote before it, not inside a
  // quoted value).
  uint16_t starts_[kMaxStarts] = {};
  bool keyStart_[kMaxStarts] = {};
};

// Kept for the family's old entry table; does nothing.
int OptionFamilyNoop();

// Array forms: the capacity is the array's size.
template <size_t N>
int GetOptionValue(const char* props, const char* key, char (&value)[N]) {
  return GetOptionValue(props, key, value, N);
}
template <size_t N>
int GetOptionValueIgnoring(const char* props, uint32_t ignored, const char* key, char (&value)[N]) {
  return GetOptionValueIgnoring(props, ignored, key, value, N);
}
template <size_t N>
int GetYesNoOption(const char* props, const char* key, char (&value)[N], int defaultValue) {
  return GetYesNoOption(props, key, value, N, defaultValue);
}
template <size_t N>
uint32_t GetOptionFlag(const char* props, const char* key, char (&value)[N], uint32_t mask, uint32_t flags) {
  return GetOptionFlag(props, key, value, N, mask, flags);
}
template <size_t N>
uint16_t GetOptionFlag16(const char* props, const char* key, char (&value)[N], uint16_t mask, uint16_t flags) {
  return GetOptionFlag16(props, key, value, N, mask, flags);
}
template <size_t N>
uint32_t GetOptionFlagWords(const char* props, const char* key, char (&value)[N], uint32_t mask, uint32_t flags,
                            const char* yesWord, const char* noWord) {
  return GetOptionFlagWords(props, key, value, N, mask, flags, yesWord, noWord);
}
template <size_t N>
uint16_t GetOptionFlagWords16(const char* props, const char* key, char (&value)[N], uint16_t mask,
                              uint16_t flags, const char* yesWord, const char* noWord) {
  return GetOptionFlagWords16(props, key, value, N, mask, flags, yesWord, noWord);
}
template <size_t N>
int FindOptionWithPrefix(const char* props, const char* key, const char* prefix, const char* suffix,
                         char (&value)[N]) {
  return FindOptionWithPrefix(props, key, prefix, suffix, value, N);
}
