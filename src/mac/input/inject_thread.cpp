#include "mac/input/inject_thread.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "input/incoming_coalesce.hpp"
#include "input/inject_math.hpp"
#include "input/input_focus.hpp"
#include "input/input_sender.hpp"
#include "input/keys.hpp"
#include "wire/message_text.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::mac::input {

namespace {

using pondrel::input::key_from_hid_usage;

const log::Logger kInjectThreadInputLog("pondrel::input");
const log::Logger kInjectThreadCoreLog("pondrel::core");

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Posts one event and writes its line with the time the post took. The
// line's detail is made only for a log that shows it: every move comes here.
template <class Detail>
void post_timed(InjectionState& state, const SimulatedEvent& event, const InputSender& by, std::string_view name,
                const Detail& detail) {
  auto start = std::chrono::steady_clock::now();
  (void)simulate_input_event(state, event, by);
  if (!kInjectThreadInputLog.enabled(log::Level::Info)) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  kInjectThreadInputLog.info("[input:inject] event={} {} elapsed_us={}", name, detail(), us);
}

void inject_key(InjectionState& state, const InputSender& by, std::uint32_t code, bool release) {
  auto key = key_from_hid_usage(code);
  if (!key) {
    // A key code is what the user typed: never above debug.
    kInjectThreadInputLog.debug("Ignoring unsupported key code {}", code);
    return;
  }
  post_timed(state, SimulatedEvent::key_event(*key, release), by, release ? "KeyRelease" : "KeyPress",
             [&] { return fmt::format("code={} key={}", code, *key); });
}

}  // namespace

InputInjector::Step InputInjector::step(std::chrono::steady_clock::duration wait) {
  auto r = channel::take_next(pending_, items_, wait);
  if (r.status == channel::RecvStatus::Closed) return Step::Closed;
  if (r.status != channel::RecvStatus::Item) return Step::Idle;
  // The dispatch posts nothing itself from here until what was taken out
  // is posted.
  std::unique_lock<std::mutex> held;
  if (shortcut_) held = shortcut_->hold();
  IncomingPeerMessage current = std::move(*r.item);
  const std::size_t dropped = pondrel::input::merge_incoming_moves(
      current, pending_,
      [this]() -> std::optional<IncomingPeerMessage> { return items_.try_recv().item; },
      trace_, pondrel::input::kInjectStages);
  merged_moves_ += dropped;
  inject(current);
  if (shortcut_) shortcut_->done(1 + dropped);
  return Step::Injected;
}

bool InputInjector::inject_at_once(const IncomingPeerMessage& item) {
  if (item.note != wire::SenderNote::None) return false;
  const bool posts_one = std::visit(
      Overloaded{
          [](const wire::MouseMove&) { return true; },
          [](const wire::MousePress&) { return true; },
          [](const wire::MouseRelease&) { return true; },
          [](const wire::Scroll&) { return true; },
          [](const wire::KeyPress&) { return true; },
          [](const wire::KeyRelease&) { return true; },
          [](const auto&) { return false; },
      },
      item.message);
  if (posts_one) inject(item);
  return posts_one;
}

void InputInjector::inject(const IncomingPeerMessage& item) {
  const InputSender by = pondrel::input::sender_of(item);
  // The sender is gone for good, or for this machine: it can no longer let
  // go of what it holds here. Its earlier input came before this note.
  switch (item.note) {
    case wire::SenderNote::None: break;
    case wire::SenderNote::LinkEnded: let_go(state_->injected.take_held_for(by), "peer_disconnected", false); return;
    case wire::SenderNote::DeletedHere: let_go(state_->injected.take_held_for(by), "peer_deleted", true); return;
    case wire::SenderNote::OutOfReach: let_go(state_->injected.take_held_for(by), "peer_out_of_reach", false); return;
  }
  if (trace_ && kInjectThreadCoreLog.enabled(log::Level::Info))
    kInjectThreadCoreLog.info("[input:incoming:inject] addr={} frame={} msg={}", item.addr.to_string(),
                  value_or_dash(item.frame_counter),
                  wire::message_log_text(item.message));
  if (drop_after_stall(item)) return;
  paste_.observe(item.message, state_->paste_intent.get(), *state_->clock);
  std::visit(
      Overloaded{
          [&](const wire::MouseMove& m) {
            post_timed(*state_, SimulatedEvent::move_to(m.dx, m.dy), by, "MouseMove",
                       [&] { return fmt::format("x={} y={}", m.dx, m.dy); });
          },
          [&](const wire::MousePress& m) {
            post_timed(*state_, SimulatedEvent::button_event(mouse_button_from_wire(m.button), false), by,
                       "MousePress", [&] { return fmt::format("button={}", m.button); });
          },
          [&](const wire::MouseRelease& m) {
            post_timed(*state_, SimulatedEvent::button_event(mouse_button_from_wire(m.button), true), by,
                       "MouseRelease", [&] { return fmt::format("button={}", m.button); });
          },
          [&](const wire::Scroll& m) {
            auto dx = pondrel::input::wheel_units(m.dx);
            auto dy = pondrel::input::wheel_units(m.dy);
            post_timed(*state_, SimulatedEvent::wheel(dx, dy), by, "Scroll",
                       [&] { return fmt::format("dx={} dy={}", dx, dy); });
          },
          [&](const wire::KeyPress& m) { inject_key(*state_, by, m.code, false); },
          [&](const wire::KeyRelease& m) { inject_key(*state_, by, m.code, true); },
          [&](const wire::InputFocus& m) {
            let_go(state_->injected.take_all(), "input_focus", false);
            apply_focus(m);
          },
          [&](const wire::ReleaseCursor&) {
            if (route_state_) pondrel::input::handle_release_cursor(*route_state_);
            kInjectThreadInputLog.info("Cursor released back to local");
          },
          [](const auto&) {},
      },
      item.message);
}

bool InputInjector::drop_after_stall(const IncomingPeerMessage& item) {
  const wire::Message& m = item.message;
  const auto& held = state_->injected;
  // Moves only place the pointer; focus changes and cursor releases apply.
  const bool would_act = wire::is_press(m) || std::visit(
      Overloaded{
          [&](const wire::KeyRelease& r) { return !held.holds_key(r.code); },
          [&](const wire::MouseRelease& r) { return !held.holds_button(r.button); },
          [](const auto&) { return false; },
      },
      m);
  if (!would_act || !item.read_since || !state_->stall->waited(*item.read_since)) return false;
  // The kind only: a key code is what the user typed.
  kInjectThreadInputLog.debug("[input:stall] not posted event={}", wire::message_kind_name(m));
  return true;
}

void InputInjector::let_go_all(std::string_view reason) { let_go(state_->injected.take_all(), reason, true); }

void InputInjector::let_go(const pondrel::input::InjectedInputState::Held& held, std::string_view reason,
                           bool quiet_when_empty) {
  std::vector<Key> keys;
  for (auto usage : held.keys)
    if (auto key = key_from_hid_usage(usage)) keys.push_back(*key);
  if (quiet_when_empty && held.buttons.empty() && keys.empty()) return;
  kInjectThreadInputLog.info("[input:reset] release injected input state reason={} mouse_buttons={} keys={}", reason,
                 held.buttons.size(), keys.size());
  for (auto button : held.buttons)
    (void)simulate_input_event(*state_, SimulatedEvent::button_event(mouse_button_from_wire(button), true));
  for (auto key : keys) (void)simulate_input_event(*state_, SimulatedEvent::key_event(key, true));
}

void InputInjector::apply_focus(const wire::InputFocus& focus) {
  if (!route_state_) return;
  bool applied = false;
  {
    auto locked = route_state_->lock();
    applied = pondrel::input::apply_input_focus(locked.state, focus);
  }
  kInjectThreadInputLog.info("[input:focus] remote focus device={} source={} pos=({}, {}) applied={}", focus.device_id,
                 value_or_dash(focus.source_device_id), focus.x, focus.y, applied);
}

void run_input_injector(InputInjector& injector, const CancelSignal& stop) {
  if (auto* shortcut = injector.shortcut())
    shortcut->attach([&injector](IncomingPeerMessage& item) { return injector.inject_at_once(item); });
  {
    const auto woken = stop.on_fire(injector.wake_handle());
    while (!stop.fired())
      if (injector.step() == InputInjector::Step::Closed) break;
  }
  if (auto* shortcut = injector.shortcut()) shortcut->detach();
  // Nothing is posted after this: the dispatch queues from here on.
  injector.let_go_all("injection_stopped");
}

}  // namespace pondrel::mac::input
