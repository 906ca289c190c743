#pragma once
// The data sends this machine runs for its peers, one entry per send from
// its request until it ends (waiting for its turn in the file send pool
// counts). The file table holds each send's stop, so a newer request of
// the same peer for the same batch, that peer's cancel or its link's end
// can end it; an image send cannot be stopped and is only counted.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

#include "clipboard/image_format.hpp"
#include "clipboard_engine/peer_id.hpp"
#include "common/cancel_signal.hpp"

namespace pondrel::clipboard_engine {

// One send: equal only when all five fields are equal, so two readers of the
// same file under their own targets run side by side, and so do two peers'
// transfers of one batch.
struct FileSendKey {
  std::optional<std::uint64_t> file_id;  // absent: the whole batch
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint64_t target_id = 0;
  PeerId peer;  // who asked for it
  auto operator<=>(const FileSendKey&) const = default;
};

struct ActiveImageSend {
  std::chrono::steady_clock::time_point started;
  std::uint64_t offer_id = 0;
  clipboard::ImageFormat format = clipboard::kFormatPng;
  PeerId peer;  // who asked for it
};

}  // namespace pondrel::clipboard_engine
