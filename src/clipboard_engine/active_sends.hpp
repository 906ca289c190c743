#pragma once
// The data sends this machine runs for its peers, one entry per send from
// its start until its sender thread ends. The file table holds each send's
// stop, so a newer request for the same batch or a cancel can end it; an
// image send cannot be stopped and is only counted.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

#include "clipboard/image_format.hpp"
#include "common/cancel_signal.hpp"

namespace pondrel::clipboard_engine {

// One send: equal only when all four fields are equal, so two readers of the
// same file under their own targets run side by side.
struct FileSendKey {
  std::optional<std::uint64_t> file_id;  // absent: the whole batch
  std::uint64_t batch_id = 0;
  std::uint64_t transfer_id = 0;
  std::uint64_t target_id = 0;
  auto operator<=>(const FileSendKey&) const = default;
};

struct ActiveImageSend {
  std::chrono::steady_clock::time_point started;
  std::uint64_t offer_id = 0;
  clipboard::ImageFormat format = clipboard::kFormatPng;
};

}  // namespace pondrel::clipboard_engine
