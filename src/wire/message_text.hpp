#pragma once
// The text of a message in log lines:
//   MouseMove { dx: 3, dy: -1 }     Heartbeat
// Fields in declaration order. Secrets (the auth proof) are never printed,
// clipboard payloads and relayed payloads only as their size.
#include <string>
#include <string_view>

#include "wire/message.hpp"

namespace pondrel::wire {

std::string message_log_text(const Message& m);

// Appends s in double quotes with the escapes every log text uses.
void append_quoted(std::string& out, std::string_view s);

}  // namespace pondrel::wire
