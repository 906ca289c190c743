#pragma once
// The one trace line of the peer link, shared by queueing, writing and
// reading:
//   [input:net:<stage>] addr=… frame=… class=… msg=<kind>[ <summary>] stage_us=… detail_log=…[ <detail>]
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.hpp"
#include "common/socket_addr.hpp"
#include "wire/frame.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

const log::Logger& net_log();

// Either the developer option or the input trace switch is on.
bool net_trace_enabled();

void write_trace(std::string_view stage, const SocketAddr& addr, std::optional<std::uint32_t> frame,
                 const wire::Message& m, std::uint64_t stage_us, std::string_view detail);

// Whole microseconds from start until now: a stage's stage_us.
std::uint64_t micros_since(std::chrono::steady_clock::time_point start);

// "plain_bytes=… encrypted_bytes=… payload_bytes=… wire_bytes=…", or "" when
// no frame was recorded.
std::string frame_figures(const wire::FrameInfo& info);

}  // namespace pondrel::peer_link
