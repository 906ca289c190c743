#pragma once
// The sending half of clipboard sync: a thread that looks at the pasteboard
// every 350 ms and publishes what the user copied. Content that came from a
// peer is recognised by its hash or change count and not sent back. Each
// look is recorded (mac/clipboard/last_look.hpp): until the poll has looked
// at what the user copied, no peer's content replaces it.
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
