#pragma once
// The clipboard's part of core start-up: the cache folder, the pasteboard
// backend (which may not open yet), the shared handles, the outbound channel,
// and the poll and worker threads.
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "clipboard_engine/shared.hpp"
#include "common/channel.hpp"
#include "core_clipboard/clipboard_worker.hpp"
#include "core_clipboard/reply_routes.hpp"
#include "net/message.hpp"

namespace pondrel::core {

inline constexpr std::size_t kClipboardOutboundCapacity = 256;
inline constexpr std::size_t kClipboardInboundCapacity = 128;

struct ClipboardSide {
  std::shared_ptr<clipboard::ClipboardShared> shared;
  std::shared_ptr<EngineSlot> engine = std::make_shared<EngineSlot>();
  std::shared_ptr<SharedReplyRoutes> routes = std::make_shared<SharedReplyRoutes>();
  // The outbound router's end of the clipboard outbound channel, until the
  // router takes it.
  channel::Receiver<net::Message> outbound;
};

// Everything before the threads start. A pasteboard that cannot be opened
// yet is logged; the poll thread keeps trying.
ClipboardSide open_clipboard_side(const std::filesystem::path& cache_dir);

// The poll thread: detached, it runs until the outbound channel closes.
void start_clipboard_poll_thread(ClipboardSide& side);

// The worker thread over the clipboard inbound channel; it ends when the
// channel closes or the running flag is clear.
template <class Item>
std::thread start_clipboard_worker_thread(ClipboardSide& side, std::shared_ptr<std::atomic<bool>> running,
                                          channel::Receiver<Item> inbound, const Clock& clock = system_clock()) {
  ClipboardWorkerContext ctx{std::move(running), side.routes, side.engine, side.shared, &clock};
  return std::thread(run_clipboard_worker<Item>, std::move(ctx), std::move(inbound));
}

}  // namespace pondrel::core
