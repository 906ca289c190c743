#include "core_clipboard/clipboard_startup.hpp"

#include "clipboard_engine/poll.hpp"

namespace pondrel::core {

ClipboardSide make_clipboard_side(std::filesystem::path cache_dir, std::shared_ptr<clipboard::BackendSlot> backend,
                                  clipboard::OutboundSender outbound) {
  ClipboardSide side;
  side.shared->cache_dir = std::move(cache_dir);
  side.shared->backend = std::move(backend);
  clipboard::set_outbound(*side.shared, std::move(outbound));
  return side;
}

void start_clipboard_poll_thread(const ClipboardSide& side) {
  auto sender = clipboard::clone_outbound(*side.shared);
  if (!sender) return;
  std::thread(clipboard::run_clipboard_poll, side.shared, std::move(*sender), clipboard::Sleep{}).detach();
}

}  // namespace pondrel::core
