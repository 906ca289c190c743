#pragma once
// One line the host sends the extension, read into the fields the extension
// acts on. The host is another program; a line it sends may be anything, and
// a value of an unexpected type must not end the extension.
//
// What a caller may rely on: a line that is not a JSON object is no request;
// otherwise every field has a value. A field that is missing, or present with
// another type (a text seq, a number op, a seq outside 64 signed bits), takes
// its default, as a missing one does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {

struct HostRequest {
  std::int64_t seq = 0;
  std::string op;
  std::string container = std::string(platform::kRootContainerItemIdentifier);
  std::string id;             // item and fetch
  std::int64_t target = -1;   // cancel: the seq of the fetch to cancel
  bool operator==(const HostRequest&) const = default;
};

std::optional<HostRequest> parse_host_request(std::string_view line);

}  // namespace pondrel::file_provider_extension
