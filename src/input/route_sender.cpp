#include "input/route_sender.hpp"

#include "common/log.hpp"

namespace pondrel::input {

namespace {
const log::Logger kRouteSenderLog("pondrel::input");
}  // namespace

void RouteSender::send(RouteItem item) {
  std::lock_guard lock(mu_);
  if (!sender_) return;
  if (!sender_->try_send(std::move(item)).ok()) {
    sender_.reset();
    kRouteSenderLog.error("Failed to send input event");
  }
}

}  // namespace pondrel::input
