#include "e2e/desks.hpp"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pondrel::e2e {

using namespace core_ipc;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

namespace {

milliseconds since(steady::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady::now() - start);
}

std::vector<nlohmann::json> posted_events(Machine& m, std::uint32_t type) {
  std::vector<nlohmann::json> out;
  for (const auto& line : lines_of(m.sim({"posted"}).stdout_text)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("kind", "") == "event" && j.value("type", 0u) == type) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

std::vector<std::string> posted(Machine& m, std::uint32_t type) {
  std::vector<std::string> out;
  for (const auto& j : posted_events(m, type)) {
    if (type == 10 || type == 11)
      out.push_back(std::to_string(j["fields"].value("9", 0)));
    else
      out.push_back(fmt::format("{},{}", static_cast<int>(j.value("x", 0.0)), static_cast<int>(j.value("y", 0.0))));
  }
  return out;
}

std::vector<std::int64_t> clicks(Machine& m, std::uint32_t type) {
  std::vector<std::int64_t> out;
  for (const auto& j : posted_events(m, type)) out.push_back(j["fields"].value("1", std::int64_t{0}));
  return out;
}

std::vector<std::int64_t> posted_times(Machine& m, std::uint32_t type) {
  std::vector<std::int64_t> out;
  for (const auto& j : posted_events(m, type)) out.push_back(j.value("at_ms", std::int64_t{0}));
  return out;
}

std::vector<std::string> wheels(Machine& m) {
  std::vector<std::string> out;
  for (const auto& j : posted_events(m, 22))
    out.push_back(fmt::format("line={} px={}", j["fields"].value("11", 0), j["fields"].value("96", 0)));
  return out;
}

std::int64_t change_count(Machine& m) {
  auto j = nlohmann::json::parse(m.sim({"pasteboard"}).stdout_text, nullptr, false);
  return j.is_discarded() ? -1 : j.value("change_count", std::int64_t{-1});
}

bool cursor_hidden(Machine& m) {
  auto c = nlohmann::json::parse(m.sim({"cursor"}).stdout_text, nullptr, false);
  return c.is_object() && c["hidden"].value("1", false);
}

std::pair<double, double> cursor_position(Machine& m) {
  auto c = nlohmann::json::parse(m.sim({"cursor"}).stdout_text, nullptr, false);
  if (!c.is_object()) return {-1, -1};
  return {c.value("x", -1.0), c.value("y", -1.0)};
}

void Desk::start(const Env& extra) {
  m.sim({"display", "clear"});
  m.sim({"display", "add", "0", "0", "1920", "1080"});
  m.sim({"move", "1000", "500"});
  own_ports();
  // Its GUI stays attached from the start: a single heartbeat expires after
  // 4 s, which a busy machine can take to start the next desk's core.
  open_gui_with_core("e2e");
  Env env{{"PONDREL_INPUT_TRACE", "1"}};
  for (const auto& [k, v] : extra) env[k] = v;
  ASSERT_NO_FATAL_FAILURE(Core::start(env));
  send(UpdateSettings{share, "e2e-password"});
  send(SetSharing{true});
  ASSERT_TRUE(wait_until([&] {
    auto st = status();
    return st && st->sharing_enabled;
  })) << log();
}

bool Desk::sees_online(const std::string& peer_device, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        auto st = read_status(m);
        if (!st) return false;
        for (const auto& n : st->layout.screens)
          if (n.device_id == peer_device && n.online && n.width == 1920) return true;
        return false;
      },
      timeout);
}

bool Desk::place(const std::vector<ScreenAt>& at) {
  auto st = read_status(m);
  if (!st) return false;
  auto layout = st->layout;
  for (auto& n : layout.screens) {
    if (n.id.is_local()) n.enabled = true;
    for (const auto& spot : at)
      if (n.device_id == spot.device) {
        n.x = spot.x;
        n.y = spot.y;
        n.enabled = true;
      }
  }
  send(ApplyLayout{layout});
  return wait_until([&] {
    for (const auto& spot : at)
      if (!shows_at(spot.device, spot.x, spot.y)) return false;
    return true;
  });
}

bool Desk::shows(const std::string& peer_device, std::int32_t x, bool online) const {
  return shows_at(peer_device, x, 0, online);
}

bool Desk::shows_at(const std::string& peer_device, std::int32_t x, std::int32_t y, bool online) const {
  auto s = read_status(m);
  if (!s) return false;
  for (const auto& n : s->layout.screens)
    if (n.device_id == peer_device && (n.online || !online) && n.x == x && n.y == y) return true;
  return false;
}

void start_chain(Desk& a, Desk& b, Desk& c) {
  for (Desk* d : {&a, &b, &c}) ASSERT_NO_FATAL_FAILURE(d->start());
  a.dial(b);
  c.dial(b);
  ASSERT_TRUE(b.sees_online(a.device_id)) << b.log();
  ASSERT_TRUE(b.sees_online(c.device_id)) << b.log();
  ASSERT_TRUE(a.sees_online(c.device_id, 2 * kDeadline)) << a.layout_text() << a.log();
}

void arrange(Desk& gui, const std::vector<DeskAt>& at) {
  std::vector<ScreenAt> spots;
  for (const auto& [desk, x, y] : at) spots.push_back({desk->device_id, x, y});
  auto agreed = [&] {
    for (const auto& [desk, x, y] : at)
      if (!desk->shows_at(gui.device_id, -x, -y, false)) return false;  // maybe known only through others
    for (const auto& spot : spots)
      if (!gui.shows_at(spot.device, spot.x, spot.y)) return false;
    return true;
  };
  // Agreed, and still agreed a second later: the greeting layouts of a
  // fresh connection are all sent within a few hundred milliseconds.
  auto settled = [&] {
    if (!wait_until(agreed, 3s)) return false;
    return !wait_until([&] { return !agreed(); }, 1s);
  };
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (gui.place(spots) && settled()) return;
  }
  std::string views = "gui:\n" + gui.layout_text();
  for (const auto& spot : at) views += spot.desk->device_id + ":\n" + spot.desk->layout_text();
  ADD_FAILURE() << "the desks did not take the arrangement\n" << views << gui.log();
}

bool Desk::focus_is(const std::string& focus, const std::string& source) const {
  return wait_until([&] {
    auto s = read_status(m);
    return s && s->focus_device == focus && s->source_device == source;
  }, kDeadline);
}

std::string Desk::layout_text() const {
  std::string out;
  if (auto s = read_status(m))
    for (const auto& n : s->layout.screens)
      out += fmt::format("node {} dev={} x={} y={} w={} h={} online={} enabled={}\n",
                         n.id.is_local() ? std::string("local") : n.id.peer_addr()->to_string(),
                         n.device_id.value_or("-"), n.x, n.y, n.width, n.height, n.online, n.enabled);
  return out;
}

std::optional<milliseconds> key_posted(Desk& from, Desk& on, const std::string& code, milliseconds limit) {
  const std::size_t before = posted(on.m, 10).size();
  const auto start = steady::now();
  from.m.sim({"key", "down", code});
  const bool seen = wait_until(
      [&] {
        const auto keys = posted(on.m, 10);
        return keys.size() > before && keys.back() == code;
      },
      limit);
  const auto took = since(start);
  from.m.sim({"key", "up", code});
  if (!seen) return std::nullopt;
  return took;
}

std::optional<milliseconds> pasted_text(Machine& m, const std::string& text, steady::time_point from,
                                        milliseconds limit) {
  const auto until = from + limit;
  while (steady::now() < until) {
    Process paste = m.start(sim_program(), {"paste"});
    const auto left = std::chrono::duration_cast<milliseconds>(until - steady::now());
    if (!paste.wait_exit(std::max(left, milliseconds(1)))) return std::nullopt;
    if (paste.stdout_text() == text) return since(from);
    std::this_thread::sleep_for(milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace pondrel::e2e
