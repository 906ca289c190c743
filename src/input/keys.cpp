#include "input/keys.hpp"

#include <array>

namespace pondrel::input {

namespace {

constexpr int kNone = -1;

struct KeyRow {
  KeyName key;
  std::string_view name;
  int mac;  // macOS virtual key code, kNone when macOS has none
  int hid;  // USB HID usage (page 7), kNone when the key has none
};

// The one key table; the lookups below are derived from it at compile time.
// Row i is the key whose declaration index is i.
constexpr std::array<KeyRow, kNamedKeyCount> kKeys = {{
    {KeyName::Alt, "Alt", 58, 226},
    {KeyName::AltGr, "AltGr", 61, 230},
    {KeyName::Backspace, "Backspace", 51, 42},
    {KeyName::CapsLock, "CapsLock", 57, 57},
    {KeyName::ControlLeft, "ControlLeft", 59, 224},
    {KeyName::ControlRight, "ControlRight", 62, 228},
    {KeyName::Delete, "Delete", 117, 76},
    {KeyName::DownArrow, "DownArrow", 125, 81},
    {KeyName::End, "End", 119, 77},
    {KeyName::Escape, "Escape", 53, 41},
    {KeyName::F1, "F1", 122, 58},
    {KeyName::F10, "F10", 109, 67},
    {KeyName::F11, "F11", 103, 68},
    {KeyName::F12, "F12", 111, 69},
    {KeyName::F2, "F2", 120, 59},
    {KeyName::F3, "F3", 99, 60},
    {KeyName::F4, "F4", 118, 61},
    {KeyName::F5, "F5", 96, 62},
    {KeyName::F6, "F6", 97, 63},
    {KeyName::F7, "F7", 98, 64},
    {KeyName::F8, "F8", 100, 65},
    {KeyName::F9, "F9", 101, 66},
    {KeyName::Home, "Home", 115, 74},
    {KeyName::LeftArrow, "LeftArrow", 123, 80},
    {KeyName::MetaLeft, "MetaLeft", 55, 227},
    {KeyName::MetaRight, "MetaRight", 54, 231},
    {KeyName::PageDown, "PageDown", 121, 78},
    {KeyName::PageUp, "PageUp", 116, 75},
    {KeyName::Return, "Return", 36, 40},
    {KeyName::RightArrow, "RightArrow", 124, 79},
    {KeyName::ShiftLeft, "ShiftLeft", 56, 225},
    {KeyName::ShiftRight, "ShiftRight", 60, 229},
    {KeyName::Space, "Space", 49, 44},
    {KeyName::Tab, "Tab", 48, 43},
    {KeyName::UpArrow, "UpArrow", 126, 82},
    {KeyName::PrintScreen, "PrintScreen", kNone, 70},
    {KeyName::ScrollLock, "ScrollLock", kNone, 71},
    {KeyName::Pause, "Pause", kNone, 72},
    {KeyName::NumLock, "NumLock", 71, 83},
    {KeyName::BackQuote, "BackQuote", 50, 53},
    {KeyName::Num1, "Num1", 18, 30},
    {KeyName::Num2, "Num2", 19, 31},
    {KeyName::Num3, "Num3", 20, 32},
    {KeyName::Num4, "Num4", 21, 33},
    {KeyName::Num5, "Num5", 23, 34},
    {KeyName::Num6, "Num6", 22, 35},
    {KeyName::Num7, "Num7", 26, 36},
    {KeyName::Num8, "Num8", 28, 37},
    {KeyName::Num9, "Num9", 25, 38},
    {KeyName::Num0, "Num0", 29, 39},
    {KeyName::Minus, "Minus", 27, 45},
    {KeyName::Equal, "Equal", 24, 46},
    {KeyName::KeyQ, "KeyQ", 12, 20},
    {KeyName::KeyW, "KeyW", 13, 26},
    {KeyName::KeyE, "KeyE", 14, 8},
    {KeyName::KeyR, "KeyR", 15, 21},
    {KeyName::KeyT, "KeyT", 17, 23},
    {KeyName::KeyY, "KeyY", 16, 28},
    {KeyName::KeyU, "KeyU", 32, 24},
    {KeyName::KeyI, "KeyI", 34, 12},
    {KeyName::KeyO, "KeyO", 31, 18},
    {KeyName::KeyP, "KeyP", 35, 19},
    {KeyName::LeftBracket, "LeftBracket", 33, 47},
    {KeyName::RightBracket, "RightBracket", 30, 48},
    {KeyName::KeyA, "KeyA", 0, 4},
    {KeyName::KeyS, "KeyS", 1, 22},
    {KeyName::KeyD, "KeyD", 2, 7},
    {KeyName::KeyF, "KeyF", 3, 9},
    {KeyName::KeyG, "KeyG", 5, 10},
    {KeyName::KeyH, "KeyH", 4, 11},
    {KeyName::KeyJ, "KeyJ", 38, 13},
    {KeyName::KeyK, "KeyK", 40, 14},
    {KeyName::KeyL, "KeyL", 37, 15},
    {KeyName::SemiColon, "SemiColon", 41, 51},
    {KeyName::Quote, "Quote", 39, 52},
    {KeyName::BackSlash, "BackSlash", 42, 49},
    {KeyName::IntlBackslash, "IntlBackslash", kNone, 100},
    {KeyName::KeyZ, "KeyZ", 6, 29},
    {KeyName::KeyX, "KeyX", 7, 27},
    {KeyName::KeyC, "KeyC", 8, 6},
    {KeyName::KeyV, "KeyV", 9, 25},
    {KeyName::KeyB, "KeyB", 11, 5},
    {KeyName::KeyN, "KeyN", 45, 17},
    {KeyName::KeyM, "KeyM", 46, 16},
    {KeyName::Comma, "Comma", 43, 54},
    {KeyName::Dot, "Dot", 47, 55},
    {KeyName::Slash, "Slash", 44, 56},
    {KeyName::Insert, "Insert", 114, 73},
    {KeyName::KpReturn, "KpReturn", 76, 88},
    {KeyName::KpMinus, "KpMinus", 78, 86},
    {KeyName::KpPlus, "KpPlus", 69, 87},
    {KeyName::KpMultiply, "KpMultiply", 67, 85},
    {KeyName::KpDivide, "KpDivide", 75, 84},
    {KeyName::Kp0, "Kp0", 82, 98},
    {KeyName::Kp1, "Kp1", 83, 89},
    {KeyName::Kp2, "Kp2", 84, 90},
    {KeyName::Kp3, "Kp3", 85, 91},
    {KeyName::Kp4, "Kp4", 86, 92},
    {KeyName::Kp5, "Kp5", 87, 93},
    {KeyName::Kp6, "Kp6", 88, 94},
    {KeyName::Kp7, "Kp7", 89, 95},
    {KeyName::Kp8, "Kp8", 91, 96},
    {KeyName::Kp9, "Kp9", 92, 97},
    {KeyName::KpDelete, "KpDelete", 65, 99},
    {KeyName::Function, "Function", 63, kNone},
}};

constexpr bool rows_in_declaration_order() {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  return true;
}
static_assert(rows_in_declaration_order());

constexpr int kMacCodes = 128;  // every named macOS code is below 127
constexpr int kFirstUsage = 4;
constexpr int kLastUsage = 231;

constexpr auto kByMacCode = [] {
  std::array<int, kMacCodes> by{};
  by.fill(kNone);
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].mac != kNone) by[static_cast<std::size_t>(kKeys[i].mac)] = static_cast<int>(i);
  return by;
}();

constexpr auto kByUsage = [] {
  std::array<int, kLastUsage - kFirstUsage + 1> by{};
  by.fill(kNone);
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].hid != kNone) by[static_cast<std::size_t>(kKeys[i].hid - kFirstUsage)] = static_cast<int>(i);
  return by;
}();

const KeyRow* row_of(Key key) {
  if (key.name == KeyName::Unknown) return nullptr;
  return &kKeys[static_cast<std::size_t>(key.name)];
}

}  // namespace

Key key_from_mac_keycode(std::uint16_t code) {
  if (code < kMacCodes && kByMacCode[code] != kNone) return kKeys[static_cast<std::size_t>(kByMacCode[code])].key;
  return Key::unknown(code);
}

std::optional<std::uint32_t> hid_usage_from_key(Key key) {
  const KeyRow* row = row_of(key);
  if (row == nullptr || row->hid == kNone) return std::nullopt;
  return static_cast<std::uint32_t>(row->hid);
}

std::optional<Key> key_from_hid_usage(std::uint32_t usage) {
  if (usage < kFirstUsage || usage > kLastUsage) return std::nullopt;
  int i = kByUsage[usage - kFirstUsage];
  if (i == kNone) return std::nullopt;
  return kKeys[static_cast<std::size_t>(i)].key;
}

std::optional<std::uint16_t> mac_keycode_from_key(Key key) {
  if (key.name == KeyName::Unknown) {
    if (key.raw < 65536) return static_cast<std::uint16_t>(key.raw);
    return std::nullopt;
  }
  const KeyRow* row = row_of(key);
  if (row->mac == kNone) return std::nullopt;
  return static_cast<std::uint16_t>(row->mac);
}

std::string_view key_name_text(KeyName name) {
  if (name == KeyName::Unknown) return "Unknown";
  return kKeys[static_cast<std::size_t>(name)].name;
}

std::string key_text(Key key) {
  if (key.name == KeyName::Unknown) return fmt::format("Unknown({})", key.raw);
  return std::string(key_name_text(key.name));
}

}  // namespace pondrel::input
