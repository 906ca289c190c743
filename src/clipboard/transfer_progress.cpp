#include "clipboard/transfer_progress.hpp"

#include <mutex>

namespace pondrel::clipboard {

namespace {
std::mutex progress_mu;
std::optional<TransferProgress> progress;
}  // namespace

std::optional<TransferProgress> current_transfer_progress() {
  std::lock_guard lock(progress_mu);
  return progress;
}

void set_transfer_progress(TransferProgress p) {
  std::lock_guard lock(progress_mu);
  progress = std::move(p);
}

void clear_transfer_progress_if(const std::function<bool(const TransferProgress&)>& which) {
  std::lock_guard lock(progress_mu);
  if (progress && which(*progress)) progress.reset();
}

}  // namespace pondrel::clipboard
