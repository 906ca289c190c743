#pragma once
// A peer's content goes onto the general pasteboard only while the
// pasteboard is as this machine last saw it. The user's copy moves the
// pasteboard's change count the moment it is made, but the poll reads the
// pasteboard only every 350 ms: content from a peer written in between would
// replace that copy unseen, it would never be offered, and every desk would
// end on the peer's older content. So the count is recorded whenever this
// machine learns what the pasteboard holds (the poll looked at it, or this
// process wrote it), and a peer's content is written only while the count
// still is that one. When it moved, the local copy stands, and the poll
// offers it at its next look.
//
// The system's pasteboard has no compare-and-write: the count is read just
// before the write, so a copy made between that read and the write (one
// pasteboard round trip, against the poll's 350 ms) is still replaced.
//
// A write of this process that fails after its clear has still moved the
// count (the pasteboard clears as a write starts, and tells the count it
// cleared at): that count is this process's own, not a copy of the user's,
// so whoever writes the content another way next (a fallback writer) is
// not held back by it.
//
// What a caller may rely on: the record is an atomic, safe from any thread;
// a look that began before this process's own write never takes the record
// back to what the look read; before the first look nothing is held back;
// the count of this process's latest write, whole or cut short after its
// clear, is kept apart as well (written()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::mac::clipboard {

class LastLook {
 public:
  // What the record holds now; a look starts from it.
  std::int64_t now() const { return count_.load(); }
  // The pasteboard stood at `sequence` when the poll looked at it, in a look
  // that began when the record held `began`. A write of this process since
  // then is newer than what the look read, and is kept.
  void looked(std::int64_t began, std::uint32_t sequence);
  // This process wrote the pasteboard, which now stands at `sequence`.
  void wrote(std::uint32_t sequence);
  // Nothing before the first look.
  std::optional<std::uint32_t> sequence() const;
  // The count this process's latest write left; nothing before the first.
  // While the pasteboard still stands there, what it holds is no copy of
  // the user's.
  std::optional<std::uint32_t> written() const;

 private:
  static constexpr std::int64_t kNone = -1;
  std::atomic<std::int64_t> count_{kNone};
  std::atomic<std::int64_t> written_{kNone};
};

enum class PeerWrite {
  Written,
  LocalCopyKept,  // the pasteboard changed since the last look: nothing written
  Withdrawn,      // the caller's last check said no: nothing written
};

struct PeerWriteDone {
  PeerWrite outcome = PeerWrite::Written;
  std::uint32_t sequence = 0;  // after the write; else the pasteboard's own
};

// Replaces the pasteboard's contents and gives its change count afterwards.
using ReplaceContents = std::function<Result<std::int64_t>()>;

// Writes a peer's content (`replace`) while the pasteboard's change count is
// still the last look's. Just before the write, `go_ahead` (when given) has
// the last word: it notes the content as remote, or withdraws it (false).
// A kept local copy is logged here, naming the content as `what`; a failed
// write is the caller's to log.
Result<PeerWriteDone> write_peer_content(platform::Pasteboard& board, LastLook& look, std::string_view what,
                                         const std::function<bool()>& go_ahead, const ReplaceContents& replace);
// The same, the items replacing the contents.
Result<PeerWriteDone> write_peer_items(platform::Pasteboard& board, LastLook& look, std::string_view what,
                                       const std::function<bool()>& go_ahead,
                                       std::vector<platform::PasteboardItem> items);

// Whether the pasteboard changed since the last look (a peer's content that
// takes long to prepare need not be prepared); false without a pasteboard
// or before the first look.
bool moved_since_look(const LastLook& look);

}  // namespace pondrel::mac::clipboard
