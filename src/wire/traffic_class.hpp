#pragma once
// Traffic classes decide how an outgoing message is admitted to a peer's
// queue and in which order it leaves, so input never waits behind clipboard
// data. A Routed envelope whose payload decodes takes the class of what it
// carries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "wire/message.hpp"

namespace pondrel::wire {

enum class TrafficClass : std::uint8_t {
  RealtimeInput = 0,
  Control = 1,
  DeferredControl = 2,
  LowPriorityData = 3,
};

std::string_view traffic_class_name(TrafficClass c);

// ClipText longer than this many bytes is a data stream, not a control message.
inline constexpr std::size_t kSmallClipTextLimit = 0x80000;

// The message inside a Routed envelope, when its payload decodes.
std::optional<Message> decode_routed_payload(const Message& m);

TrafficClass classify_message(const Message& m);
// The class of an envelope, told by the innermost payload's tag, and a
// ClipText by its length, without copying a chunk's bytes as decoding the
// payload whole would; Control when the payload does not decode.
TrafficClass classify_envelope(const Routed& envelope);
// One of the seven input variants, or a Routed holding one directly.
bool is_realtime_input(const Message& m);
// Input that acts where it is posted, as it is (not in an envelope): a key
// or button going down, or the wheel. A move only places the pointer; a
// release lets go of what a press took.
bool is_press(const Message& m);
// A clipboard data stream (or large ClipText), following envelopes to any depth.
bool is_low_priority_data(const Message& m);

// Position of the first message of the class in a run of queued messages.
template <class Range, class Proj = std::identity>
std::optional<std::size_t> first_of_class(const Range& run, TrafficClass c, Proj proj = {}) {
  std::size_t i = 0;
  for (const auto& item : run) {
    if (classify_message(std::invoke(proj, item)) == c) return i;
    ++i;
  }
  return std::nullopt;
}

}  // namespace pondrel::wire
