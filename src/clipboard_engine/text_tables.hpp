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
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard_engine/peer_id.hpp"
#include "common/clock.hpp"

namespace pondrel::clipboard_engine {

// An offered text, held once with the checksum its offer announced: every
// send of it reads the same bytes and none has to hash them again.
struct OfferedText {
  std::string text;
  std::uint64_t checksum = 0;  // FNV-1a 64 of text
};
using SharedText = std::shared_ptr<const OfferedText>;

// A text transfer this machine asked for; retry counts the retries of its
// offer so far (0 for the first request).
struct TextRequest {
  std::uint64_t offer_id = 0;
  std::uint8_t retry = 0;
  Clock::Instant requested{};  // when the request went out; its start is awaited from then
  PeerId peer;                 // whose offer it answers
  std::uint64_t generation = 0;  // the shared content_generation its offer came with
};

// How a text request of this machine's ended, when a start may still come
// under its transfer id: the offerer sends each stream behind whatever else
// it sends that peer, and on a slow link a start can come after the
// request was answered by an earlier stream, or after it was given up.
enum class TextRequestEnd : std::uint8_t {
  // Its stream came (written, superseded, or found damaged and asked for
  // again under a new id): a start under it now is a repeat, dropped.
  Answered,
  // No stream came (asked too often, refused, out of reach, pushed out by
  // newer requests): a start under it now is taken, and written only while
  // nothing newer came since its offer.
  GivenUp,
};
struct EndedTextRequest {
  std::uint64_t offer_id = 0;
  std::uint64_t generation = 0;  // as TextRequest::generation
  TextRequestEnd end = TextRequestEnd::Answered;
};

// The newest requests that ended, by transfer id. A peer makes this machine
// request a text per offer, so the record is bounded: past the limit the
// oldest goes, and a start under it is taken as any start never asked for.
inline constexpr std::size_t kEndedTextRequestLimit = 64;
class EndedTextRequests {
 public:
  void add(std::uint64_t transfer_id, EndedTextRequest ended) {
    std::lock_guard lock(mutex_);
    std::erase_if(ended_, [&](const auto& e) { return e.first == transfer_id; });
    ended_.emplace_back(transfer_id, ended);
    if (ended_.size() > kEndedTextRequestLimit) ended_.pop_front();
  }
  std::optional<EndedTextRequest> find(std::uint64_t transfer_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, ended] : ended_)
      if (id == transfer_id) return ended;
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, EndedTextRequest>> ended_;  // guarded by mutex_, oldest first
};

// A large text being received, from its start message to its end message.
// The sender sends its chunks in seq order, so each one that comes in order
// is appended to `joined` at once and checksummed, hashed and checked as
// UTF-8 on the way: the text is held once, and the end finds it joined and
// checked. A chunk whose seq is below one
// already joined is kept aside in `late` and put in its place at the end.
struct IncomingText {
  std::vector<std::uint8_t> joined;  // the chunks taken in order, back to back
  std::vector<std::pair<std::uint32_t, std::uint64_t>> joined_chunks;  // (seq, end offset in joined)
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> late;  // arrival order
  std::uint64_t joined_checksum = 0;  // FNV-1a 64 of joined; set by the start
  clipboard::TextHashStream joined_hash;  // content_hash_text of joined
  std::uint64_t utf8_checked = 0;  // bytes of joined known to be whole UTF-8 characters
  bool utf8_broken = false;        // joined holds a byte sequence that is no UTF-8
  std::uint64_t offer_id = 0;  // 0 when no request of ours names the transfer
  std::uint64_t size = 0;      // as announced
  std::uint64_t checksum = 0;  // as announced
  std::uint64_t received = 0;  // every chunk counted, saturating
  std::uint64_t stored = 0;    // bytes kept, never above size
  std::uint64_t next_progress_mark = 0;
  bool overrun_logged = false;
  Clock::Instant last_activity{};  // the start or the latest chunk
  PeerId peer;                     // whose start it was
  // The content_generation it is written against: its offer's, or, for a
  // start never asked for, the one current at the start.
  std::uint64_t generation = 0;

  std::size_t kept_chunks() const { return joined_chunks.size() + late.size(); }
};

// One send of one offered text under one transfer id, to the peer that
// asked: two peers that ask under one transfer id get a send each.
struct TextSendKey {
  PeerId peer;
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
