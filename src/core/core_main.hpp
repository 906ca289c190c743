#pragma once
// The core's one long-lived task: owns the sharing session's state and runs
// until SIGINT or a shutdown command.
#include <asio/awaitable.hpp>

#include "common/error.hpp"

namespace pondrel::core {

asio::awaitable<Result<void>> core_main();

}  // namespace pondrel::core
