#pragma once
// Whether clipboard data passed a connection recently, shared by its reader
// and writer: while it is active a silent peer is waited for longer, since a
// large chunk can occupy the link for many seconds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "wire/message.hpp"

namespace pondrel::peer_link {

// Clipboard stream messages and large ClipText, enveloped ones by payload;
// ClipFilesEnd does not count.
bool is_clipboard_data(const wire::Message& m);

class ClipboardActivity {
 public:
  // Active while not 0 and now <= the value (ms since 1970).
  bool active(std::uint64_t now_ms) const {
    auto until = until_.load(std::memory_order_relaxed);
    return until != 0 && now_ms <= until;
  }
  void extend(std::uint64_t now_ms, std::chrono::milliseconds span) {
    auto add = static_cast<std::uint64_t>(span.count());
    auto limit = std::numeric_limits<std::uint64_t>::max();
    until_.store(now_ms > limit - add ? limit : now_ms + add, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint64_t> until_{0};
};

}  // namespace pondrel::peer_link
