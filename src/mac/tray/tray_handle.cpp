#include "mac/tray/tray_handle.hpp"

namespace pondrel::mac::tray {

void TrayHandle::push(TrayAction action) {
  std::lock_guard lock(mutex_);
  if (has_queue_) queue_.push_back(action);
}

std::vector<TrayAction> TrayHandle::drain() {
  std::lock_guard lock(mutex_);
  std::vector<TrayAction> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

void TrayHandle::set_titles(const std::string& first, const std::string& quit) const {
  if (titles_) titles_(first, quit);
}

}  // namespace pondrel::mac::tray
