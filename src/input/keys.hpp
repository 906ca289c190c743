#pragma once
// The keys of the input path and the three vocabularies they meet: the macOS
// virtual key code the tap reports and the injector posts, the Key that
// routing reasons about, and the USB HID usage id (page 7) that travels.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::input {

// Declaration order is part of the contract (the index column of the table).
enum class KeyName : std::uint8_t {
  Alt, AltGr, Backspace, CapsLock, ControlLeft, ControlRight, Delete, DownArrow, End, Escape,
  F1, F10, F11, F12, F2, F3, F4, F5, F6, F7, F8, F9, Home, LeftArrow, MetaLeft, MetaRight,
  PageDown, PageUp, Return, RightArrow, ShiftLeft, ShiftRight, Space, Tab, UpArrow,
  PrintScreen, ScrollLock, Pause, NumLock, BackQuote, Num1, Num2, Num3, Num4, Num5, Num6, Num7,
  Num8, Num9, Num0, Minus, Equal, KeyQ, KeyW, KeyE, KeyR, KeyT, KeyY, KeyU, KeyI, KeyO, KeyP,
  LeftBracket, RightBracket, KeyA, KeyS, KeyD, KeyF, KeyG, KeyH, KeyJ, KeyK, KeyL, SemiColon,
  Quote, BackSlash, IntlBackslash, KeyZ, KeyX, KeyC, KeyV, KeyB, KeyN, KeyM, Comma, Dot, Slash,
  Insert, KpReturn, KpMinus, KpPlus, KpMultiply, KpDivide, Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6,
  Kp7, Kp8, Kp9, KpDelete, Function,
  Unknown,  // carries the raw code
};

inline constexpr std::size_t kNamedKeyCount = static_cast<std::size_t>(KeyName::Unknown);

struct Key {
  KeyName name = KeyName::Unknown;
  std::uint32_t raw = 0;  // meaningful for Unknown only

  constexpr Key() = default;
  constexpr Key(KeyName n) : name(n) {}  // NOLINT: a named key is a Key
  static constexpr Key unknown(std::uint32_t code) {
    Key k;
    k.name = KeyName::Unknown;
    k.raw = code;
    return k;
  }
  friend constexpr bool operator==(const Key& a, const Key& b) {
    return a.name == b.name && (a.name != KeyName::Unknown || a.raw == b.raw);
  }
};

// Capture direction: total; codes the table doesn't name become Unknown(code).
Key key_from_mac_keycode(std::uint16_t code);
// The usage sent as KeyPress/KeyRelease code; none for Function and Unknown.
std::optional<std::uint32_t> hid_usage_from_key(Key key);
// Exact inverse of hid_usage_from_key; never Function or Unknown.
std::optional<Key> key_from_hid_usage(std::uint32_t usage);
// Injection direction; none for keys macOS has no code for.
std::optional<std::uint16_t> mac_keycode_from_key(Key key);

// The variant name; Unknown prints as "Unknown(57)".
std::string key_text(Key key);
std::string_view key_name_text(KeyName name);

}  // namespace pondrel::input

template <>
struct fmt::formatter<pondrel::input::Key> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const pondrel::input::Key& k, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(pondrel::input::key_text(k), ctx);
  }
};
