#include "wire/traffic_class.hpp"

#include <array>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "wire/codec.hpp"

namespace pondrel::wire {

namespace {

template <class T, class... Ts>
constexpr bool one_of = (std::is_same_v<T, Ts> || ...);

template <class T>
constexpr bool kInputVariant =
    one_of<T, MouseMove, MousePress, MouseRelease, Scroll, KeyPress, KeyRelease, InputFocus>;

template <class T>
constexpr bool kStreamVariant =
    one_of<T, ClipTextStart, ClipTextChunk, ClipTextEnd, ClipFileStart, ClipFileChunk, ClipFileEnd,
           ClipFilesEnd, ClipImageStart, ClipImageEncodedStart, ClipImageChunk, ClipImageEnd>;

// ClipText to ClipImageEnd in declaration order, and the two batch closers.
template <class T>
constexpr bool kClipboardVariant = [] {
  constexpr std::size_t first = 12, last = 31;
  bool in_range = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((in_range = in_range || (std::is_same_v<T, std::variant_alternative_t<I, Message>> &&
                              I >= first && I <= last)),
     ...);
  }(std::make_index_sequence<kMessageVariantCount>{});
  return in_range || one_of<T, ClipFilesCancel, ClipFilesMoved>;
}();
static_assert(std::is_same_v<std::variant_alternative_t<12, Message>, ClipText> &&
              std::is_same_v<std::variant_alternative_t<31, Message>, ClipImageEnd>);

bool low_priority_direct(const Message& m) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClipText>) return v.data.size() > kSmallClipTextLimit;
        else return kStreamVariant<T>;
      },
      m);
}

// The class of a message that is not an envelope (or one whose payload does
// not decode, which is Control like every non-clipboard message).
TrafficClass class_direct(const Message& m) {
  return std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (kInputVariant<T>) return TrafficClass::RealtimeInput;
        else if (low_priority_direct(m)) return TrafficClass::LowPriorityData;
        else if constexpr (kClipboardVariant<T>) return TrafficClass::DeferredControl;
        else return TrafficClass::Control;
      },
      m);
}

// Follows nested envelopes without recursion and without copying payloads:
// a 1 MiB frame may nest a hundred thousand envelopes, which a recursive,
// copying walk would answer with a stack overflow or gigabytes of copies.
// Gives the innermost message, or nothing when some payload does not decode.
std::optional<Message> innermost(std::span<const std::uint8_t> payload) {
  while (auto inner = peek_routed_payload(payload)) payload = *inner;
  if (!payload.empty() && payload[0] == Routed::kTag) return std::nullopt;
  return decode_message(payload);
}

// The class of each alternative that the class of does not depend on the
// message's fields, by tag; ClipText (by its length) and unknown tags are
// left out.
constexpr std::array<std::optional<TrafficClass>, 256> kClassByTag = [] {
  std::array<std::optional<TrafficClass>, 256> table{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using T = std::variant_alternative_t<I, Message>;
          if constexpr (std::is_same_v<T, ClipText>) return;
          else if constexpr (kInputVariant<T>) table[T::kTag] = TrafficClass::RealtimeInput;
          else if constexpr (kStreamVariant<T>) table[T::kTag] = TrafficClass::LowPriorityData;
          else if constexpr (kClipboardVariant<T>) table[T::kTag] = TrafficClass::DeferredControl;
          else table[T::kTag] = TrafficClass::Control;
        }(),
        ...);
  }(std::make_index_sequence<kMessageVariantCount>{});
  return table;
}();

}  // namespace

TrafficClass classify_envelope(const Routed& envelope) {
  std::span<const std::uint8_t> payload = envelope.payload;
  while (auto inner = peek_routed_payload(payload)) payload = *inner;
  if (!payload.empty())
    if (auto known = kClassByTag[payload[0]]) return *known;
  auto inner = innermost(payload);
  return inner ? class_direct(*inner) : TrafficClass::Control;
}

std::string_view traffic_class_name(TrafficClass c) {
  switch (c) {
    case TrafficClass::RealtimeInput: return "RealtimeInput";
    case TrafficClass::Control: return "Control";
    case TrafficClass::DeferredControl: return "DeferredControl";
    case TrafficClass::LowPriorityData: return "LowPriorityData";
  }
  return "Control";
}

std::optional<Message> decode_routed_payload(const Message& m) {
  const auto* routed = std::get_if<Routed>(&m);
  if (routed == nullptr) return std::nullopt;
  return decode_message(routed->payload);
}

TrafficClass classify_message(const Message& m) {
  const auto* routed = std::get_if<Routed>(&m);
  if (routed == nullptr) return class_direct(m);
  auto inner = innermost(routed->payload);
  return inner ? class_direct(*inner) : TrafficClass::Control;
}

bool is_realtime_input(const Message& m) {
  const Message* target = &m;
  std::optional<Message> inner;
  if (std::holds_alternative<Routed>(m)) {
    inner = decode_routed_payload(m);
    if (!inner) return false;
    target = &*inner;
  }
  return std::visit([](const auto& v) { return kInputVariant<std::decay_t<decltype(v)>>; }, *target);
}

bool is_press(const Message& m) {
  return std::holds_alternative<KeyPress>(m) || std::holds_alternative<MousePress>(m) ||
         std::holds_alternative<Scroll>(m);
}

bool is_low_priority_data(const Message& m) {
  const auto* routed = std::get_if<Routed>(&m);
  if (routed == nullptr) return low_priority_direct(m);
  auto inner = innermost(routed->payload);
  return inner && low_priority_direct(*inner);
}

}  // namespace pondrel::wire
