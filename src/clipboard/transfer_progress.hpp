#pragma once
// The process-wide progress of the clipboard's current (or last) file
// transfer, replaced by the transfer code and copied by the status step.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pondrel::clipboard {

struct TransferProgress {
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool in_progress = false;
  bool operator==(const TransferProgress&) const = default;
};

// None until a transfer first reports.
std::optional<TransferProgress> current_transfer_progress();
void set_transfer_progress(TransferProgress progress);
// Clears it when there is one and `which` holds for it.
void clear_transfer_progress_if(const std::function<bool(const TransferProgress&)>& which);

}  // namespace pondrel::clipboard
