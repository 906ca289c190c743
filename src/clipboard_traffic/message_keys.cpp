#include "clipboard_traffic/message_keys.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace pondrel::clipboard_traffic {

namespace {

constexpr std::array<std::string_view, 7> kIdFields = {"offer_id", "transfer_id", "id", "batch_id",
                                                        "file_id",  "target_id",   "seq"};

bool is_id_field(std::string_view name) {
  for (auto f : kIdFields)
    if (f == name) return true;
  return false;
}

}  // namespace

std::string clipboard_ids_text(const wire::Message& m) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        T::visit_fields(v, [&](std::string_view name, const auto& value, auto&&...) {
          using V = std::decay_t<decltype(value)>;
          if (!is_id_field(name)) return;
          if constexpr (std::is_integral_v<V>) {
            if (!out.empty()) out += ' ';
            out += fmt::format("{}={}", name, value);
          } else if constexpr (std::is_same_v<V, std::optional<std::uint64_t>>) {
            if (!out.empty()) out += ' ';
            out += value ? fmt::format("{}={}", name, *value) : fmt::format("{}=none", name);
          }
        });
      },
      m);
  return out;
}

}  // namespace pondrel::clipboard_traffic
