#pragma once
// The two keys of the peer link: the group key of a share (name and
// password), and the frame key that seals a connection's handshake frames
// before either side knows whether the other belongs to the share.
#include <optional>
#include <string_view>

#include "crypto/key.hpp"

namespace pondrel::crypto {

// SHA-256 of the share name's bytes, ":" and the password's bytes. No
// trimming or case folding: the user's exact bytes decide the share. An
// empty password hashes like no password.
Key hash_share_credentials(std::string_view share_name, std::optional<std::string_view> password);

// The frame key's digest input. Every core of a deployment must use the same
// two labels, or they cannot open each other's handshake frames; changing
// them is a protocol change.
struct FrameKeyLabels {
  std::string_view domain;   // 17 ASCII bytes
  std::string_view context;  // 11 ASCII bytes
};
inline constexpr FrameKeyLabels kFrameKeyLabels{"pondrel.peer-link", "handshake/1"};
static_assert(kFrameKeyLabels.domain.size() == 17 && kFrameKeyLabels.context.size() == 11);

// SHA-256 of the two labels; the same on every run and every core.
Key derive_frame_key();

}  // namespace pondrel::crypto
