#pragma once
// Where each kind of message from a peer goes once its connection handed it
// to the core.
#include <cstdint>

#include "wire/message.hpp"

namespace pondrel::incoming_dispatch {

enum class IncomingGroup : std::uint8_t {
  Clipboard,       // the clipboard worker
  AlreadyHandled,  // raised as a core event by the connection, or link-level
  Input,           // the injection thread (the rest goes there too)
};

IncomingGroup incoming_group(const wire::Message& m);

}  // namespace pondrel::incoming_dispatch
