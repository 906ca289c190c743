#include "input/injected_state.hpp"

#include <algorithm>

namespace pondrel::input {

void InjectedInputState::button_pressed(std::uint8_t button) {
  std::lock_guard lock(mu_);
  held_buttons_.insert(button);
}

void InjectedInputState::button_released(std::uint8_t button) {
  std::lock_guard lock(mu_);
  held_buttons_.erase(button);
}

void InjectedInputState::key_pressed(std::uint32_t usage) {
  std::lock_guard lock(mu_);
  if (std::find(held_keys_.begin(), held_keys_.end(), usage) == held_keys_.end()) held_keys_.push_back(usage);
}

void InjectedInputState::key_released(std::uint32_t usage) {
  std::lock_guard lock(mu_);
  std::erase(held_keys_, usage);
}

InjectedInputState::Held InjectedInputState::take_all() {
  std::lock_guard lock(mu_);
  Held held{{held_buttons_.begin(), held_buttons_.end()}, std::move(held_keys_)};
  held_buttons_.clear();
  held_keys_.clear();
  return held;
}

InjectedInputState::Held InjectedInputState::snapshot() const {
  std::lock_guard lock(mu_);
  return {{held_buttons_.begin(), held_buttons_.end()}, held_keys_};
}

}  // namespace pondrel::input
