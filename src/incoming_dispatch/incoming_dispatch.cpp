#include "incoming_dispatch/incoming_dispatch.hpp"

#include <optional>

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

bool goes_to_clipboard_lane(const wire::IncomingPeerMessage& item) {
  return item.note == wire::SenderNote::None && incoming_group(item.message) == IncomingGroup::Clipboard;
}

// What a drop line names: the kind only, as a key press names what the
// user typed.
std::string_view dropped_kind(const wire::IncomingPeerMessage& item) {
  switch (item.note) {
    case wire::SenderNote::LinkEnded: return "link_ended";
    case wire::SenderNote::DeletedHere: return "deleted_here";
    case wire::SenderNote::OutOfReach: return "out_of_reach";
    case wire::SenderNote::None: break;
  }
  return wire::message_kind_name(item.message);
}

// What one link delivers: the dispatch's way, with the link's own lane.
class LinkDispatch final : public peer_link::IncomingSink {
 public:
  LinkDispatch(std::shared_ptr<IncomingDispatch> dispatch, std::unique_ptr<ClipboardLane> lane)
      : dispatch_(std::move(dispatch)), lane_(std::move(lane)) {}
  asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) override {
    co_return co_await dispatch_->deliver_on(*lane_, std::move(item));
  }
  asio::awaitable<bool> deliver_batch(std::deque<wire::IncomingPeerMessage>& items) override {
    co_return co_await dispatch_->deliver_batch_on(*lane_, items);
  }
  bool deliver_input(wire::IncomingPeerMessage item) override { return dispatch_->deliver_input(std::move(item)); }

 private:
  std::shared_ptr<IncomingDispatch> dispatch_;
  std::unique_ptr<ClipboardLane> lane_;
};

}  // namespace

bool deleted_here(const screen_layout::ScreenLayout& layout, const wire::IncomingPeerMessage& item) {
  const std::uint64_t local = screen_layout::local_stamp_source(layout);
  std::optional<std::string_view> device;
  if (item.device_id) device = *item.device_id;
  for (const auto& node : layout.deleted)
    if (node.geometry_source_id == local && screen_layout::screen_node_matches(node, device, item.addr)) return true;
  return false;
}

ClipboardLane& IncomingDispatch::shared_lane() {
  std::call_once(shared_lane_once_, [this] { shared_lane_ = ctx_.clipboard_lanes->open(); });
  return *shared_lane_;
}

std::shared_ptr<peer_link::IncomingSink> IncomingDispatch::for_link() {
  auto self = weak_from_this().lock();
  if (!self) return nullptr;
  return std::make_shared<LinkDispatch>(std::move(self), ctx_.clipboard_lanes->open());
}

asio::awaitable<bool> IncomingDispatch::deliver(wire::IncomingPeerMessage item) {
  co_return co_await deliver_one(shared_lane(), std::move(item), true);
}

asio::awaitable<bool> IncomingDispatch::deliver_batch(std::deque<wire::IncomingPeerMessage>& items) {
  co_return co_await deliver_batch_on(shared_lane(), items);
}

asio::awaitable<bool> IncomingDispatch::deliver_on(ClipboardLane& lane, wire::IncomingPeerMessage item) {
  co_return co_await deliver_one(lane, std::move(item), true);
}

asio::awaitable<bool> IncomingDispatch::deliver_one(ClipboardLane& lane, wire::IncomingPeerMessage item,
                                                    bool may_skip) {
  if (!ctx_.running->load()) co_return false;
  // News about a sender follows the sender's input to the injection thread,
  // whatever the layout says of the sender. The end of its link, or of
  // every way to it, also follows its clipboard traffic to the worker,
  // which ends what the clipboard still does for that peer.
  if (item.note != wire::SenderNote::None) {
    std::optional<wire::IncomingPeerMessage> to_clipboard;
    if (item.note == wire::SenderNote::LinkEnded || item.note == wire::SenderNote::OutOfReach) to_clipboard = item;
    const bool injected = send_to_injector(std::move(item), false);
    if (to_clipboard) (void)co_await lane.send_last(std::move(*to_clipboard));
    co_return injected;
  }
  switch (incoming_group(item.message)) {
    case IncomingGroup::Clipboard:
      // Its lane full, this link waits; nobody else does.
      co_return co_await lane.send(std::move(item));
    case IncomingGroup::AlreadyHandled:
      co_return true;
    case IncomingGroup::Input:
      co_return deliver_to_injector(std::move(item), may_skip);
  }
  co_return true;
}

bool IncomingDispatch::deliver_input(wire::IncomingPeerMessage item) {
  if (!ctx_.running->load()) return false;
  return deliver_to_injector(std::move(item), true);
}

bool IncomingDispatch::deliver_to_injector(wire::IncomingPeerMessage item, bool may_skip) {
  if (ctx_.deleted_peer && ctx_.deleted_peer(item)) {
    if (ctx_.trace)
      kIncomingDispatchLog.info("[input:incoming:drop] addr={} frame={} reason=deleted_peer msg={}",
                                item.addr.to_string(), value_or_dash(item.frame_counter),
                                pondrel::input::describe_input_event(item.message));
    // Its key and button releases are dropped as well, so what it holds
    // here is let go now.
    wire::IncomingPeerMessage note{item.addr, item.device_id, {}, std::nullopt, wire::SenderNote::DeletedHere};
    return send_to_injector(std::move(note), false);
  }
  return send_to_injector(std::move(item), may_skip);
}

bool IncomingDispatch::send_to_injector(wire::IncomingPeerMessage item, bool may_skip) {
  const bool droppable = item.note == wire::SenderNote::None &&
                         (std::holds_alternative<wire::MouseMove>(item.message) ||
                          std::holds_alternative<wire::Scroll>(item.message) ||
                          std::holds_alternative<wire::KeyPress>(item.message) ||
                          std::holds_alternative<wire::MousePress>(item.message));
  if (droppable && ctx_.inject.queued() >= kInjectBacklog) {
    kIncomingDispatchLog.warn_limited("[input:incoming:drop] addr={} frame={} reason=inject_backlog msg={}",
                                      item.addr.to_string(), value_or_dash(item.frame_counter), dropped_kind(item));
    return true;
  }
  const SocketAddr addr = item.addr;
  const auto frame = item.frame_counter;
  const auto kind = dropped_kind(item);
  const auto status = ctx_.inject_shortcut ? ctx_.inject_shortcut->send(ctx_.inject, std::move(item), may_skip)
                                           : ctx_.inject.try_send(std::move(item)).status;
  // Past the capacity even releases and a sender's news are dropped.
  if (status == channel::SendStatus::Full)
    kIncomingDispatchLog.warn_limited("[input:incoming:drop] addr={} frame={} reason=inject_full msg={}",
                                      addr.to_string(), value_or_dash(frame), kind);
  return status != channel::SendStatus::Closed;
}

asio::awaitable<bool> IncomingDispatch::deliver_batch_on(ClipboardLane& lane,
                                                         std::deque<wire::IncomingPeerMessage>& items) {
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
        open = co_await deliver_one(lane, std::move(item), !newer_move_follows);
      }
      run.clear();
    } else {
      open = false;
      if (ctx_.running->load()) open = co_await lane.send_all(run);
    }
    if (!open) {
      items.clear();
      co_return false;
    }
  }
  co_return true;
}

}  // namespace pondrel::incoming_dispatch
