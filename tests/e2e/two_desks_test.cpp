// Two cores on loopback, each on its own desk, paired by a manual connect:
// the pointer pushed across A's right edge lands on B and B posts it; keys
// typed on A are posted on B as macOS key codes; B's posted events, echoed
// into B's own tap, don't come back to A; a wheel step and a double click
// arrive with their deltas and click counts; crossing back shows A's cursor.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/ipc_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

std::optional<CoreStatus> read_status(const Machine& m) {
  return read_core_status_file(m.app_data() / "ipc" / "core_state.bin");
}

void send(const Machine& m, const CoreCommand& command) {
  static int n = 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  auto name = std::to_string(ms) + "-" + std::to_string(1000 + n++) + ".cmd";
  ASSERT_TRUE(write_file_atomic(m.app_data() / "ipc" / "commands" / name, record::encode(command)));
}

// The posted events of a desk of one type, as "x,y" or the key code.
std::vector<std::string> posted(Machine& m, std::uint32_t type) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(m.sim({"posted"}).stdout_text)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.value("kind", "") != "event" || j.value("type", 0u) != type) continue;
    if (type == 10 || type == 11)
      out.push_back(std::to_string(j["fields"].value("9", 0)));
    else
      out.push_back(std::to_string(j.value("x", 0.0)).substr(0, std::to_string(j.value("x", 0.0)).find('.')) +
                    "," + std::to_string(static_cast<int>(j.value("y", 0.0))));
  }
  return out;
}

// The click counts of B's posted button events of one type.
std::vector<std::int64_t> clicks(Machine& m, std::uint32_t type) {
  std::vector<std::int64_t> out;
  for (const auto& line : lines_of(m.sim({"posted"}).stdout_text)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("kind", "") == "event" && j.value("type", 0u) == type)
      out.push_back(j["fields"].value("1", std::int64_t{0}));
  }
  return out;
}

std::vector<std::string> wheels(Machine& m) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(m.sim({"posted"}).stdout_text)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("kind", "") == "event" && j.value("type", 0u) == 22u)
      out.push_back(fmt::format("line={} px={}", j["fields"].value("11", 0), j["fields"].value("96", 0)));
  }
  return out;
}

std::string local_device(const CoreStatus& st) {
  for (const auto& n : st.layout.screens)
    if (n.id.is_local()) return n.device_id.value_or("");
  return {};
}

struct Desk {
  Machine m;
  Process core;
  std::uint16_t port = 0;
  std::string device;

  void start(std::uint16_t base) {
    m.sim({"display", "clear"});
    m.sim({"display", "add", "0", "0", "1920", "1080"});
    m.sim({"move", "1000", "500"});
    core = m.start_core({}, {{"PONDREL_TEST_LISTEN_PORTS", std::to_string(base)}, {"PONDREL_INPUT_TRACE", "1"}});
    ASSERT_TRUE(core.wait_for_stderr("[core] runtime started")) << core.stderr_text();
    send(m, GuiSessionHeartbeat{"e2e"});
    send(m, UpdateSettings{"e2e-share", "e2e-password"});
    send(m, SetSharing{true});
    std::optional<CoreStatus> st;
    ASSERT_TRUE(wait_until([&] {
      st = read_status(m);
      return st && st->sharing_enabled && st->listen_port != 0;
    })) << core.stderr_text();
    port = st->listen_port;
    device = local_device(*st);
  }
};

TEST(TwoDesks, PointerAndKeysCrossToTheOtherDeskAndBack) {
  const auto base = static_cast<std::uint16_t>(24000 + (::getpid() % 400) * 40);
  Desk a, b;
  a.start(base);
  b.start(static_cast<std::uint16_t>(base + 20));
  // The GUIs stay attached: a heartbeat each second, as theirs would send.
  std::atomic<bool> attached{true};
  std::thread heartbeats([&] {
    while (attached) {
      send(a.m, GuiSessionHeartbeat{"e2e"});
      send(b.m, GuiSessionHeartbeat{"e2e"});
      std::this_thread::sleep_for(1s);
    }
  });
  struct Join {
    std::atomic<bool>& flag;
    std::thread& t;
    ~Join() {
      flag = false;
      t.join();
    }
  } join{attached, heartbeats};
  send(a.m, ManualConnect{SocketAddr::v4(127, 0, 0, 1, b.port), std::nullopt});

  // B appears in A's layout; the GUI on A puts it to the right.
  std::optional<CoreStatus> st;
  ASSERT_TRUE(wait_until([&] {
    st = read_status(a.m);
    if (!st) return false;
    for (const auto& n : st->layout.screens)
      if (n.device_id == b.device && n.online && n.width == 1920) return true;
    return false;
  })) << a.core.stderr_text();
  // Both cores' first layouts have gone round before the GUI places B.
  std::this_thread::sleep_for(1500ms);
  st = read_status(a.m);
  ASSERT_TRUE(st);
  auto layout = st->layout;
  for (auto& n : layout.screens) {
    if (n.device_id == b.device) {
      n.x = 1920;
      n.y = 0;
      n.enabled = true;
    }
    if (n.id.is_local()) n.enabled = true;
  }
  send(a.m, ApplyLayout{layout});
  ASSERT_TRUE(wait_until([&] {
    auto s = read_status(a.m);
    if (!s) return false;
    for (const auto& n : s->layout.screens)
      if (n.device_id == b.device && n.online && n.x == 1920 && n.y == 0) return true;
    return false;
  })) << a.core.stderr_text();

  // Across the right edge at y = 500: B's pointer arrives at its left edge.
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << [&] {
    std::string out;
    if (auto s = read_status(a.m))
      for (const auto& n : s->layout.screens)
        out += fmt::format("node {} dev={} x={} y={} w={} h={} online={} enabled={}\n",
                           n.id.is_local() ? std::string("local") : n.id.peer_addr()->to_string(),
                           n.device_id.value_or("-"), n.x, n.y, n.width, n.height, n.online, n.enabled);
    return out;
  }();
  EXPECT_EQ(posted(b.m, 5).front(), "16,500");
  EXPECT_TRUE(wait_until([&] {
    auto s = read_status(b.m);
    return s && s->focus_device == b.device && s->source_device == a.device;
  }));
  // Further motion on A moves B's pointer (scaled by A's motion multiplier).
  a.m.sim({"move-by", "100", "20"});
  EXPECT_TRUE(wait_until([&] {
    auto moves = posted(b.m, 5);
    return moves.size() >= 2 && moves.back() != "16,500";
  })) << b.m.sim({"posted"}).stdout_text;

  // Keys typed on A are posted on B with their macOS codes.
  a.m.sim({"key", "down", "0"});
  a.m.sim({"key", "up", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 11) == std::vector<std::string>{"0"}; }))
      << b.m.sim({"posted"}).stdout_text << a.core.stderr_text() << b.core.stderr_text();
  EXPECT_EQ(posted(b.m, 10), std::vector<std::string>{"0"});

  // B's posted events came back through B's tap as its own echo: nothing
  // went from B to A, and A posted nothing.
  EXPECT_EQ(b.core.stderr_text().find("[input:route:dequeue]"), std::string::npos) << b.core.stderr_text();
  EXPECT_TRUE(posted(a.m, 5).empty());

  // One wheel step and two quick clicks: the wheel's deltas and click counts
  // 1 and 2. (B's tap takes the posted clicks for local ones and claims the
  // focus back, so this comes after the echo check.)
  a.m.sim({"scroll", "1", "0"});
  for (int i = 0; i < 2; ++i) {
    a.m.sim({"button", "down", "left"});
    a.m.sim({"button", "up", "left"});
  }
  EXPECT_TRUE(wait_until([&] { return clicks(b.m, 2).size() == 2; })) << b.m.sim({"posted"}).stdout_text;
  EXPECT_EQ(clicks(b.m, 1), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(clicks(b.m, 2), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(wheels(b.m), std::vector<std::string>{"line=7 px=96"});

  // Back across: A's cursor shows again.
  a.m.sim({"move-by", "-400", "0"});
  EXPECT_TRUE(wait_until([&] {
    auto c = nlohmann::json::parse(a.m.sim({"cursor"}).stdout_text, nullptr, false);
    return c.is_object() && !c["hidden"].value("1", true);
  }));

  for (Desk* d : {&a, &b}) {
    ASSERT_TRUE(d->core.send_signal(SIGINT));
    auto exit = d->core.wait_exit();
    EXPECT_TRUE(exit && exit->exited);
  }
}

}  // namespace
}  // namespace pondrel::e2e
