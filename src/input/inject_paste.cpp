#include "input/inject_paste.hpp"

#include <algorithm>
#include <array>
#include <cstdint>


namespace pondrel::input {

namespace {

// HID usages of Left Control, Left Shift, Left GUI and Right GUI.
constexpr std::array<std::uint32_t, 4> kPasteModifierUsages = {224, 225, 227, 231};
constexpr std::uint32_t kUsageV = 25;

bool is_paste_modifier(std::uint32_t usage) {
  return std::find(kPasteModifierUsages.begin(), kPasteModifierUsages.end(), usage) != kPasteModifierUsages.end();
}

}  // namespace

bool InjectedPasteTracker::observe(const wire::Message& message, PasteIntent* intent, const Clock& clock) {
  if (const auto* press = std::get_if<wire::KeyPress>(&message)) {
    if (is_paste_modifier(press->code)) {
      modifier_held_ = true;
    } else if (press->code == kUsageV && modifier_held_) {
      if (intent != nullptr) intent->note(clock);
      return true;
    }
  } else if (const auto* release = std::get_if<wire::KeyRelease>(&message)) {
    if (is_paste_modifier(release->code)) modifier_held_ = false;
  } else if (const auto* up = std::get_if<wire::MouseRelease>(&message)) {
    if (up->button == 0) {
      if (intent != nullptr) intent->note(clock);
      return true;
    }
  }
  return false;
}

}  // namespace pondrel::input
