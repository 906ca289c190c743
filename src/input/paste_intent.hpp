#pragma once
// The user's intent to paste (Control or Command with V, or a left click),
// noted for 15 s so the clipboard's file providers serve deferred file data
// only then. One record per core: the input side notes into it (the tap and
// the injection of a peer's input), the clipboard's paste gates and the
// WebDAV volume read it; the core hands the same record to each.
//
// What a caller may rely on: every member is one atomic, so any thread may
// note or read without a lock.
#include <atomic>
#include <cstdint>

#include "common/clock.hpp"
#include "input/keys.hpp"

namespace pondrel::input {

inline constexpr std::int64_t kPasteIntentMillis = 15000;

class PasteIntent {
 public:
  // Unix milliseconds until which a paste is expected; 0 when never noted.
  std::uint64_t deadline() const { return deadline_.load(); }
  void note(const Clock& clock = system_clock());
  // Follows Control and Command; V while one is held notes the intent.
  void track_modifiers(bool is_release, Key key, const Clock& clock = system_clock());

 private:
  std::atomic<std::uint64_t> deadline_{0};
  std::atomic<bool> modifier_held_{false};
};

}  // namespace pondrel::input
