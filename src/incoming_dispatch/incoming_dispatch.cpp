#include "incoming_dispatch/incoming_dispatch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <deque>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "incoming_dispatch/incoming_groups.hpp"
#include "input/describe.hpp"
#include "input/incoming_coalesce.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::incoming_dispatch {

namespace {

const log::Logger kLog("pondrel::core");

}  // namespace

bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item) {
  const std::uint64_t local = screen_layout::local_stamp_source(layout);
  std::optional<std::string_view> device;
  if (item.device_id) device = *item.device_id;
  for (const auto& node : layout.deleted)
    if (node.geometry_source_id == local && screen_layout::screen_node_matches(node, device, item.addr)) return true;
  return false;
}

asio::awaitable<void> run_incoming_dispatch(DispatchContext ctx) {
  std::deque<wire::IncomingPeerMessage> pending;
  while (ctx.running->load()) {
    wire::IncomingPeerMessage item;
    if (!pending.empty()) {
      item = std::move(pending.front());
      pending.pop_front();
    } else {
      // A bounded wait, so the task sees the core stop even when no peer speaks.
      auto next = co_await ctx.incoming.async_recv_for(std::chrono::milliseconds(100));
      if (next.status == channel::RecvStatus::Closed) co_return;
      if (next.status != channel::RecvStatus::Item) continue;
      item = std::move(*next.item);
    }
    if (item.note != wire::SenderNote::None) {
      // News about a sender follows the sender's input to the injection
      // thread, whatever the layout says of the sender.
      if (ctx.inject.try_send(std::move(item)).status == channel::SendStatus::Closed) co_return;
      continue;
    }
    const std::size_t merged = pondrel::input::merge_incoming_moves(
        item, pending, [&]() -> std::optional<wire::IncomingPeerMessage> { return ctx.incoming.try_recv().item; },
        ctx.trace, pondrel::input::kDispatchStages);
    if (merged > 0 && ctx.merged_moves) ctx.merged_moves->fetch_add(merged, std::memory_order_relaxed);

    switch (incoming_group(item.message)) {
      case IncomingGroup::Clipboard: {
        auto sent = co_await ctx.clipboard_inbound.async_send(std::move(item));
        if (sent.status == channel::SendStatus::Closed) co_return;
        break;
      }
      case IncomingGroup::AlreadyHandled:
        break;
      case IncomingGroup::Input: {
        if (ctx.deleted_peer && ctx.deleted_peer(item)) {
          if (ctx.trace)
            kLog.info("[input:incoming:drop] addr={} frame={} reason=deleted_peer msg={}", item.addr.to_string(),
                      value_or_dash(item.frame_counter),
                      pondrel::input::describe_input_event(item.message));
          // Its key and button releases are dropped as well, so what it
          // holds here is let go now.
          wire::IncomingPeerMessage note{item.addr, item.device_id, {}, std::nullopt, wire::SenderNote::DeletedHere};
          if (ctx.inject.try_send(std::move(note)).status == channel::SendStatus::Closed) co_return;
          break;
        }
        if (ctx.inject.try_send(std::move(item)).status == channel::SendStatus::Closed) co_return;
        break;
      }
    }
  }
}

void spawn_incoming_dispatch(const asio::any_io_executor& executor, DispatchContext ctx) {
  asio::co_spawn(executor, run_incoming_dispatch(std::move(ctx)), asio::detached);
}

}  // namespace pondrel::incoming_dispatch
