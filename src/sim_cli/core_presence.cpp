#include "sim_cli/core_presence.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "common/paths.hpp"
#include "core_ipc/ipc_files.hpp"
#include "core_ipc/status_stamp.hpp"
#include "mac/single_instance/single_instance.hpp"
#include "platform/processes.hpp"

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

// One home named two ways (a link, a trailing slash) is still one home.
bool same_home(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Who listens on the core's socket in this TMPDIR: nobody, a process
// whose HOME (and start) is known, or one the system won't tell about.
struct SocketWord {
  fs::path socket;
  bool answers = false;
  std::optional<fs::path> holder_home;
  std::optional<std::int64_t> holder_started_ms;  // Unix ms, as process_seen tells it
};

SocketWord ask_core_socket() {
  SocketWord word;
  word.socket = mac::single_instance::socket_path("core");
  const auto answer = mac::single_instance::ask(word.socket);
  word.answers = answer.answers;
  if (answer.answers && answer.holder) {
    if (auto home = platform::process_start_environment_value(*answer.holder, "HOME"); home && !home->empty())
      word.holder_home = fs::path(*home);
    word.holder_started_ms = platform::process_seen(*answer.holder).started_unix_ms;
  }
  return word;
}

// Whether a status that reads may be the one the core answering on the
// socket wrote. That core writes none before it starts, so one stamped
// earlier was left by a core before it (killed, its file left behind) and
// tells of that core: its port, its layout. A start is told only to
// kProcessStartPrecisionMs, so a stamp within that after it counts as
// earlier too: the core restamps its status every second. Where the
// system won't tell the holder, its home or its start, or it runs with
// another home, the status counts as before.
bool may_be_answering_cores(const core_ipc::CoreStatus& status) {
  const auto home = paths::home_dir();
  if (!home) return true;
  const SocketWord word = ask_core_socket();
  if (!word.answers || !word.holder_home || !word.holder_started_ms || !same_home(*word.holder_home, *home))
    return true;
  const std::int64_t earliest_own = *word.holder_started_ms + platform::kProcessStartPrecisionMs;
  return status.updated_at_ms >= static_cast<record::u128>(std::max<std::int64_t>(earliest_own, 0));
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
  const std::int64_t now = clock.unix_millis();
  if (status && core_ipc::status_stamp_fresh(status->updated_at_ms, now, core_ipc::kCoreAliveStatusAgeMs))
    return std::nullopt;

  const SocketWord word = ask_core_socket();
  const std::string socket = word.socket.string();
  if (word.answers && word.holder_home) {
    if (home && same_home(*word.holder_home, *home)) return std::nullopt;
    return "no core runs with " + whose + ": the core answering at " + socket + " runs with HOME=" +
           word.holder_home->string() + " (cores of two homes share this TMPDIR)";
  }
  if (word.answers && status) return std::nullopt;

  if (!status && fs::symlink_status(status_path, ec).type() != fs::file_type::not_found)
    return "no core runs with " + whose + ": its status file " + status_path.string() + " does not read as a core's";
  if (!status && word.answers)
    return "no core runs with " + whose + ": there is no status file at " + status_path.string() +
           ", and the system does not tell whose core answers at " + socket;
  if (!status)
    return "no core runs with " + whose + ": there is no status file at " + status_path.string() +
           " and nothing answers at " + socket +
           ". Start pondrel-core with this HOME first, or load the environment of a running desk "
           "(scripts/run.sh --keep and --gui print it)";
  return "no core runs with " + whose + ": its status file " + status_path.string() + " " +
         stamp_age(status->updated_at_ms, now) + " and nothing answers at " + socket +
         ": the core that wrote it has gone";
}

Result<core_ipc::CoreStatus> running_core_status(const Clock& clock, const StatusPause& pause) {
  const fs::path path = core_ipc::core_status_path();
  for (int look = 0;; ++look) {
    auto status = core_ipc::read_core_status_file(path);
    if (status && may_be_answering_cores(*status)) return std::move(*status);
    if (auto why = why_no_core(clock)) return fail(ErrorKind::NotFound, *why);
    if (look == kFirstStatusLooks || !pause(kStatusLookEvery)) break;
  }
  return fail(ErrorKind::TimedOut, "the core running with this HOME wrote no status at " + path.string() + " in " +
                                       std::to_string(kFirstStatusLooks * kStatusLookEvery.count() / 1000) + " s");
}

StatusPause sleeping_pause() {
  return [](std::chrono::milliseconds period) {
    std::this_thread::sleep_for(period);
    return true;
  };
}

}  // namespace pondrel::sim_cli
