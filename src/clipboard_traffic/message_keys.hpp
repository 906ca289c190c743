#pragma once
// The id fields that clipboard routing keys on, read through tables of
// (kind, field) rather than a switch per table.
#include <cstdint>
#include <string>
#include <variant>

#include "common/variant_index.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_traffic {

using KeyFn = std::uint64_t (*)(const wire::Message&);

template <class T, std::uint64_t T::*Field>
std::uint64_t key_of(const wire::Message& m) {
  return std::get<T>(m).*Field;
}

template <class T>
inline constexpr std::size_t kind_index = variant_index_v<T, wire::Message>;

// "offer_id=1 transfer_id=2": the message's kind-defining ids and sequence
// number, never its payload, names or paths; logs of dropped clipboard
// messages carry nothing else.
std::string clipboard_ids_text(const wire::Message& m);

}  // namespace pondrel::clipboard_traffic
