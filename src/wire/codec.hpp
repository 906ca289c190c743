#pragma once
// The peer wire encoding of a Message: its tag, then its fields in wire
// order; integers as LEB128 (zigzag for signed). Not the record encoding of
// the settings files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/message.hpp"

namespace pondrel::wire {

std::vector<std::uint8_t> encode_message(const Message& m);
// Appends the encoding to out (the frame writer reuses one buffer).
void encode_message_into(const Message& m, std::vector<std::uint8_t>& out);
// The same encoding in two parts, so a chunk's payload is never copied on
// its way to the cipher: appends all but a trailing byte string's bytes to
// `out` and returns those bytes (a view into m; empty when the message ends
// otherwise). `out` followed by the returned bytes is encode_message(m).
std::span<const std::uint8_t> encode_message_head(const Message& m, std::vector<std::uint8_t>& out);
// The length of encode_message(m), without copying a trailing byte string.
std::size_t encoded_message_size(const Message& m);

// A message from the front of bytes; trailing bytes are ignored. Nothing when
// the bytes are refused, for whatever reason; never throws on bad input and
// never reserves room by what the input announces.
std::optional<Message> decode_message(std::span<const std::uint8_t> bytes);

// When bytes decode as a Routed envelope, its payload as a view into bytes,
// without copying anything; nothing otherwise. Lets nested envelopes be
// followed in linear time.
std::optional<std::span<const std::uint8_t>> peek_routed_payload(std::span<const std::uint8_t> bytes);

}  // namespace pondrel::wire
