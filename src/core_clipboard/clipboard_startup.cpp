#include "core_clipboard/clipboard_startup.hpp"

#include "clipboard_engine/poll.hpp"
#include "common/log.hpp"

namespace pondrel::core {

namespace {
const log::Logger kLog("pondrel::clipboard");
}

ClipboardSide open_clipboard_side(const std::filesystem::path& cache_dir) {
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);  // received files fall back elsewhere when this fails

  ClipboardSide side;
  side.shared = std::make_shared<clipboard::ClipboardShared>();
  side.shared->cache_dir = cache_dir;
  if (auto backend = clipboard::open_pasteboard_backend()) {
    side.shared->backend->backend = std::move(*backend);
  } else {
    kLog.warn("[clip:poll] clipboard unavailable at startup; core will keep running and retry: {}",
              backend.error().text);
  }
  auto [tx, rx] = channel::make_channel<net::Message>(kClipboardOutboundCapacity);
  clipboard::set_outbound(*side.shared, std::move(tx));
  side.outbound = std::move(rx);
  return side;
}

void start_clipboard_poll_thread(ClipboardSide& side) {
  auto sender = clipboard::clone_outbound(*side.shared);
  if (!sender) return;
  std::thread(clipboard::run_clipboard_poll, side.shared, std::move(*sender), clipboard::Sleep{}).detach();
}

}  // namespace pondrel::core
