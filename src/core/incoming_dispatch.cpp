#include "core/incoming_dispatch.hpp"

#include <deque>
#include <type_traits>

#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::core {

namespace {

template <class T, class... Ts>
constexpr bool one_of = (std::is_same_v<T, Ts> || ...);

bool same_sender(const net::IncomingPeerMessage& a, const net::IncomingPeerMessage& b) {
  if (a.device_id && b.device_id) return *a.device_id == *b.device_id;
  return !a.device_id && !b.device_id && a.addr == b.addr;
}

bool is_move(const net::IncomingPeerMessage& item) { return std::holds_alternative<net::MouseMove>(item.message); }

}  // namespace

IncomingGroup incoming_group(const net::Message& m) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (one_of<T, net::ClipText, net::ClipTextOffer, net::ClipTextRequest, net::ClipTextStart,
                             net::ClipTextChunk, net::ClipTextEnd, net::ClipFileStart, net::ClipFileChunk,
                             net::ClipFileEnd, net::ClipFileList, net::ClipFilesOffer, net::ClipFilesRequest,
                             net::ClipFilesRequestRange, net::ClipFilesEnd, net::ClipImageStart,
                             net::ClipImageEncodedStart, net::ClipImageOffer, net::ClipImageRequest,
                             net::ClipImageChunk, net::ClipImageEnd, net::ClipFilesCancel, net::ClipFilesMoved>)
          return IncomingGroup::Clipboard;
        else if constexpr (one_of<T, net::Discovery, net::Auth, net::AuthOk, net::AuthFail, net::ScreenInfo,
                                  net::ScreenLayout, net::ScreenShareState, net::InputDevices,
                                  net::InputDevicesRequest, net::InputDeviceSharing, net::Heartbeat,
                                  net::ScreenshotRequest>)
          return IncomingGroup::AlreadyHandled;
        else
          return IncomingGroup::Input;
      },
      m);
}

bool from_deleted_peer(const screen_layout::ScreenLayout& layout, const net::IncomingPeerMessage& item) {
  const auto source = screen_layout::local_stamp_source(layout);
  std::optional<std::string_view> device;
  if (item.device_id) device = *item.device_id;
  for (const auto& node : layout.deleted)
    if (node.geometry_source_id == source && screen_layout::screen_node_matches(node, device, item.addr)) return true;
  return false;
}

asio::awaitable<void> run_incoming_dispatch(DispatchChannels ch) {
  std::deque<net::IncomingPeerMessage> pending;
  while (ch.core_running->load()) {
    net::IncomingPeerMessage item;
    if (!pending.empty()) {
      item = std::move(pending.front());
      pending.pop_front();
    } else {
      // A bounded wait, so the task sees the core stop even when no peer speaks.
      auto next = co_await ch.incoming.async_recv_for(std::chrono::milliseconds(100));
      if (next.status == channel::RecvStatus::Closed) co_return;
      if (next.status != channel::RecvStatus::Item) continue;
      item = std::move(*next.item);
    }
    if (is_move(item)) {
      // Only the newest of a run of one sender's moves is worth injecting.
      while (!pending.empty() && is_move(pending.front()) && same_sender(pending.front(), item)) {
        item = std::move(pending.front());
        pending.pop_front();
      }
      while (pending.empty()) {
        auto more = ch.incoming.try_recv();
        if (more.status != channel::RecvStatus::Item) break;
        if (is_move(*more.item) && same_sender(*more.item, item))
          item = std::move(*more.item);
        else
          pending.push_back(std::move(*more.item));
      }
    }
    switch (incoming_group(item.message)) {
      case IncomingGroup::Clipboard: {
        auto sent = co_await ch.clipboard_inbound.async_send(std::move(item));
        if (!sent.ok()) co_return;
        break;
      }
      case IncomingGroup::AlreadyHandled:
        break;
      case IncomingGroup::Input: {
        if (from_deleted_peer(ch.layout->snapshot(), item)) break;
        if (!ch.inject.try_send(std::move(item)).ok()) co_return;
        break;
      }
    }
  }
}

}  // namespace pondrel::core
