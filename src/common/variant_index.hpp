#pragma once
// The position of an alternative in a std::variant, at compile time, for
// tables keyed by message kind.
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace pondrel {

template <class T, class Variant>
inline constexpr std::size_t variant_index_v = [] {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = std::variant_npos;
    ((std::is_same_v<T, std::variant_alternative_t<I, Variant>> ? (found = I, 0) : 0), ...);
    return found;
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}();

}  // namespace pondrel
