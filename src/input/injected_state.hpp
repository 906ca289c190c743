#pragma once
// The buttons and keys this machine holds down on behalf of peers, so they
// can be let go when the focus moves elsewhere or a peer goes away, and
// nothing stays stuck. Each is held for the senders that pressed it; one
// sender going away lets go only of what no other sender still holds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "input/input_sender.hpp"

namespace pondrel::input {

class InjectedInputState {
 public:
  // Senders kept per key or button: as many as there can be peer links.
  static constexpr std::size_t kMaxHolders = 64;

  void button_pressed(std::uint8_t button, const InputSender& by);
  void button_released(std::uint8_t button);   // whoever pressed it
  void key_pressed(std::uint32_t usage, const InputSender& by);  // kept in press order, once
  void key_released(std::uint32_t usage);

  struct Held {
    std::vector<std::uint8_t> buttons;
    std::vector<std::uint32_t> keys;  // HID usages in press order
  };
  // Everything held, and the state emptied.
  Held take_all();
  // What only `sender` holds, taken out; what another sender pressed too
  // stays held for that one and is not returned.
  Held take_held_for(const InputSender& sender);
  Held snapshot() const;
  bool holds_button(std::uint8_t button) const;
  bool holds_key(std::uint32_t usage) const;

 private:
  using Senders = std::vector<InputSender>;
  Held listed() const;  // with mu_ held
  mutable std::mutex mu_;
  std::map<std::uint8_t, Senders> held_buttons_;
  std::vector<std::pair<std::uint32_t, Senders>> held_keys_;
};

}  // namespace pondrel::input
