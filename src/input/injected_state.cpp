#include "input/injected_state.hpp"

#include <algorithm>

namespace pondrel::input {

namespace {

void add_sender(std::vector<InputSender>& senders, const InputSender& by) {
  if (std::any_of(senders.begin(), senders.end(), [&](const InputSender& s) { return same_sender(s, by); })) return;
  // A relayed message can name any sender: past the bound the oldest holder
  // is forgotten, and the key or button stays held for the others.
  if (senders.size() >= InjectedInputState::kMaxHolders) senders.erase(senders.begin());
  senders.push_back(by);
}

// Drops `sender` from the holders; true when nobody holds it any more.
bool drop_sender(std::vector<InputSender>& senders, const InputSender& sender) {
  std::erase_if(senders, [&](const InputSender& s) { return same_sender(s, sender); });
  return senders.empty();
}

}  // namespace

void InjectedInputState::button_pressed(std::uint8_t button, const InputSender& by) {
  std::lock_guard lock(mu_);
  add_sender(held_buttons_[button], by);
}

void InjectedInputState::button_released(std::uint8_t button) {
  std::lock_guard lock(mu_);
  held_buttons_.erase(button);
}

void InjectedInputState::key_pressed(std::uint32_t usage, const InputSender& by) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(held_keys_.begin(), held_keys_.end(), [&](const auto& k) { return k.first == usage; });
  if (it == held_keys_.end()) it = held_keys_.insert(held_keys_.end(), {usage, {}});
  add_sender(it->second, by);
}

void InjectedInputState::key_released(std::uint32_t usage) {
  std::lock_guard lock(mu_);
  std::erase_if(held_keys_, [&](const auto& k) { return k.first == usage; });
}

InjectedInputState::Held InjectedInputState::take_all() {
  std::lock_guard lock(mu_);
  Held held = listed();
  held_buttons_.clear();
  held_keys_.clear();
  return held;
}

InjectedInputState::Held InjectedInputState::take_held_for(const InputSender& sender) {
  std::lock_guard lock(mu_);
  Held held;
  for (auto it = held_buttons_.begin(); it != held_buttons_.end();) {
    if (!drop_sender(it->second, sender)) {
      ++it;
      continue;
    }
    held.buttons.push_back(it->first);
    it = held_buttons_.erase(it);
  }
  std::erase_if(held_keys_, [&](auto& k) {
    if (!drop_sender(k.second, sender)) return false;
    held.keys.push_back(k.first);
    return true;
  });
  return held;
}

InjectedInputState::Held InjectedInputState::snapshot() const {
  std::lock_guard lock(mu_);
  return listed();
}

bool InjectedInputState::holds_button(std::uint8_t button) const {
  std::lock_guard lock(mu_);
  return held_buttons_.contains(button);
}

bool InjectedInputState::holds_key(std::uint32_t usage) const {
  std::lock_guard lock(mu_);
  return std::any_of(held_keys_.begin(), held_keys_.end(), [&](const auto& k) { return k.first == usage; });
}

InjectedInputState::Held InjectedInputState::listed() const {
  Held held;
  for (const auto& [button, by] : held_buttons_) held.buttons.push_back(button);
  for (const auto& [usage, by] : held_keys_) held.keys.push_back(usage);
  return held;
}

}  // namespace pondrel::input
