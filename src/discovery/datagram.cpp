#include "discovery/datagram.hpp"

#include <algorithm>

#include "crypto/aead.hpp"
#include "wire/codec.hpp"

namespace pondrel::discovery {

std::vector<std::uint8_t> seal_announcement(const wire::Discovery& announcement, const crypto::Key& group_key,
                                            RandomSource& random) {
  const std::vector<std::uint8_t> plain = wire::encode_message(wire::Message(announcement));
  crypto::Nonce nonce{};
  random.fill(nonce);
  std::vector<std::uint8_t> out(nonce.begin(), nonce.end());
  // A copy that wipes itself when this frame goes.
  const crypto::Key key = group_key;
  crypto::seal_append(key, nonce, plain, out);
  return out;
}

std::optional<wire::Discovery> open_announcement(std::span<const std::uint8_t> datagram, const crypto::Key& group_key,
                                                std::string_view share_name, std::string_view local_device_id) {
  if (datagram.size() < crypto::kNonceSize) return std::nullopt;
  crypto::Nonce nonce{};
  std::copy_n(datagram.begin(), crypto::kNonceSize, nonce.begin());
  std::vector<std::uint8_t> plain;
  {
    const crypto::Key key = group_key;
    if (!crypto::open_into(key, nonce, datagram.subspan(crypto::kNonceSize), plain)) return std::nullopt;
  }
  auto message = wire::decode_message(plain);
  if (!message) return std::nullopt;
  auto* announcement = std::get_if<wire::Discovery>(&*message);
  if (announcement == nullptr) return std::nullopt;
  if (announcement->group_id != share_name || announcement->device_id == local_device_id) return std::nullopt;
  return std::move(*announcement);
}

}  // namespace pondrel::discovery
