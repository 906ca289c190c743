#include "core_input/input_threads.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <thread>

#include "mac/input/inject_thread.hpp"

namespace pondrel::core_input {

void start_input_route_thread(channel::Receiver<pondrel::input::RouteItem> items, pondrel::input::RouteDelivery delivery,
                              std::shared_ptr<std::atomic<bool>> running, bool trace) {
  // The thread blocks on the runtime for every delivery, so it must never
  // be one of the runtime's own workers.
  std::thread([router = pondrel::input::InputRouter(std::move(items), std::move(delivery), trace),
               running = std::move(running)]() mutable { pondrel::input::run_input_route(router, *running); })
      .detach();
}

void start_input_inject_thread(channel::Receiver<wire::IncomingPeerMessage> items,
                               std::shared_ptr<mac::input::InjectionState> state,
                               std::shared_ptr<pondrel::input::RouteStateHandle> route_state,
                               std::shared_ptr<std::atomic<bool>> running, bool trace) {
  std::thread([injector = mac::input::InputInjector(std::move(items), std::move(state), std::move(route_state), trace),
               running = std::move(running)]() mutable { mac::input::run_input_injector(injector, *running); })
      .detach();
}

void spawn_incoming_dispatch(const asio::any_io_executor& executor, DispatchContext ctx) {
  asio::co_spawn(executor, run_incoming_dispatch(std::move(ctx)), asio::detached);
}

}  // namespace pondrel::core_input
