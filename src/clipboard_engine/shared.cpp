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

}  // namespace pondrel::clipboard_engine
