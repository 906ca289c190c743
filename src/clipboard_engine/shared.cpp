#include "clipboard_engine/shared.hpp"

namespace pondrel::clipboard_engine {

std::optional<OutboundSender> clone_outbound(ClipboardShared& shared) {
  std::lock_guard lock(shared.outbound_mutex);
  return shared.outbound;
}

void set_outbound(ClipboardShared& shared, OutboundSender sender) {
  std::lock_guard lock(shared.outbound_mutex);
  shared.outbound = std::move(sender);
}

void insert_local_image_offer(ClipboardShared& shared, std::uint64_t offer_id, LocalImageOffer offer) {
  std::lock_guard lock(shared.local_image_offers.mutex);
  insert_keeping_newest(shared.local_image_offers.map, offer_id, std::move(offer), kLocalImageOfferLimit);
}

}  // namespace pondrel::clipboard_engine
