// Libraries loaded when first needed (ICU, minizip, MagickCore): nothing links them, because loading
// and relocating them costs every process at start whether it uses them or not. Each is opened by the
// sonames the build found, its entry points looked up from one table, and the answer kept for the
// process: the first caller loads, any other waits for that answer and never loads again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <span>
#include <type_traits>

#include "platform/status.h"

namespace plat {

// An entry of a library's X-macro list as the text dlsym looks for.
#define TAVLO_ENTRY_NAME(name) #name,

// How a failed load is written to the log.
struct LibraryLog {
  const char* Label = nullptr;  // the library as the lines name it ("ICU", "zip"); null: nothing is logged
  Status LogStatus = kOK;       // the status the lines carry
  // A line for each missing entry point ("<label> entry point <symbol> not found") rather than one
  // for the library ("<label> library <soname> lacks an entry point").
  bool NameEachEntry = false;
};

// Opens the first of the names that loads (RTLD_LOCAL: its symbols serve only these addresses; it stays
// loaded for the process) and looks up every symbol, in order, into addresses (symbols.size() of them).
// False when no name loads (a line for each name, with the loader's reason) or an entry point is
// missing; addresses are then not to be used.
bool OpenLibraryEntries(std::span<const char* const> names, std::span<const char* const> symbols, void** addresses,
                        const LibraryLog& log);

// The same into api, a plain struct of one function pointer for each symbol, in the order of symbols
// (both are made from one X-macro list); api is left as it was when the load fails.
template <typename Api, size_t N>
bool OpenLibraryInto(std::span<const char* const> names, const char* const (&symbols)[N], const LibraryLog& log,
                     Api* api) {
  static_assert(std::is_trivially_copyable_v<Api> && sizeof(Api) == N * sizeof(void*),
                "the struct holds one pointer for each symbol, in order");
  void* found[N];
  if (!OpenLibraryEntries(names, symbols, found, log)) return false;
  std::memcpy(static_cast<void*>(api), found, sizeof found);
  return true;
}

// The answer of one library's load, computed once for the process.
template <typename Api>
class LazyLibrary {
 public:
  constexpr LazyLibrary() = default;
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The loaded entry points: load() (which answers a pointer or null) runs on the first call only;
  // a call while it runs waits for its answer.
  template <typename Load>
  const Api* Get(Load load) {
    std::call_once(once_, [&] {
      started_.store(true);
      answer_.store(load());
      done_.store(true);
    });
    return answer_.load();
  }
  // Whether a load has begun (its names can no longer change).
  bool Started() const { return started_.load(); }
  // Whether a load has ended with the library there; never waits.
  bool Loaded() const { return done_.load() && answer_.load() != nullptr; }

 private:
  std::once_flag once_;
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  std::atomic<const Api*> answer_{nullptr};
};

}  // namespace plat
