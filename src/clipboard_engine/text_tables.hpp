#pragma once
// The records behind large-text transfers, on both ends: what the receiver
// asked for and is collecting, and which sends the offering side is running
// or holding back. They live in ClipboardShared, each table behind its own
// mutex.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.hpp"

namespace pondrel::clipboard_engine {

// An offered text, held once: every send of it reads the same bytes.
using SharedText = std::shared_ptr<const std::string>;

// A text transfer this machine asked for; retry counts the retries of its
// offer so far (0 for the first request).
struct TextRequest {
  std::uint64_t offer_id = 0;
  std::uint8_t retry = 0;
  Clock::Instant requested{};  // when the request went out; its start is awaited from then
};

// A large text being received, from its start message to its end message.
struct IncomingText {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> chunks;  // arrival order
  std::uint64_t offer_id = 0;  // 0 when no request of ours names the transfer
  std::uint64_t size = 0;      // as announced
  std::uint64_t checksum = 0;  // as announced
  std::uint64_t received = 0;  // every chunk counted, saturating
  std::uint64_t stored = 0;    // bytes kept, never above size
  std::uint64_t next_progress_mark = 0;
  bool overrun_logged = false;
  Clock::Instant last_activity{};  // the start or the latest chunk
};

// One send of one offered text under one transfer id.
struct TextSendKey {
  std::uint64_t offer_id = 0;
  std::uint64_t transfer_id = 0;
  auto operator<=>(const TextSendKey&) const = default;
};

// The offering side's sends. A send is in `served` from its request until
// its sender thread has finished it; at most kMaxTextSenders threads run,
// and the sends beyond them wait in `waiting` for the next free thread.
struct TextSends {
  std::mutex mutex;
  std::set<TextSendKey> served;                          // running or waiting; guarded by mutex
  std::deque<std::pair<TextSendKey, SharedText>> waiting;  // guarded by mutex
  std::size_t running = 0;                               // sender threads alive; guarded by mutex
  std::uint64_t threads_started = 0;                     // over the record's life; guarded by mutex
};

}  // namespace pondrel::clipboard_engine
