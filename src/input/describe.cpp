#include "input/describe.hpp"

#include <fmt/format.h>

#include "common/optional_text.hpp"
#include "wire/message_text.hpp"

namespace pondrel::input {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string describe_input_event(const wire::Message& message) {
  return std::visit(
      Overloaded{
          [](const wire::MouseMove& m) { return fmt::format("MouseMove dx={} dy={}", m.dx, m.dy); },
          [](const wire::MousePress& m) { return fmt::format("MousePress button={}", m.button); },
          [](const wire::MouseRelease& m) { return fmt::format("MouseRelease button={}", m.button); },
          [](const wire::Scroll& m) { return fmt::format("Scroll dx={} dy={}", m.dx, m.dy); },
          [](const wire::KeyPress& m) { return fmt::format("KeyPress code={}", m.code); },
          [](const wire::KeyRelease& m) { return fmt::format("KeyRelease code={}", m.code); },
          [](const wire::InputFocus& m) {
            return fmt::format("InputFocus device={} source={} x={} y={}", m.device_id,
                               value_or_dash(m.source_device_id), m.x, m.y);
          },
          [&](const auto&) { return wire::message_log_text(message); },
      },
      message);
}

}  // namespace pondrel::input
