#include "peer_link/net_trace.hpp"

#include <fmt/format.h>

#include "common/optional_text.hpp"
#include "common/switches.hpp"
#include "wire/message_summary.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

const log::Logger& net_log() {
  static const log::Logger logger("pondrel::net");
  return logger;
}

bool net_trace_enabled() {
  return switches::developer_network_details_enabled() || switches::net_input_trace_enabled();
}

void write_trace(std::string_view stage, const SocketAddr& addr, std::optional<std::uint32_t> frame,
                 const wire::Message& m, std::uint64_t stage_us, std::string_view detail) {
  const bool developer = switches::developer_network_details_enabled();
  const auto level = developer ? log::Level::Warn : log::Level::Info;
  if (!net_log().enabled(level)) return;
  std::string summary = wire::message_summary(m);
  std::string line = fmt::format("[input:net:{}] addr={} frame={} class={} msg={}{}{} stage_us={} detail_log={}{}{}",
                                 stage, addr.to_string(), value_or_dash(frame),
                                 wire::traffic_class_name(wire::classify_message(m)), wire::message_kind_name(m),
                                 summary.empty() ? "" : " ", summary, stage_us, developer, detail.empty() ? "" : " ",
                                 detail);
  if (developer)
    net_log().warn("{}", line);
  else
    net_log().info("{}", line);
}

std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string frame_figures(const wire::FrameInfo& info) {
  if (!info.counter) return {};
  return fmt::format("plain_bytes={} encrypted_bytes={} payload_bytes={} wire_bytes={}", info.plain_bytes,
                     info.encrypted_bytes, info.payload_bytes, info.wire_bytes);
}

}  // namespace pondrel::peer_link
