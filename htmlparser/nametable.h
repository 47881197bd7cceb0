// The hash tables of the parser's dictionaries (tags, attributes, options): buckets of entries chained
// through a link field, each entry owning a zero-terminated copy of its name, all memory from the
// parser's allocator. Look-ups compare names exactly.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "htmlparser/htmlparser.h"

// Entry is a plain struct with a `char* name` and the link field Next; Hash gives the bucket.
template <typename Entry, Entry* Entry::*Next, uint32_t Buckets, uint32_t (*Hash)(std::string_view)>
class NameTable {
 public:
  Entry* Find(std::string_view name) const {
    for (Entry* e = heads_[Hash(name)]; e != nullptr; e = e->*Next) {
      if (name == e->name) return e;
    }
    return nullptr;
  }

  // The entry of the name, made when there is none: zero-filled, with a copy of the name, in front
  // of its bucket. None when memory fails or the name holds a zero byte.
  Entry* FindOrAdd(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return nullptr;
    if (Entry* e = Find(name)) return e;
    auto* e = static_cast<Entry*>(AllocParserMemory(sizeof(Entry)));
    if (e == nullptr) return nullptr;
    std::memset(static_cast<void*>(e), 0, sizeof(Entry));
    e->name = DuplicateParserText(name.data(), static_cast<int64_t>(name.size()));
    if (e->name == nullptr) {
      FreeParserMemory(e);
      return nullptr;
    }
    const uint32_t bucket = Hash(name);
    e->*Next = heads_[bucket];
    heads_[bucket] = e;
    return e;
  }

  // Frees every entry with its name; the buckets are empty afterwards.
  void Clear() {
    for (Entry*& head : heads_) {
      while (head != nullptr) {
        Entry* next = head->*Next;
        FreeParserMemory(head->name);
        FreeParserMemory(head);
        head = next;
      }
    }
  }

  size_t Count() const {
    size_t n = 0;
    for (Entry* head : heads_) {
      for (Entry* e = head; e != nullptr; e = e->*Next) ++n;
    }
    return n;
  }

 private:
  Entry* heads_[Buckets] = {};
};
