#include "sim_cli/core_presence.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "common/paths.hpp"
#include "core_ipc/ipc_files.hpp"
#include "core_ipc/status_stamp.hpp"
#include "mac/single_instance/single_instance.hpp"

namespace pondrel::sim_cli {

namespace {

namespace fs = std::filesystem;

// How a stale stamp reads: written long ago, or (a broken one) ahead of now.
std::string stamp_age(record::u128 stamp_ms, std::int64_t now_ms) {
  const record::u128 now = static_cast<record::u128>(std::max<std::int64_t>(now_ms, 0));
  const auto seconds = [](record::u128 ms) { return std::to_string(static_cast<std::uint64_t>(ms / 1000)); };
  if (stamp_ms <= now) return "was last written " + seconds(now - stamp_ms) + " s ago";
  return "is stamped " + seconds(stamp_ms - now) + " s ahead of this clock";
}

}  // namespace

std::optional<std::string> why_no_core(const Clock& clock) {
  const auto home = paths::home_dir();
  const std::string whose = home ? "HOME=" + home->string() : "this account (no HOME)";
  std::error_code ec;
  if (home && !fs::is_directory(*home, ec))
    return "no core: there is no home folder at " + home->string() + " (HOME): has its run ended?";
  const fs::path status_path = core_ipc::core_status_path();
  const auto status = core_ipc::read_core_status_file(status_path);
  if (!status) {
    if (fs::symlink_status(status_path, ec).type() != fs::file_type::not_found)
      return "no core runs with " + whose + ": its status file " + status_path.string() + " does not read as a core's";
    return "no core runs with " + whose + ": there is no status file at " + status_path.string() +
           ". Start pondrel-core with this HOME first and wait for its status, or load the environment of a running "
           "desk (scripts/run.sh --keep and --gui print it)";
  }
  const std::int64_t now = clock.unix_millis();
  if (core_ipc::status_stamp_fresh(status->updated_at_ms, now, core_ipc::kCoreAliveStatusAgeMs)) return std::nullopt;
  const fs::path socket = mac::single_instance::socket_path("core");
  if (mac::single_instance::answers(socket)) return std::nullopt;
  return "no core runs with " + whose + ": its status file " + status_path.string() + " " +
         stamp_age(status->updated_at_ms, now) + " and nothing answers at " + socket.string() +
         ": the core that wrote it has gone";
}

}  // namespace pondrel::sim_cli
