#pragma once
// The clipboard engine's shared handle: the outlet of its messages to peers
// and the image bytes of this machine's image offers, each behind its own
// lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/channel.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard {

inline constexpr std::size_t kClipboardOutboundCapacity = 256;

struct ClipboardHandle {
  std::mutex outbound_mu;
  std::optional<channel::Sender<wire::Message>> outbound;  // none: the engine has no outlet

  std::mutex offered_images_mu;
  std::map<std::uint64_t, std::vector<std::uint8_t>> offered_images;  // offer id -> PNG bytes
};

}  // namespace pondrel::clipboard
