#pragma once
// The short text of an input message in input log lines.
#include <string>

#include "wire/message.hpp"

namespace pondrel::input {

std::string describe_input_event(const wire::Message& message);

}  // namespace pondrel::input
