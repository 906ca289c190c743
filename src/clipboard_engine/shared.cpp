#include "clipboard_engine/shared.hpp"

#include <utility>

#include "clipboard_engine/file_send_pool.hpp"

namespace pondrel::clipboard_engine {

std::shared_ptr<FileSendPool> make_file_send_pool() { return std::make_shared<FileSendPool>(); }

std::optional<OutboundSender> clone_outbound(OutboundSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.sender;
}

std::optional<OutboundSender> clone_outbound(ClipboardShared& shared) { return clone_outbound(*shared.outbound); }

void set_outbound(ClipboardShared& shared, OutboundSender sender) {
  std::lock_guard lock(shared.outbound->mutex);
  shared.outbound->sender = std::move(sender);
}

void release_outbound(ClipboardShared& shared) {
  std::lock_guard lock(shared.outbound->mutex);
  shared.outbound->sender.reset();
}

void AbandonedImageRequests::add(std::uint64_t transfer_id, ImageRequest request) {
  std::lock_guard lock(mutex_);
  requests_.emplace_back(transfer_id, request);
  while (requests_.size() > kAbandonedImageRequestLimit) requests_.pop_front();
}

std::optional<ImageRequest> AbandonedImageRequests::take(std::uint64_t transfer_id) {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (it->first != transfer_id) continue;
    const ImageRequest request = it->second;
    requests_.erase(it);
    return request;
  }
  return std::nullopt;
}

void UndeliveredRequests::add(wire::Message request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  while (requests_.size() > kUndeliveredRequestLimit) requests_.pop_front();
}

std::deque<wire::Message> UndeliveredRequests::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_, {});
}

StreamFailure source_loss(const ClipboardShared& shared, const PeerId& peer) {
  return !shared.reachable || shared.reachable(peer) ? StreamFailure::LinkEnded : StreamFailure::Unreachable;
}

void fail_source_stream(const ClipboardShared& shared, ClipboardStream& stream, const PeerId& source, StreamFailure why) {
  if (why != StreamFailure::LinkEnded || !shared.reachable) {
    fail_file_stream(stream, why);
    return;
  }
  fail_file_stream(stream, why, [reachable = shared.reachable, source] { return reachable(source); });
}

void insert_local_image_offer(ClipboardShared& shared, std::uint64_t offer_id, LocalImageOffer offer) {
  std::lock_guard lock(shared.local_image_offers.mutex);
  insert_keeping_newest(shared.local_image_offers.map, offer_id, std::move(offer), kLocalImageOfferLimit);
}

}  // namespace pondrel::clipboard_engine
