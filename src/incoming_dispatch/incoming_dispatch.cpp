#include "incoming_dispatch/incoming_dispatch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "incoming_dispatch/incoming_groups.hpp"
#include "input/describe.hpp"
#include "input/incoming_coalesce.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::incoming_dispatch {

namespace {

const log::Logger kIncomingDispatchLog("pondrel::core");

// How many of the lane's messages go on to the clipboard worker in one step.
constexpr std::size_t kClipboardLaneBatch = 64;

bool goes_to_clipboard_lane(const wire::IncomingPeerMessage& item) {
  return item.note == wire::SenderNote::None && incoming_group(item.message) == IncomingGroup::Clipboard;
}

}  // namespace

bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item) {
  const std::uint64_t local = screen_layout::local_stamp_source(layout);
  std::optional<std::string_view> device;
  if (item.device_id) device = *item.device_id;
  for (const auto& node : layout.deleted)
    if (node.geometry_source_id == local && screen_layout::screen_node_matches(node, device, item.addr)) return true;
  return false;
}

asio::awaitable<bool> IncomingDispatch::deliver(wire::IncomingPeerMessage item) {
  co_return co_await deliver_one(std::move(item), true);
}

asio::awaitable<bool> IncomingDispatch::deliver_one(wire::IncomingPeerMessage item, bool may_skip) {
  if (!ctx_.running->load()) co_return false;
  // News about a sender follows the sender's input to the injection thread,
  // whatever the layout says of the sender.
  if (item.note != wire::SenderNote::None) co_return send_to_injector(std::move(item), false);
  switch (incoming_group(item.message)) {
    case IncomingGroup::Clipboard: {
      auto sent = ctx_.clipboard_lane.try_send(std::move(item));
      if (sent.ok()) co_return true;
      if (sent.status == channel::SendStatus::Closed) co_return false;
      // The lane is full: this connection waits, nobody else does.
      auto waited = co_await ctx_.clipboard_lane.async_send(std::move(*sent.unsent));
      co_return waited.ok();
    }
    case IncomingGroup::AlreadyHandled:
      co_return true;
    case IncomingGroup::Input:
      if (ctx_.deleted_peer && ctx_.deleted_peer(item)) {
        if (ctx_.trace)
          kIncomingDispatchLog.info("[input:incoming:drop] addr={} frame={} reason=deleted_peer msg={}", item.addr.to_string(),
                    value_or_dash(item.frame_counter),
                    pondrel::input::describe_input_event(item.message));
        // Its key and button releases are dropped as well, so what it holds
        // here is let go now.
        wire::IncomingPeerMessage note{item.addr, item.device_id, {}, std::nullopt, wire::SenderNote::DeletedHere};
        co_return send_to_injector(std::move(note), false);
      }
      co_return send_to_injector(std::move(item), may_skip);
  }
  co_return true;
}

bool IncomingDispatch::send_to_injector(wire::IncomingPeerMessage item, bool may_skip) {
  if (!ctx_.inject_shortcut) return ctx_.inject.try_send(std::move(item)).status != channel::SendStatus::Closed;
  return ctx_.inject_shortcut->send(ctx_.inject, std::move(item), may_skip) != channel::SendStatus::Closed;
}

asio::awaitable<bool> IncomingDispatch::deliver_batch(std::deque<wire::IncomingPeerMessage>& items) {
  // Runs in order: a run of clipboard messages enters the lane in one
  // step, any other message goes its own way as deliver sends it.
  std::deque<wire::IncomingPeerMessage> run;
  while (!items.empty()) {
    const bool clipboard = goes_to_clipboard_lane(items.front());
    while (!items.empty() && goes_to_clipboard_lane(items.front()) == clipboard) {
      run.push_back(std::move(items.front()));
      items.pop_front();
    }
    bool open = true;
    if (!clipboard) {
      // A move with a newer one of its sender right behind it in the same
      // read is queued, so the injection thread merges the two (and what
      // follows them) instead of posting each.
      while (open && !run.empty()) {
        wire::IncomingPeerMessage item = std::move(run.front());
        run.pop_front();
        const bool newer_move_follows = !run.empty() && std::holds_alternative<wire::MouseMove>(item.message) &&
                                        std::holds_alternative<wire::MouseMove>(run.front().message) &&
                                        pondrel::input::peer_matches(item, run.front());
        open = co_await deliver_one(std::move(item), !newer_move_follows);
      }
      run.clear();
    } else {
      open = false;
      if (ctx_.running->load()) open = co_await ctx_.clipboard_lane.async_send_all(run);
    }
    if (!open) {
      items.clear();
      co_return false;
    }
  }
  co_return true;
}

asio::awaitable<void> run_clipboard_lane(channel::Receiver<wire::IncomingPeerMessage> lane,
                                         channel::Sender<wire::IncomingPeerMessage> clipboard_inbound) {
  // What the lane holds goes on in one step: the worker is woken once per
  // run of chunks, not once per chunk.
  std::deque<wire::IncomingPeerMessage> run;
  while (auto item = co_await lane.async_recv()) {
    run.push_back(std::move(*item));
    (void)lane.try_recv_batch(run, kClipboardLaneBatch);
    if (!co_await clipboard_inbound.async_send_all(run)) co_return;
  }
}

void spawn_clipboard_lane(const asio::any_io_executor& executor, channel::Receiver<wire::IncomingPeerMessage> lane,
                          channel::Sender<wire::IncomingPeerMessage> clipboard_inbound) {
  asio::co_spawn(executor, run_clipboard_lane(std::move(lane), std::move(clipboard_inbound)), asio::detached);
}

}  // namespace pondrel::incoming_dispatch
