#include "core/net_events.hpp"

#include "common/log.hpp"

namespace pondrel::core {

namespace {
const log::Logger kLog("pondrel::core");
}  // namespace

void handle_net_event(CoreState&, const net::CoreEvent& event) {
  std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, net::Listening>) {
          kLog.info("[core] listening on {}", e.port);
        } else {
          // Classification into recent event lines comes with the peer
          // link's event handling; until then the problem is logged.
          kLog.warn("[core] {}: {}", e.context, e.detail);
        }
      },
      event);
}

void handle_net_events(CoreState& s) {
  for (;;) {
    auto r = s.events.try_recv();
    if (!r.item) return;
    handle_net_event(s, *r.item);
  }
}

}  // namespace pondrel::core
