#include "gui/core_line.hpp"

#include <utility>

#include "core_ipc/ipc_files.hpp"

namespace pondrel::gui {

CoreLine::CoreLine(Write write) : write_(std::move(write)) {
  if (!write_) write_ = [](const core_ipc::CoreCommand& c) { return core_ipc::send_core_command(c); };
}

Result<std::filesystem::path> CoreLine::send(const core_ipc::CoreCommand& command) {
  std::lock_guard lock(mutex_);
  if (closed_) return fail(ErrorKind::NotConnected, "the GUI has quit; nothing more goes to the core");
  return write_(command);
}

Result<void> CoreLine::close_with(const core_ipc::CoreCommand& last) {
  std::lock_guard lock(mutex_);
  if (closed_) return {};
  closed_ = true;
  if (auto written = write_(last); !written) return unexpected(written.error());
  return {};
}

bool CoreLine::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

Result<void> send_over(CoreLine* line, const core_ipc::CoreCommand& command) {
  if (line == nullptr) return fail(ErrorKind::NotConnected, "no line to the core");
  if (auto written = line->send(command); !written) return unexpected(written.error());
  return {};
}

}  // namespace pondrel::gui
