#include "mac/opener/opener.hpp"

#include "platform/tools.hpp"

namespace pondrel::mac::opener {

Result<void> open_with_system(const std::string& target) {
  auto started = platform::spawn_detached(platform::resolve_tool(kOpen), {kOpen, target}, "pondrel-open");
  if (!started) return unexpected(started.error());
  return {};
}

}  // namespace pondrel::mac::opener
