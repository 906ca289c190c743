#pragma once
// The buttons and keys this machine holds down on behalf of a peer, so they
// can be let go when the focus moves elsewhere and nothing stays stuck.
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace pondrel::input {

class InjectedInputState {
 public:
  void button_pressed(std::uint8_t button);
  void button_released(std::uint8_t button);
  void key_pressed(std::uint32_t usage);   // kept in press order, once
  void key_released(std::uint32_t usage);

  struct Held {
    std::vector<std::uint8_t> buttons;
    std::vector<std::uint32_t> keys;  // HID usages in press order
  };
  // Everything held, and the state emptied.
  Held take_all();
  Held snapshot() const;

 private:
  mutable std::mutex mu_;
  std::set<std::uint8_t> held_buttons_;
  std::vector<std::uint32_t> held_keys_;
};

}  // namespace pondrel::input
