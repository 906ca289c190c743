#include "file_provider_extension/host_request.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace pondrel::file_provider_extension {

namespace {

using nlohmann::json;

// nlohmann's value() throws when the member has another type; these read a
// member of the wrong type as a missing one.
void read_integer(const json& object, const char* key, std::int64_t& out) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<std::int64_t>();
  } else if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out = static_cast<std::int64_t>(v);
  }
}

void read_text(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) out = it->get<std::string>();
}

}  // namespace

std::optional<HostRequest> parse_host_request(std::string_view line) {
  const auto request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return std::nullopt;
  HostRequest out;
  read_integer(request, "seq", out.seq);
  read_text(request, "op", out.op);
  read_text(request, "container", out.container);
  read_text(request, "id", out.id);
  read_integer(request, "target", out.target);
  return out;
}

}  // namespace pondrel::file_provider_extension
