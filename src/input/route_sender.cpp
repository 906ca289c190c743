#include "input/route_sender.hpp"

#include "common/log.hpp"

namespace pondrel::input {

namespace {
const log::Logger kRouteSenderLog("pondrel::input");

// A pointer move toward one peer: never held up for queue room on its way
// out, so the tap may deliver it itself. Other input may wait for room.
bool route_item_may_skip(const RouteItem& item) {
  return item.target && std::holds_alternative<wire::MouseMove>(item.message);
}
}  // namespace

void RouteSender::send(RouteItem item) {
  std::lock_guard lock(mu_);
  if (!sender_) return;
  channel::SendStatus sent = channel::SendStatus::Sent;
  if (shortcut_) {
    const bool may_skip = route_item_may_skip(item);
    sent = shortcut_->send(*sender_, std::move(item), may_skip);
  } else {
    sent = sender_->try_send(std::move(item)).status;
  }
  if (sent != channel::SendStatus::Sent) {
    sender_.reset();
    kRouteSenderLog.error("Failed to send input event");
  }
}

}  // namespace pondrel::input
