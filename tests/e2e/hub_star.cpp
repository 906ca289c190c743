#include "e2e/hub_star.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/paste_peers.hpp"

namespace pondrel::e2e {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kInstalled = "[clip:offer] remote file promise set batch=";

// Bytes that tell every offset apart, so a piece lost or out of place shows;
// written a megabyte at a time.
void write_numbered(const fs::path& path, std::size_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    for (std::size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      block[i] = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

}  // namespace

ProcessBytes bytes_of(Machine& m, const Process& p) {
  ProcessBytes out;
  // Two lines a socket: its addresses and owner, then its counters.
  const auto lines = lines_of(m.run("/usr/bin/ss", {"-tinpH"}).stdout_text);
  const std::string owner = fmt::format(",pid={},", p.pid());
  const auto counter = [](const std::string& line, std::string_view name) -> std::uint64_t {
    const auto at = line.find(name);
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + name.size(), nullptr, 10);
  };
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find(owner) == std::string::npos) continue;
    out.read += counter(lines[i + 1], " bytes_received:");
    out.written += counter(lines[i + 1], " bytes_acked:");
  }
  return out;
}

std::chrono::milliseconds cpu_time_of(const Process& p) {
  // Fields 14 and 15 of the process's stat line, after its name (which may
  // hold blanks, so counted from the closing parenthesis).
  const std::string stat = read_text("/proc/" + std::to_string(p.pid()) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return milliseconds(0);
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  std::uint64_t ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
  return milliseconds(ticks * 1000 / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)));
}

void HubStar::start() { start({{&h, &a}, {&h, &b}, {&h, &c}}); }

void HubStar::start(const std::vector<std::pair<Desk*, Desk*>>& links) {
  // Untraced: a line per relayed chunk would slow the hub and fill logs that
  // the tests read again and again.
  for (Desk* d : {&h, &a, &b, &c}) ASSERT_NO_FATAL_FAILURE(d->start({{"PONDREL_INPUT_TRACE", "0"}}));
  for (const auto& [from, to] : links) from->dial(*to);
  // A desk hears of one it is not linked to only through others; a few
  // times longer on a busy machine.
  for (Desk* from : {&h, &a, &b, &c})
    for (Desk* to : {&h, &a, &b, &c}) {
      if (from == to) continue;
      ASSERT_TRUE(from->sees_online(to->device_id, 2 * kDeadline)) << from->layout_text() << h.log() << from->log();
    }
  // Every screen placed: wherever B first put the others, H's place may
  // overlap one, and the core then places every peer's screen again.
  arrange(b, {{&h, 1920}, {&a, 3840}, {&c, 5760}});
}

fs::path HubStar::make_folder(Desk& on, const std::string& name, std::size_t size) {
  const fs::path folder = on.m.root / name;
  fs::create_directories(folder);
  write_numbered(folder / (name + ".bin"), size, static_cast<std::uint64_t>(size) ^ std::hash<std::string>{}(name));
  return folder;
}

fs::path HubStar::copy_folder(Desk& on, const std::string& name, std::size_t size) {
  const fs::path folder = make_folder(on, name, size);
  copy_folder(on, folder);
  return folder;
}

void HubStar::copy_folder(Desk& on, const fs::path& folder, std::vector<Desk*> wait_for) {
  if (wait_for.empty())
    for (Desk* d : {&h, &a, &b, &c})
      if (d != &on) wait_for.push_back(d);
  std::vector<std::pair<Desk*, std::size_t>> others;
  for (Desk* d : wait_for) others.emplace_back(d, d->count(kInstalled));
  const auto copied = on.m.sim({"copy-files", folder.string()});
  EXPECT_EQ(copied.status.code, 0) << copied.stderr_text;
  // Each desk puts the files on its pasteboard before anything is pasted or
  // copied: a copy made while a peer's content is being put there may be
  // lost.
  for (auto& [d, before] : others)
    EXPECT_TRUE(wait_until([&, d = d, before = before] { return d->count(kInstalled) > before; }))
        << d->device_id << ": " << d->log();
}

RunningPaste HubStar::start_paste(Desk& on, const std::string& name, milliseconds limit) {
  RunningPaste p;
  p.dest = on.m.root / name;
  fs::create_directories(p.dest);
  p.began = steady::now();
  auto run = std::make_shared<Process>(on.m.start(sim_program(), {"paste-files", p.dest.string()}));
  p.ended = std::async(std::launch::async, [run, limit] {
    auto exit = run->wait_exit(limit);
    return RunningPaste::End{exit, steady::now()};
  });
  return p;
}

std::optional<milliseconds> HubStar::finish(RunningPaste& paste, const fs::path& folder) {
  const auto end = paste.ended.get();
  if (!end.exit || !end.exit->exited || end.exit->code != 0) return std::nullopt;
  const fs::path file = folder.filename() / (folder.filename().string() + ".bin");
  if (!same_file_bytes(folder.parent_path() / file, paste.dest / file)) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(end.at - paste.began);
}

bool HubStar::cross_right(Desk& from, Desk& onto) {
  const std::size_t before = posted(onto.m, 5).size();
  from.m.sim({"move", "1001", "500"});
  from.m.sim({"move", "3000", "500"});
  return wait_until([&] { return posted(onto.m, 5).size() > before; });
}

void HubStar::b_onto_h() { ASSERT_TRUE(cross_right(b, h)) << b.log() << h.log(); }

std::optional<milliseconds> HubStar::b_key_on_h(milliseconds limit) {
  return key_posted(b, h, std::to_string(++keys_ % 40), limit);
}

std::string lines_of_text(std::size_t size, int round) {
  std::string text;
  text.reserve(size + 64);
  const std::string line = fmt::format("line of a relayed text, round {}\n", round);
  while (text.size() < size) text += line;
  return text;
}


}  // namespace pondrel::e2e
