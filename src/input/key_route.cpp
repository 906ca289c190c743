#include <algorithm>
#include <limits>

#include "common/log.hpp"
#include "input/describe.hpp"
#include "input/paste_intent.hpp"
#include "input/routing.hpp"
#include "wire/message_text.hpp"

namespace pondrel::input {

namespace {

// Key lines print HID usages, which are keystrokes: they stay at info, below
// the default filter, and nothing here logs a key at warn or above.
const log::Logger kKeyRouteLog("pondrel::input");

struct Routed {
  std::vector<RouteItem> items;
  bool pass_local = false;
};

Routed route_held_key(const InputRouteState& s, const ScreenNodeId& target, std::uint32_t usage, bool press,
                      std::string_view reason) {
  if (target.is_local()) return {{}, true};
  const char* word = press ? "press" : "release";
  if (const ScreenNode* node = online_node(s, target)) {
    kKeyRouteLog.info("[input:key-route] {} code={} target={} {}", word, usage, screen_text(target), reason);
    wire::Message m = press ? wire::Message(wire::KeyPress{usage}) : wire::Message(wire::KeyRelease{usage});
    return {{item_to(*node, std::move(m))}, false};
  }
  kKeyRouteLog.info("[input:key-route] {} code={} blocked_local=true reason=peer_unavailable target={}", word, usage,
            screen_text(target));
  return {{}, false};
}

Routed route_held_button(const InputRouteState& s, const ScreenNodeId& target, std::uint8_t button, bool press,
                         std::string_view reason) {
  if (target.is_local()) return {{}, true};
  const char* word = press ? "press" : "release";
  if (const ScreenNode* node = online_node(s, target)) {
    kKeyRouteLog.info("[input:button-route] {} button={} target={} {}", word, button, screen_text(target), reason);
    wire::Message m = press ? wire::Message(wire::MousePress{button}) : wire::Message(wire::MouseRelease{button});
    return {{item_to(*node, std::move(m))}, false};
  }
  kKeyRouteLog.info("[input:button-route] {} button={} blocked_local=true reason=peer_unavailable target={}", word, button,
            screen_text(target));
  return {{}, false};
}

// A target that can take input: this machine, or a peer's screen that is in
// the layout and online.
bool reachable(const InputRouteState& s, const std::optional<ScreenNodeId>& t) {
  return t && (t->is_local() || online_node(s, *t) != nullptr);
}

RouteOutcome finish(InputRouteState& s, Routed r) {
  RouteOutcome out;
  out.items = std::move(r.items);
  out.pass_local = r.pass_local;
  if (out.pass_local) {
    if (auto focus = reclaim_local_focus(s)) out.items.push_back(std::move(*focus));
  }
  return out;
}

std::int32_t wheel_amount(std::int64_t steps) {
  constexpr std::int64_t kUnit = 120;
  std::int64_t v;
  if (__builtin_mul_overflow(steps, kUnit, &v))
    v = steps < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::vector<RouteItem> release_held_input(InputRouteState& s, std::string_view reason) {
  if (s.held_buttons.empty() && s.held_keys.empty()) return {};
  auto buttons = std::exchange(s.held_buttons, {});
  auto keys = std::exchange(s.held_keys, {});
  std::vector<RouteItem> items;
  for (const auto& [button, screen] : buttons) {
    if (screen.is_local()) continue;
    if (const ScreenNode* node = online_node(s, screen)) items.push_back(item_to(*node, wire::MouseRelease{button}));
  }
  for (const auto& [usage, screen] : keys) {
    if (screen.is_local()) continue;
    if (const ScreenNode* node = online_node(s, screen)) items.push_back(item_to(*node, wire::KeyRelease{usage}));
  }
  kKeyRouteLog.info("[input:reset] route state cleared reason={} buttons={} keys={} remote_releases={}", reason, buttons.size(),
            keys.size(), items.size());
  return items;
}

RouteOutcome route_key(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw) {
  bool press = event.kind == CaptureKind::KeyDown;
  const char* word = press ? "press" : "release";
  if (sw.paste_intent != nullptr) sw.paste_intent->track_modifiers(!press, event.key, *s.clock);
  if (event.posted_here) {
    kKeyRouteLog.info("[input:key] {}={} local_pass=true reason=self_injected_echo", word, event.key);
    return {{}, std::nullopt, true};
  }
  if (!sw.share_keyboard) {
    kKeyRouteLog.info("[input:key] {}={} local_pass=true reason=keyboard_sharing_disabled", word, event.key);
    return {{}, std::nullopt, true};
  }

  Routed r;
  auto usage = hid_usage_from_key(event.key);
  if (!usage) {
    r.pass_local = input_target_is_local(s);
    kKeyRouteLog.info("[input:key] unsupported key {} {} pass_local={}", word, event.key, r.pass_local);
  } else if (press) {
    if (auto held = s.held_keys.find(*usage); held != s.held_keys.end()) {
      r = route_held_key(s, held->second, *usage, true, "reason=held_key");
    } else if (auto t = input_target(s); reachable(s, t)) {
      s.held_keys[*usage] = *t;
      r = route_held_key(s, *t, *usage, true, "");
    } else {
      kKeyRouteLog.info("[input:key-route] press code={} blocked_local=true reason=peer_unavailable target={}", *usage,
                screen_text(t));
    }
  } else {
    if (auto held = s.held_keys.find(*usage); held != s.held_keys.end()) {
      ScreenNodeId where = held->second;
      s.held_keys.erase(held);
      r = route_held_key(s, where, *usage, false, "reason=held_key");
    } else if (auto t = input_target(s); reachable(s, t)) {
      r = route_held_key(s, *t, *usage, false, "");
    } else {
      kKeyRouteLog.info("[input:key-route] release code={} blocked_local=true reason=peer_unavailable target={}", *usage,
                screen_text(t));
    }
  }
  RouteOutcome out = finish(s, std::move(r));
  kKeyRouteLog.info("[input:key] {}={} routed_events={} active_remote={} pass_local={}", word, event.key, out.items.size(),
            !s.active_screen.is_local(), out.pass_local);
  return out;
}

RouteOutcome route_button(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw) {
  bool press = event.kind == CaptureKind::ButtonDown;
  if (!press && event.button == MouseButton::left() && sw.paste_intent != nullptr) sw.paste_intent->note(*s.clock);
  std::uint8_t button = event.button.number();
  if (event.posted_here) {
    kKeyRouteLog.info("[input:button] {} button={} local_pass=true reason=self_injected_echo", press ? "press" : "release",
              button);
    return {{}, std::nullopt, true};
  }
  if (!sw.share_mouse) return {{}, std::nullopt, true};
  Routed r;
  if (press) {
    if (auto held = s.held_buttons.find(button); held != s.held_buttons.end()) {
      kKeyRouteLog.info("[input:button-route] duplicate press button={} ignored target={}", button, screen_text(held->second));
      r.pass_local = held->second.is_local();
    } else if (auto t = input_target(s); reachable(s, t)) {
      s.held_buttons[button] = *t;
      r = route_held_button(s, *t, button, true, "");
    } else {
      kKeyRouteLog.info("[input:button-route] press button={} blocked_local=true reason=peer_unavailable target={}", button,
                screen_text(t));
    }
  } else {
    if (auto held = s.held_buttons.find(button); held != s.held_buttons.end()) {
      ScreenNodeId where = held->second;
      s.held_buttons.erase(held);
      r = route_held_button(s, where, button, false, "reason=held_button");
    } else if (auto t = input_target(s); t && t->is_local()) {
      r.pass_local = true;
    } else if (reachable(s, t)) {
      kKeyRouteLog.info("[input:button-route] release button={} forwarded reason=no_matching_press target={}", button,
                screen_text(t));
      r = route_held_button(s, *t, button, false, "reason=no_matching_press");
    } else {
      kKeyRouteLog.info("[input:button-route] release button={} blocked_local=true reason=peer_unavailable target={}", button,
                screen_text(t));
    }
  }
  return finish(s, std::move(r));
}

RouteOutcome route_wheel(InputRouteState& s, const CapturedEvent& event, const InputSwitches& sw) {
  if (event.posted_here) {
    kKeyRouteLog.info("[input:wheel] local_pass=true reason=self_injected_echo");
    return {{}, std::nullopt, true};
  }
  if (!sw.share_mouse) return {{}, std::nullopt, true};
  wire::Scroll scroll;
  scroll.dx = wheel_amount(event.delta_x);
  scroll.dy = wheel_amount(event.delta_y);
  auto t = input_target(s);
  if (t && !t->is_local()) {
    if (const ScreenNode* node = online_node(s, *t)) {
      wire::Message m = scroll;
      kKeyRouteLog.info("[input:send] target={} event={}", screen_text(*t), wire::message_log_text(m));
      return {{item_to(*node, std::move(m))}, std::nullopt, false};
    }
  }
  if (!s.active_screen.is_local()) return {{}, std::nullopt, false};
  return finish(s, {{}, true});
}

}  // namespace pondrel::input
