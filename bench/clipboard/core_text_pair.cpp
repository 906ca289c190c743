#include "core_text_pair.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace pondrel::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Read straight from the desk's folder: spawning pondrel-sim every few
// milliseconds would load the machine being measured.
std::int64_t change_count(const e2e::Machine& m) {
  auto j = nlohmann::json::parse(e2e::read_text(m.desk / "pasteboard" / "state.json"), nullptr, false);
  return j.is_object() ? j.value("change_count", std::int64_t{-1}) : -1;
}

bool pasteboard_holds(const e2e::Machine& m, const std::string& text) {
  auto j = nlohmann::json::parse(e2e::read_text(m.desk / "pasteboard" / "state.json"), nullptr, false);
  if (!j.is_object()) return false;
  for (const auto& item : j.value("items", nlohmann::json::array()))
    for (const auto& t : item.value("types", nlohmann::json::array()))
      if (t.value("type", "") == "public.utf8-plain-text")
        return e2e::read_text(m.desk / "pasteboard" / t.value("file", "")) == text;
  return false;
}

}  // namespace

CoreTextPair::CoreTextPair() : cores_(2) {
  for (auto& c : cores_) {
    c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    all_.push_back(&c);
  }
  e2e::start_all(all_);
  ready_ = e2e::share(all_, "Bench Share", "secret") && e2e::pair(*all_.front(), {all_.begin() + 1, all_.end()});
}

CoreTextPair::~CoreTextPair() { e2e::stop_all(all_); }

TextRun CoreTextPair::copy_across(const std::string& text, std::chrono::milliseconds settle) {
  TextRun run;
  auto& a = cores_[0];
  auto& b = cores_[1];
  const std::int64_t before = change_count(b.m);
  run.a.idle_kb = proc_status_kb(a.p.pid(), "VmRSS");
  run.b.idle_kb = proc_status_kb(b.p.pid(), "VmRSS");
  reset_peak_rss(a.p.pid());
  reset_peak_rss(b.p.pid());
  // As Machine::copy_text, with time for a text of hundreds of MiB.
  const fs::path file = a.m.root / "copy.txt";
  e2e::write_text(file, text);
  a.m.write_tool("copy-file", "#!/bin/sh\nexec \"$1\" copy-text - < \"$2\"\n");
  const auto copied = a.m.run(a.m.bin / "copy-file", {e2e::sim_program().string(), file.string()}, {}, 300s);
  fs::remove(file);
  if (!copied.status.exited || copied.status.code != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const std::size_t offers = a.count("[clip:text] local large text offer published");
  const std::size_t sends = a.count("[clip:text] send_end");
  const std::size_t ends = b.count("[clip:text] recv_end");
  const auto mark = [&](std::chrono::duration<double>& at, const e2e::Core& core, std::string_view line,
                        std::size_t seen) {
    if (at.count() == 0 && core.count(line) > seen) at = std::chrono::steady_clock::now() - start;
  };
  run.arrived = e2e::wait_until(
      [&] {
        mark(run.offered, a, "[clip:text] local large text offer published", offers);
        mark(run.sent, a, "[clip:text] send_end", sends);
        mark(run.received, b, "[clip:text] recv_end", ends);
        return change_count(b.m) != before;
      },
      300s);
  run.elapsed = std::chrono::steady_clock::now() - start;
  run.a.peak_kb = proc_status_kb(a.p.pid(), "VmHWM");
  run.b.peak_kb = proc_status_kb(b.p.pid(), "VmHWM");
  if (!run.arrived) return run;
  std::this_thread::sleep_for(settle);
  run.a.peak_kb = proc_status_kb(a.p.pid(), "VmHWM");
  run.b.peak_kb = proc_status_kb(b.p.pid(), "VmHWM");
  run.a.after_kb = proc_status_kb(a.p.pid(), "VmRSS");
  run.b.after_kb = proc_status_kb(b.p.pid(), "VmRSS");
  run.intact = pasteboard_holds(b.m, text);
  // PONDREL_BENCH_TIMELINE=1: each core's text-transfer lines, to see
  // where the time goes between them.
  if (const char* t = std::getenv("PONDREL_BENCH_TIMELINE"); t != nullptr && *t == '1')
    for (auto* core : {&a, &b})
      for (const auto& line : e2e::lines_of(core->log()))
        if (line.find("[clip:text") != std::string::npos || line.find("[net:bulk]") != std::string::npos)
          std::fprintf(stderr, "%s %s\n", core == &a ? "A" : "B", line.c_str());
  return run;
}

double raw_loopback_seconds(const std::string& bytes) {
  return raw_loopback_seconds(std::span(bytes.data(), bytes.size()), bytes.size());
}

double raw_loopback_seconds(std::span<const char> block, std::uint64_t total) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(listener);
    if (client >= 0) ::close(client);
    return -1;
  }
  int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<char> buf(256 * 1024);
    std::uint64_t got = 0;
    while (got < total) {
      ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<std::uint64_t>(n);
    }
  });
  std::uint64_t sent = 0;
  while (sent < total && !block.empty()) {
    const std::size_t at = static_cast<std::size_t>(sent % block.size());
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - at, total - sent));
    ssize_t n = ::send(client, block.data() + at, want, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
  }
  reader.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  ::close(client);
  ::close(server);
  return elapsed.count();
}

}  // namespace pondrel::bench
