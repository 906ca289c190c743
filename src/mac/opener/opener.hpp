#pragma once
// The system's opener, /usr/bin/open: a URL, a file or a System Settings
// pane is handed over and the call returns at once. The opener's own answer
// (a target it rejects) is its business; only a failure to start it is ours.
#include "common/error.hpp"

#include <string>

namespace pondrel::mac::opener {

inline constexpr const char* kOpen = "/usr/bin/open";

// Starts the opener with the text as its only argument; a thread reaps it
// when it ends.
Result<void> open_with_system(const std::string& target);

}  // namespace pondrel::mac::opener
