#pragma once
// The clipboard's threads in core start-up: the shared handles over the
// pasteboard slot and outbound channel that start-up made, then the poll
// thread and the worker thread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "clipboard_engine/shared.hpp"
#include "common/channel.hpp"
#include "core_clipboard/clipboard_worker.hpp"
#include "core_clipboard/reply_routes.hpp"
#include "wire/message.hpp"

namespace pondrel::core {

struct ClipboardSide {
  std::shared_ptr<clipboard::ClipboardShared> shared = std::make_shared<clipboard::ClipboardShared>();
  std::shared_ptr<EngineSlot> engine = std::make_shared<EngineSlot>();
  std::shared_ptr<SharedReplyRoutes> routes = std::make_shared<SharedReplyRoutes>();
};

ClipboardSide make_clipboard_side(std::filesystem::path cache_dir, std::shared_ptr<clipboard::BackendSlot> backend,
                                  clipboard::OutboundSender outbound);

// The poll thread: detached, it runs until the outbound channel closes.
void start_clipboard_poll_thread(const ClipboardSide& side);

// The worker thread over the clipboard inbound channel; it ends when the
// channel closes or the running flag is clear.
template <class Item>
std::thread start_clipboard_worker_thread(const ClipboardSide& side, std::shared_ptr<std::atomic<bool>> running,
                                          channel::Receiver<Item> inbound, const Clock& clock = system_clock()) {
  ClipboardWorkerContext ctx{std::move(running), side.routes, side.engine, side.shared, &clock};
  return std::thread(run_clipboard_worker<Item>, std::move(ctx), std::move(inbound));
}

}  // namespace pondrel::core
