#pragma once
// The data sends this machine runs for its peers, one entry per send from
// its request until it ends (waiting for its turn in the file send pool
// counts). The file table holds each send's stop, so a newer request of
// the same peer for the same batch, that peer's cancel or its link's end
// can end it; an image send cannot be stopped: it is counted, and waits for
// one of a few sender threads.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "clipboard/image_format.hpp"
#include "clipboard_engine/local_image_offer.hpp"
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

// One accepted image request: what its send needs of the offer, kept from
// the request, as the offer may change before the send's turn.
struct ActiveImageSend {
  std::chrono::steady_clock::time_point started;
  std::uint64_t offer_id = 0;
  clipboard::ImageFormat format = clipboard::kFormatPng;
  PeerId peer;  // who asked for it
  std::optional<std::uint32_t> sequence;  // the pasteboard change count the offer was made at
  std::optional<StoredImage> stored_image;
};

// One image send: the transfer id it answers, and the peer that asked
// under it. Two peers that ask under one transfer id get a send each.
struct ImageSendKey {
  PeerId peer;
  std::uint64_t transfer_id = 0;
  bool operator==(const ImageSendKey&) const = default;
};
struct ImageSendKeyHash {
  std::size_t operator()(const ImageSendKey& k) const noexcept {
    return PeerIdHash{}(k.peer) * 31 + std::hash<std::uint64_t>{}(k.transfer_id);
  }
};

// The image sends accepted, running or waiting in line. Each running send
// is a thread with its own encoded copy of the image; a waiting one holds
// only its ids and a reference to the offer's stored bytes.
struct ImageSends {
  std::mutex mutex;
  std::unordered_map<ImageSendKey, ActiveImageSend, ImageSendKeyHash> map;  // guarded by mutex
  std::deque<ImageSendKey> waiting;                                         // in turn; guarded by mutex
  std::size_t running = 0;  // sender threads alive; guarded by mutex
};

}  // namespace pondrel::clipboard_engine
