#pragma once
// The sending half of clipboard sync: a thread that looks at the pasteboard
// every 350 ms and publishes what the user copied. Content that came from a
// peer is recognised by its change count (while the pasteboard stands where
// this process's own write left it) or its hash, and not sent back. Each
// look is recorded (mac/clipboard/last_look.hpp): until the poll has looked
// at what the user copied, no peer's content replaces it.
//
// A copied image is told by its own bytes in one format: most images come
// as the same list of formats, and by that alone a new image copied after a
// peer's looked like that peer's image. The user's copy of the very image a
// peer sent is still the peer's (ReceivedImageData). And a copy of a peer's
// content counts as the peer's only while that content is newer than what
// this machine published last: copied again after the user's own copy went
// out, it is new again for the other desks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "clipboard_engine/shared.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::chrono::milliseconds kPollPeriod{350};

// Texts that start with this (after white space) are the screen-session
// handshake and never leave the machine.
inline constexpr std::string_view kScreenMarker = "Pondrel-Screen/1:";

struct PublishState {
  std::uint64_t last_signature = 0;  // 0 = none
  std::optional<std::uint32_t> last_sequence;
  // The number of the newest peer content (RemoteEcho::applied) when this
  // machine last published; while it is still that, the peer's content is
  // older than this machine's publication.
  std::uint64_t remote_at_publish = 0;
};

// Whether content with this signature, seen at this change count, is new
// local content to publish; updates the state.
bool should_publish_local_change(std::uint64_t signature, std::optional<std::uint32_t> sequence,
                                 PublishState& state, std::uint64_t last_remote_hash);

// True for a text whose first non-white-space characters are the marker.
bool starts_with_screen_marker(std::string_view text);

enum class PassResult { Continue, Stop };

// One look at the pasteboard (everything after the sleep). Stop when the
// outbound channel is closed.
PassResult poll_pass(ClipboardShared& shared, OutboundSender& sender, PublishState& state);

using Sleep = std::function<void(std::chrono::milliseconds)>;

// Runs until the outbound channel closes.
void run_clipboard_poll(std::shared_ptr<ClipboardShared> shared, OutboundSender sender, Sleep sleep = {});

}  // namespace pondrel::clipboard_engine
