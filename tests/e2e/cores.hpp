#pragma once
// Real cores started and paired the way people do it: each core on a
// machine of its own, its settings stored by the GUI beforehand or sent to
// it while it runs, a manual connect to a peer's listening address, and what
// the tests read back: its status, its log, whether it is linked. Every
// end-to-end test that joins cores starts them here.
//
// A started core runs (its runtime started) and listens: its port and its
// device id are known. A core whose settings the GUI stored has that GUI
// open while it runs (a heartbeat a second), so its own screen is online,
// which is what its peers see of it. The core is killed and its machine
// removed when the Core goes; stop() ends it the way a user quits it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/socket_addr.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "e2e/core_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {

// A random number for names and ports that parallel tests should not share.
std::uint32_t random_number();
// Whether nobody is bound to the TCP port now.
bool tcp_port_free(std::uint16_t port);
// The first of `count` TCP ports that are all free now, picked at random so
// tests running in parallel rarely meet; 0 when none was found.
std::uint16_t free_port_base(int count = 10);

// How often `what` stands in `text`.
std::size_t count_of(std::string_view text, std::string_view what);

class Core {
 public:
  // A fresh machine with nothing stored; settings come later by command
  // (share()).
  Core() = default;
  // A machine the GUI has set up: its settings stored (the share, the
  // password, the device id, which is its name too), its computer named
  // "machine-<id>", its network log at debug level, and the GUI open while
  // the core runs.
  Core(std::string device_id, const std::string& share, const std::string& password);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Machine m;
  Process p;
  std::string device_id;   // once started (or stored)
  std::uint16_t port = 0;  // the listening port, once started

  // The core listens on the first free of ten loopback ports of its own
  // from here on; gives the first of them.
  std::uint16_t own_ports();

  // Starts the core and waits until its runtime started and it listens.
  void start(const Env& extra = {});
  // The two halves of start, so that several cores start side by side.
  void launch(const Env& extra = {});
  void wait_started();

  void send(const core_ipc::CoreCommand& command) const;
  // A manual connect to the other core's listening port on loopback, or to
  // an address of the test's choosing.
  void dial(const Core& other) const;
  void dial(const SocketAddr& to) const;
  SocketAddr addr() const { return SocketAddr::v4(127, 0, 0, 1, port); }

  // From the next start on, a GUI of this session opens with the core
  // (a heartbeat a second) while it runs.
  void open_gui_with_core(std::string session) { gui_session_ = std::move(session); }
  // The GUI goes away (its heartbeats stop).
  void close_gui() { gui_.reset(); }
  // Ends the core with SIGINT; true when it exited by itself.
  bool stop();

  std::optional<core_ipc::CoreStatus> status() const;
  std::uint64_t connected() const;
  std::string log() const { return p.stderr_text(); }
  std::size_t count(std::string_view what) const { return count_of(log(), what); }
  // Whether a peer link was authenticated here (either side logs it).
  bool authenticated() const { return count("authenticated via") > 0; }
  // The screen of the core with that device id, in this core's status.
  std::optional<screen_layout::ScreenNode> screen_of(const std::string& id) const;
  // Whether this core shows the other's screen as online.
  bool sees(const Core& other) const;
  // The status's peers, for failure messages.
  std::string describe() const;

 private:
  std::string gui_session_;  // empty: no GUI opens with the core
  std::optional<AttachedGuis> gui_;
};

// Starts the cores side by side and waits for each.
void start_all(const std::vector<Core*>& cores, const Env& extra = {});
// The share name and password as the GUI sends them to running cores; true
// once every core took them (a core refuses peers until it has a share
// name, so a dial must wait for this).
bool share(const std::vector<Core*>& cores, const std::string& share_name, const std::string& password);
// `from` dials each of the others on loopback; true once each of them has
// authenticated the link.
bool pair(const Core& from, const std::vector<Core*>& to);
// Ends the cores with SIGINT side by side; true when every one exited by
// itself.
bool stop_all(const std::vector<Core*>& cores);

}  // namespace pondrel::e2e
