#include "e2e/core_files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"

namespace pondrel::e2e {

std::filesystem::path status_file(const Machine& m) { return m.app_data() / "ipc" / "core_state.bin"; }
std::filesystem::path commands_dir(const Machine& m) { return m.app_data() / "ipc" / "commands"; }

std::optional<core_ipc::CoreStatus> read_status(const Machine& m) {
  return core_ipc::read_core_status_file(status_file(m));
}

void send(const Machine& m, const core_ipc::CoreCommand& command) {
  static std::atomic<int> n{0};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  auto name = std::to_string(ms) + "-" + std::to_string(1000 + n++) + ".cmd";
  ASSERT_TRUE(write_file_atomic(commands_dir(m) / name, record::encode(command)));
}

std::uint16_t listen_port(const Machine& m) {
  std::uint16_t port = 0;
  wait_until([&] {
    auto st = read_status(m);
    if (st) port = st->listen_port;
    return port != 0;
  });
  return port;
}

AttachedGuis::AttachedGuis(std::vector<const Machine*> machines, std::string session)
    : machines_(std::move(machines)), session_(std::move(session)) {
  thread_ = std::thread([this] {
    while (attached_) {
      for (const Machine* m : machines_) send(*m, core_ipc::GuiSessionHeartbeat{session_});
      for (int i = 0; i < 20 && attached_; ++i) std::this_thread::sleep_for(50ms);
    }
  });
}

AttachedGuis::~AttachedGuis() {
  attached_ = false;
  thread_.join();
}

}  // namespace pondrel::e2e
