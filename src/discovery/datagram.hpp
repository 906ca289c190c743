#pragma once
// A discovery datagram: a 12-byte nonce, then the encoded Discovery sealed
// with ChaCha20-Poly1305 under the share's group key. Only cores of the
// same share name and password can read it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/random.hpp"
#include "crypto/key.hpp"
#include "wire/message.hpp"

namespace pondrel::discovery {

std::vector<std::uint8_t> seal_announcement(const wire::Discovery& announcement, const crypto::Key& group_key,
                                            RandomSource& random);

// The announcement of another core of this share; nothing (and no reason,
// since unreadable datagrams are dropped silently) when the bytes are too
// short, do not open under the key, are no Discovery, name another share or
// are this core's own.
std::optional<wire::Discovery> open_announcement(std::span<const std::uint8_t> datagram, const crypto::Key& group_key,
                                                std::string_view share_name, std::string_view local_device_id);

}  // namespace pondrel::discovery
