#include "mac/clipboard/last_look.hpp"

#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::mac::clipboard {

namespace {
const log::Logger kLastLookLog("pondrel::clipboard");
}

void LastLook::looked(std::int64_t began, std::uint32_t sequence) {
  count_.compare_exchange_strong(began, sequence);
}

void LastLook::wrote(std::uint32_t sequence) {
  written_.store(sequence);
  count_.store(sequence);
}

std::optional<std::uint32_t> LastLook::sequence() const {
  const std::int64_t count = count_.load();
  if (count == kNone) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

std::optional<std::uint32_t> LastLook::written() const {
  const std::int64_t count = written_.load();
  if (count == kNone) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

Result<PeerWriteDone> write_peer_content(platform::Pasteboard& board, LastLook& look, std::string_view what,
                                         const std::function<bool()>& go_ahead, const ReplaceContents& replace) {
  const std::int64_t before = board.change_count();
  if (const auto looked = look.sequence()) {
    const std::uint32_t now = sequence_of(before);
    if (now != *looked) {
      // A peer can send content faster than the poll looks: the line is a
      // limited one.
      kLastLookLog.info_limited(
          "[clip:recv] pasteboard changed since this machine last looked (looked={} now={}); the local copy stays, "
          "{} from a peer not written",
          *looked, now, what);
      return PeerWriteDone{PeerWrite::LocalCopyKept, now};
    }
  }
  if (go_ahead && !go_ahead()) return PeerWriteDone{PeerWrite::Withdrawn, 0};
  auto count = replace();
  if (!count) {
    // Cut short after its clear: the count that clear left is this
    // process's doing.
    if (const auto cleared = board.last_cleared(); cleared && *cleared > before) look.wrote(sequence_of(*cleared));
    return unexpected(count.error());
  }
  const std::uint32_t sequence = sequence_of(*count);
  look.wrote(sequence);
  return PeerWriteDone{PeerWrite::Written, sequence};
}

Result<PeerWriteDone> write_peer_items(platform::Pasteboard& board, LastLook& look, std::string_view what,
                                       const std::function<bool()>& go_ahead,
                                       std::vector<platform::PasteboardItem> items) {
  return write_peer_content(board, look, what, go_ahead,
                            [&]() -> Result<std::int64_t> { return board.clear_and_write(std::move(items)); });
}

bool moved_since_look(const LastLook& look) {
  const auto looked = look.sequence();
  if (!looked) return false;
  const auto now = pasteboard_change_count();
  return now && *now != *looked;
}

}  // namespace pondrel::mac::clipboard
