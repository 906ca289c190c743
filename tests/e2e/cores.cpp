#include "e2e/cores.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "config/app_config.hpp"

namespace pondrel::e2e {

using namespace core_ipc;

bool tcp_port_free(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

std::uint32_t random_number() {
  static std::mt19937 rng(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr)));
  return rng();
}

std::uint16_t free_port_base(int count) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto base = static_cast<std::uint16_t>(20000 + (random_number() % 3000) * 10);
    bool all_free = true;
    for (int i = 0; i < count && all_free; ++i) all_free = tcp_port_free(static_cast<std::uint16_t>(base + i));
    if (all_free) return base;
  }
  return 0;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Core::Core(std::string id, const std::string& share, const std::string& password)
    : device_id(std::move(id)), gui_session_("gui-" + device_id) {
  config::AppConfig c;
  c.share_name = share;
  c.password = password;
  c.device_id = device_id;
  c.device_name = device_id;
  EXPECT_TRUE(config::save_app_config(m.app_data() / "app_config.bin", c));
  m.sim({"name", "ComputerName", "machine-" + device_id});
  m.env["PONDREL_LOG"] = "info,pondrel::net=debug";
}

std::uint16_t Core::own_ports() {
  const std::uint16_t base = free_port_base();
  EXPECT_NE(base, 0) << "no ten free ports in a row";
  m.env["PONDREL_TEST_LISTEN_PORTS"] = std::to_string(base);
  return base;
}

void Core::start(const Env& extra) {
  launch(extra);
  wait_started();
}

void Core::launch(const Env& extra) {
  p = m.start_core({}, extra);
  if (!gui_session_.empty()) gui_.emplace(std::vector<const Machine*>{&m}, gui_session_);
}

void Core::wait_started() {
  ASSERT_TRUE(p.wait_for_stderr("[core] runtime started")) << p.stderr_text();
  ASSERT_TRUE(wait_until([&] {
    auto st = status();
    if (!st || st->listen_port == 0) return false;
    port = st->listen_port;
    for (const auto& n : st->layout.screens)
      if (n.id.is_local() && n.device_id && !n.device_id->empty()) device_id = *n.device_id;
    return !device_id.empty();
  })) << p.stderr_text();
}

void Core::send(const CoreCommand& command) const { e2e::send(m, command); }

void Core::dial(const Core& other) const { dial(other.addr()); }

void Core::dial(const SocketAddr& to) const { send(ManualConnect{to, std::nullopt}); }

bool Core::stop() {
  close_gui();
  if (!p.send_signal(SIGINT)) return false;
  auto exit = p.wait_exit();
  return exit && exit->exited;
}

std::optional<CoreStatus> Core::status() const { return read_status(m); }

std::uint64_t Core::connected() const {
  auto s = status();
  return s ? s->connected_count : 0;
}

std::optional<screen_layout::ScreenNode> Core::screen_of(const std::string& id) const {
  auto s = status();
  if (!s) return std::nullopt;
  for (const auto& n : s->layout.screens)
    if (n.device_id == id) return n;
  return std::nullopt;
}

bool Core::sees(const Core& other) const {
  auto screen = screen_of(other.device_id);
  return screen && screen->online;
}

std::string Core::describe() const {
  auto s = status();
  if (!s) return device_id + ": no status\n";
  std::string out = device_id + ": connected=" + std::to_string(s->connected_count);
  for (const auto& n : s->layout.screens)
    out += " [" + screen_layout::to_string(n.id) + " " + n.device_id.value_or("-") + (n.online ? " online" : " offline") +
           "]";
  return out + "\n";
}

void start_all(const std::vector<Core*>& cores, const Env& extra) {
  for (Core* c : cores) c->launch(extra);
  for (Core* c : cores) ASSERT_NO_FATAL_FAILURE(c->wait_started());
}

bool share(const std::vector<Core*>& cores, const std::string& share_name, const std::string& password) {
  constexpr std::string_view kTaken = "[core:ipc] settings updated";
  std::vector<std::size_t> before;
  for (const Core* c : cores) {
    before.push_back(c->count(kTaken));
    c->send(UpdateSettings{share_name, password});
  }
  return wait_until([&] {
    for (std::size_t i = 0; i < cores.size(); ++i)
      if (cores[i]->count(kTaken) == before[i]) return false;
    return true;
  });
}

bool pair(const Core& from, const std::vector<Core*>& to) {
  // A core whose credentials change drops its links, and a manual connect
  // caught by that is not tried again. So a peer not reached soon is
  // dialled again.
  auto all_in = [&] {
    for (const Core* c : to)
      if (!c->authenticated()) return false;
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const Core* c : to)
      if (!c->authenticated()) from.dial(*c);
    if (wait_until(all_in, std::chrono::seconds(5))) return true;
  }
  return all_in();
}

bool stop_all(const std::vector<Core*>& cores) {
  for (Core* c : cores) {
    c->close_gui();
    c->p.send_signal(SIGINT);
  }
  bool all = true;
  for (Core* c : cores) {
    auto exit = c->p.wait_exit();
    all = all && exit && exit->exited;
  }
  return all;
}

}  // namespace pondrel::e2e
