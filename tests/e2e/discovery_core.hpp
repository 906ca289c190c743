#pragma once
// A core with LAN discovery on, for the discovery tests: its settings
// written before it starts, a GUI attached while it runs (so its screen is
// online for its peers), and the status and log to watch.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "config/app_config.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/ipc_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e::discovery {

inline std::mt19937& rng() {
  static std::mt19937 r(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(time(nullptr)));
  return r;
}

// Discovery tests of one host share its loopback LAN; a share name of their
// own keeps them from reading each other's announcements.
inline std::string unique_share_name() { return "lan-" + std::to_string(::getpid()) + "-" + std::to_string(rng()()); }

inline bool tcp_port_free(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A base whose ten listen ports are free now, so cores of parallel tests
// rarely meet on a port.
inline std::uint16_t free_port_base() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto base = static_cast<std::uint16_t>(30000 + (rng()() % 2000) * 10);
    bool all_free = true;
    for (int i = 0; i < 10 && all_free; ++i) all_free = tcp_port_free(static_cast<std::uint16_t>(base + i));
    if (all_free) return base;
  }
  return 0;
}

inline constexpr const char* kConfigured = "[core] LAN discovery configured";

struct Core {
  Machine m;
  std::string device_id;
  Process p;
  std::atomic<bool> gui_alive{false};
  std::thread gui;

  Core(std::string id, const std::string& share, const std::string& password) : device_id(std::move(id)) {
    config::AppConfig c;
    c.share_name = share;
    c.password = password;
    c.device_id = device_id;
    c.device_name = device_id;
    EXPECT_TRUE(config::save_app_config(m.app_data() / "app_config.bin", c));
    m.env["PONDREL_TEST_LAN_DISCOVERY"] = "on";
    m.env["PONDREL_LOG"] = "info,pondrel::discovery=debug,pondrel::net=debug";
  }
  ~Core() { stop_gui(); }

  void start() {
    p = m.start_core();
    stop_gui();
    gui_alive = true;
    gui = std::thread([this] {
      while (gui_alive) {
        send(core_ipc::GuiSessionHeartbeat{"gui-" + device_id});
        for (int i = 0; i < 10 && gui_alive; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    ASSERT_TRUE(p.wait_for_stderr("[core] runtime started")) << p.stderr_text();
  }
  void stop_gui() {
    gui_alive = false;
    if (gui.joinable()) gui.join();
  }
  std::optional<core_ipc::CoreStatus> status() const {
    return core_ipc::read_core_status_file(m.app_data() / "ipc" / "core_state.bin");
  }
  std::uint64_t connected() const {
    auto s = status();
    return s ? s->connected_count : 0;
  }
  void send(const core_ipc::CoreCommand& c) {
    static std::atomic<int> n{0};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    auto name = std::to_string(ms) + "-" + std::to_string(1000 + n++) + ".cmd";
    ASSERT_TRUE(write_file_atomic(m.app_data() / "ipc" / "commands" / name, record::encode(c)));
  }
  std::string log() const { return p.stderr_text(); }
  std::size_t count(std::string_view what) const {
    const std::string t = log();
    std::size_t n = 0;
    for (auto at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
  // Whether this core shows the other's screen as online.
  bool sees(const Core& other) const {
    auto s = status();
    if (!s) return false;
    for (const auto& node : s->layout.screens)
      if (node.device_id == other.device_id && node.online) return true;
    return false;
  }
};

}  // namespace pondrel::e2e::discovery
