#pragma once
// A core's command folder and status file, used the way the GUI uses them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {

// The line a core logs once its runtime runs.
inline constexpr const char* kStarted = "[core] runtime started";

std::filesystem::path status_file(const Machine& m);
std::filesystem::path commands_dir(const Machine& m);
std::optional<core_ipc::CoreStatus> read_status(const Machine& m);
// A command file, as the GUI writes it: named "<unix ms>-<n>.cmd", rising
// within the process so the core takes the commands in the order sent.
void send(const Machine& m, const core_ipc::CoreCommand& command);
// The port the core listens on once its status shows one; 0 when none
// appeared in time.
std::uint16_t listen_port(const Machine& m);

// Heartbeats of the machines' GUIs under one session, once a second, as the
// GUI sends them, until it goes away.
class AttachedGuis {
 public:
  explicit AttachedGuis(std::vector<const Machine*> machines, std::string session = "e2e");
  ~AttachedGuis();
  AttachedGuis(const AttachedGuis&) = delete;
  AttachedGuis& operator=(const AttachedGuis&) = delete;

 private:
  std::vector<const Machine*> machines_;
  std::string session_;
  std::atomic<bool> attached_{true};
  std::thread thread_;
};

}  // namespace pondrel::e2e
