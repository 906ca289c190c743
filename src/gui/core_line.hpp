#pragma once
// The GUI's one way into the core's command folder, shared by every thread
// that writes a command for the core: the UI thread's handlers, the status
// thread's heartbeats, the core health check's Shutdown. Quitting closes it
// with the GUI's last word, SetSharing(false), under the lock each send
// holds while it writes: a command another thread was about to write lands
// before that word or not at all. (A heartbeat after it would keep the
// quitting GUI's session, and the core's sharing with it, alive for
// seconds.)
//
// A caller may rely on: one command is written at a time, in the order the
// senders take the lock; once the line is closed a send writes nothing and
// fails with ErrorKind::NotConnected; only the first close writes.
#include <filesystem>
#include <functional>
#include <mutex>

#include "common/error.hpp"
#include "core_ipc/core_command.hpp"

namespace pondrel::gui {

class CoreLine {
 public:
  // Writes one command file and gives its path; the real command folder
  // when empty.
  using Write = std::function<Result<std::filesystem::path>(const core_ipc::CoreCommand&)>;
  explicit CoreLine(Write write = {});
  CoreLine(const CoreLine&) = delete;
  CoreLine& operator=(const CoreLine&) = delete;

  Result<std::filesystem::path> send(const core_ipc::CoreCommand& command);
  // Writes the GUI's last command and closes the line; writes nothing when
  // the line is closed already.
  Result<void> close_with(const core_ipc::CoreCommand& last);
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  Write write_;
};

// A send through the line a handler was given; without one nothing goes
// out, and the caller hears so as a failed send.
Result<void> send_over(CoreLine* line, const core_ipc::CoreCommand& command);

}  // namespace pondrel::gui
