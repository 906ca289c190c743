#pragma once
// Start-up's handles on the input threads and tasks: the outbound route
// thread, the injection thread and the incoming dispatch task. None is
// joined: the threads end with the running flag or their channel.
#include <asio/any_io_executor.hpp>

#include <atomic>
#include <memory>

#include "common/channel.hpp"
#include "core_input/incoming_dispatch.hpp"
#include "input/route_state.hpp"
#include "input/route_thread.hpp"
#include "mac/input/simulate.hpp"
#include "wire/incoming.hpp"

namespace pondrel::core_input {

void start_input_route_thread(channel::Receiver<pondrel::input::RouteItem> items, pondrel::input::RouteDelivery delivery,
                              std::shared_ptr<std::atomic<bool>> running, bool trace);

void start_input_inject_thread(channel::Receiver<wire::IncomingPeerMessage> items,
                               std::shared_ptr<mac::input::InjectionState> state,
                               std::shared_ptr<pondrel::input::RouteStateHandle> route_state,
                               std::shared_ptr<std::atomic<bool>> running, bool trace);

void spawn_incoming_dispatch(const asio::any_io_executor& executor, DispatchContext ctx);

}  // namespace pondrel::core_input
