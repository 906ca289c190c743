#pragma once
// The short text of an input message in input log lines.
#include <optional>
#include <string>

#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::input {

std::string describe_input_event(const wire::Message& message);
// An optional address as log lines print it: None, or Some(1.2.3.4:5).
std::string optional_addr_text(const std::optional<SocketAddr>& addr);
std::string optional_text_debug(const std::optional<std::string>& text);

}  // namespace pondrel::input
