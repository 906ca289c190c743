// A real core under what one authenticated peer can say about screens at
// will: layouts, screen sizes and sharing switches at wire rate, and
// envelopes that speak for thousands of made-up machines. The status file
// stays fresh and small, an honest peer is answered at once and gets its
// screen, the log grows by a few lines, and the flood's last word is the one
// that stands.
//
// PONDREL_E2E_FLOOD_SECONDS sets how long each flood lasts (default 4); the
// figures each case measured are printed as one "[figures]" line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "e2e/cores.hpp"
#include "e2e/screen_floods.hpp"
#include "e2e/test_peer.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "support/proc_memory.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kScreensShare = "screens-share";
const std::string kScreensPassword = "screens-password";
const std::string kFlooder = "screens-flooder";
constexpr std::uint64_t kFloodSource = 0x5eed;
// Above any stamp the core makes itself from the clock.
constexpr std::uint64_t kBaseVersion = std::uint64_t{1} << 60;

// The status is rewritten every 1.2 s, and the GUI calls one 2.5 s old
// stale; a busy machine can make even a quiet core's status that late. A
// core that lets a flood hold it writes none for the whole flood and for
// tens of seconds after: the status is judged by that, with a bar of 10 s.
constexpr auto kStatusHeld = 10s;
// An honest peer is answered in 0.1-0.4 s, and a flood that holds the core
// held the answers for 3-12 s. A busy machine slows them too: the bar is
// 3 s, or more where the machine made the peer wait longer than that
// before the flood (four times its longest wait then).
constexpr auto kAnswerHeld = 3s;

std::chrono::seconds flood_span() {
  if (const char* v = std::getenv("PONDREL_E2E_FLOOD_SECONDS"); v != nullptr && std::atoi(v) > 0)
    return std::chrono::seconds(std::atoi(v));
  return 4s;
}

// The peer's layout: its own screen right of its picture of the core's.
wire::ScreenLayout flood_layout(std::uint64_t version, const std::string& core_device, const SocketAddr& core_addr) {
  wire::LayoutScreen own;
  own.id.value = wire::LayoutScreenId::Local{};
  own.device_id = kFlooder;
  own.label = "flooder";
  own.online = own.enabled = true;
  own.x = 1920;
  own.w = 1920;
  own.h = 1080;
  own.scale_milli = 1000;
  wire::LayoutScreen core = own;
  core.id.value = wire::LayoutScreenId::Peer{core_device, core_addr};
  core.device_id = core_device;
  core.label = "core";
  core.x = 0;
  return wire::ScreenLayout{version, kFloodSource, {own, core}, {}, {}};
}

// The flood's layout of that version is the one applied: the status shows
// its stamp, or the core's own proposal made on top of it (the flooder's
// layout lacks the honest peer's screen, so the core proposes its own with
// it, one version on).
bool layout_applied(const core_ipc::CoreStatus& st, std::uint64_t version) {
  if (st.layout.version == version && st.layout.source_id == kFloodSource) return true;
  const auto* local = screen_layout::find_local_node(st.layout.screens);
  return local != nullptr && st.layout.version == version + 1 &&
         st.layout.source_id == screen_layout::device_id_hash(local->device_id.value_or(""));
}

const screen_layout::ScreenNode* flooder_screen(const core_ipc::CoreStatus& st) {
  for (const auto& n : st.layout.screens)
    if (n.device_id == kFlooder) return &n;
  return nullptr;
}

struct FloodCase {
  const char* name;
  // The i-th message, for a core of that device id and address.
  std::function<wire::Message(std::uint64_t i, const std::string& core_device, const SocketAddr& core_addr)> make;
  // Whether the status shows the i-th message applied.
  std::function<bool(const core_ipc::CoreStatus&, std::uint64_t i)> applied;
};

const FloodCase kFloods[] = {
    {"stale layouts",
     [](std::uint64_t, const std::string& d, const SocketAddr& a) -> wire::Message {
       return flood_layout(kBaseVersion, d, a);
     },
     [](const core_ipc::CoreStatus& st, std::uint64_t) { return layout_applied(st, kBaseVersion); }},
    {"newer layouts",
     [](std::uint64_t i, const std::string& d, const SocketAddr& a) -> wire::Message {
       return flood_layout(kBaseVersion + i, d, a);
     },
     [](const core_ipc::CoreStatus& st, std::uint64_t i) { return layout_applied(st, kBaseVersion + i); }},
    {"screen sizes",
     [](std::uint64_t i, const std::string&, const SocketAddr&) -> wire::Message {
       return wire::ScreenInfo{static_cast<std::uint32_t>(1000 + i), 1080, 0, 0, 1000};
     },
     [](const core_ipc::CoreStatus& st, std::uint64_t i) {
       const auto* n = flooder_screen(st);
       return n != nullptr && n->width == 1000 + i;
     }},
    {"sharing switches",
     [](std::uint64_t i, const std::string&, const SocketAddr&) -> wire::Message {
       return wire::ScreenShareState{true, i % 2 == 0, kBaseVersion + i, kFloodSource};
     },
     [](const core_ipc::CoreStatus& st, std::uint64_t i) {
       const auto* n = flooder_screen(st);
       return n != nullptr && n->enabled_version == kBaseVersion + i && n->enabled == (i % 2 == 0);
     }},
};

double kb_per_s(std::uintmax_t bytes, steady::duration span) {
  return static_cast<double>(bytes) / 1024.0 / std::chrono::duration<double>(span).count();
}

// Starts the core at the default log level, as a user's core logs (which
// leaves out the "runtime started" line Core::start waits for): started once
// its status shows the port it listens on.
void start_at_default_level(Core& core) {
  core.m.env["PONDREL_LOG"] = "warn";
  core.launch();
  ASSERT_TRUE(wait_until([&] {
    auto st = core.status();
    if (!st || st->listen_port == 0) return false;
    core.port = st->listen_port;
    return true;
  })) << core.log();
}

class ScreenFloods : public ::testing::Test {
 protected:
  // This process's own network stack would log every layout it sends.
  void SetUp() override { log::set_filter(log::Filter::parse("error")); }
  void TearDown() override { log::init(); }
};

// For each kind, a peer floods the core for a few seconds while an honest
// peer asks for the core's input devices four times a second. During the
// flood and after it the status file is rewritten, the honest peer is
// answered within about as long as before the flood, the log (at the
// default level) grows by a few KB a second, and the flood's last message
// is the one applied.
TEST_F(ScreenFloods, AFloodOfScreenMessagesHoldsUpNeitherTheStatusNorAnHonestPeer) {
  for (const auto& c : kFloods) {
    SCOPED_TRACE(c.name);
    Core core("screens-core", kScreensShare, kScreensPassword);
    core.own_ports();
    ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
    StatusWatch watch(core.m.app_data() / "ipc" / "core_state.bin");
    DevicesProbe honest(core.addr(), kScreensShare, kScreensPassword, "screens-honest");
    ASSERT_TRUE(honest.started()) << core.log();
    ASSERT_TRUE(wait_until([&] { return honest.answers() >= 2; })) << core.log();
    // The control: how long the peer waits on this machine now, unflooded.
    const auto quiet_from = steady::now();
    ASSERT_TRUE(wait_until([&] { return honest.answers() >= 6; })) << core.log();
    const auto answer_quiet = honest.longest_answer(quiet_from, steady::now());

    const auto log_before = core.p.stderr_size();
    const std::string device = core.device_id;
    const SocketAddr addr = core.addr();
    ScreenFlood flood(addr, kScreensShare, kScreensPassword, kFlooder,
                      [&, device, addr](std::uint64_t i) { return c.make(i, device, addr); });
    ASSERT_TRUE(flood.started()) << core.log();
    const auto start = steady::now();
    std::this_thread::sleep_for(flood_span());
    flood.stop();
    const auto stopped = steady::now();
    const auto log_at_stop = core.p.stderr_size();
    ASSERT_GT(flood.sent(), 0u);
    const std::uint64_t last = flood.sent() - 1;
    const bool applied = wait_until(
        [&] {
          auto st = core.status();
          return st && c.applied(*st, last);
        },
        std::max<std::chrono::milliseconds>(30s, 10 * flood_span()));
    const auto settled = steady::now();
    std::this_thread::sleep_for(3s);  // what the core does once the flood is through
    const auto end = steady::now();
    const auto log_at_end = core.p.stderr_size();

    const auto gap_during = watch.longest_gap(start, stopped), gap_after = watch.longest_gap(stopped, end);
    const auto answer_during = honest.longest_answer(start, stopped), answer_after = honest.longest_answer(stopped, end);
    const double log_during = kb_per_s(log_at_stop - log_before, stopped - start);
    const double log_after = kb_per_s(log_at_end - log_at_stop, end - stopped);
    std::cout << "[figures] flood=\"" << c.name << "\" sent=" << flood.sent()
              << " seconds=" << flood_span().count() << " status_gap_ms during=" << gap_during.count()
              << " after=" << gap_after.count() << " answer_ms quiet=" << answer_quiet.count()
              << " during=" << answer_during.count()
              << " after=" << answer_after.count() << " log_kb_per_s during=" << log_during
              << " after=" << log_after << " last_applied=" << applied << " settled_ms="
              << std::chrono::duration_cast<std::chrono::milliseconds>(settled - stopped).count() << std::endl;

    EXPECT_TRUE(applied) << "the flood's last message was not the one applied";
    // Rewritten while the flood went on (a flood shorter than the bar:
    // at least once), and soon after it.
    EXPECT_LT(gap_during, std::min<std::chrono::milliseconds>(kStatusHeld, flood_span()));
    EXPECT_LT(gap_after, kStatusHeld);
    const auto answer_bar = std::max<std::chrono::milliseconds>(kAnswerHeld, 4 * answer_quiet);
    EXPECT_LT(answer_during, answer_bar);
    EXPECT_LT(answer_after, answer_bar);
    EXPECT_LT(log_during, 20.0);
    EXPECT_LT(log_after, 20.0);
  }
}

// What a relaying peer says for a made-up machine: its screen size, its
// sharing switch, an eight-screen layout of machines as made up, and for
// some of them a long list of input devices with very long names.
struct MadeUpOrigins {
  static constexpr std::size_t kDevices = 66;
  static constexpr std::size_t kLongName = 15000;
  static constexpr auto kSendLimit = 60s;

  std::string core_device;
  SocketAddr core_addr;
  // How many machines it speaks for, and for how many of them (spread
  // evenly) it lists input devices too.
  std::size_t origins = 2000;
  std::size_t with_devices = 80;
  // Further made-up machines each layout names beside the origin's own.
  std::size_t others_per_layout = 6;
  std::uint64_t seq = 1;

  // Eighty machines, with no devices and no other screens: more than a
  // layout holds, sent quickly.
  static MadeUpOrigins filling_a_layout(const Core& core) {
    MadeUpOrigins o{core.device_id, core.addr()};
    o.origins = 80;
    o.with_devices = 0;
    o.others_per_layout = 0;
    return o;
  }

  static SocketAddr addr(std::uint8_t net, std::size_t k) {
    return SocketAddr::v4(127, net, static_cast<std::uint8_t>(k / 256), static_cast<std::uint8_t>(k % 256), 19877);
  }
  static std::string device(std::size_t k) { return "made-up-" + std::to_string(k); }

  wire::Message routed(std::size_t k, const wire::Message& m) {
    return broadcast_from(device(k), seq++, m, addr(3, k));
  }

  wire::ScreenLayout layout(std::size_t k) const {
    wire::LayoutScreen own;
    own.id.value = wire::LayoutScreenId::Local{};
    own.device_id = device(k);
    own.label = std::string(kLongName, 'L');
    own.online = own.enabled = true;
    own.w = 1920;
    own.h = 1080;
    own.scale_milli = 1000;
    wire::ScreenLayout l{kBaseVersion + k, 0x1000 + k, {}, {}, {}};
    l.screens.push_back(own);
    wire::LayoutScreen core = own;
    core.id.value = wire::LayoutScreenId::Peer{core_device, core_addr};
    core.device_id = core_device;
    core.x = -1920;
    l.screens.push_back(core);
    for (std::size_t j = 0; j < others_per_layout; ++j) {
      wire::LayoutScreen other = own;
      const std::string id = device(k) + "-" + std::to_string(j);
      other.id.value = wire::LayoutScreenId::Peer{id, addr(4, k * 6 + j)};
      other.device_id = id;
      other.x = static_cast<std::int32_t>(1920 * (j + 1));
      l.screens.push_back(other);
    }
    return l;
  }

  static wire::InputDevices devices() {
    wire::InputDevices d;
    for (std::size_t j = 0; j < kDevices; ++j)
      d.devices.push_back({"input-" + std::to_string(j), std::string(kLongName, 'N'), wire::InputDeviceKind::Keyboard, true});
    return d;
  }

  // All of it through the peer's link; false when the link would not take it.
  bool send(TestPeer& peer) {
    const auto d = devices();
    for (std::size_t k = 0; k < origins; ++k) {
      if (!peer.send_waiting(routed(k, wire::ScreenInfo{1920, 1080, 0, 0, 1000}), kSendLimit)) return false;
      if (!peer.send_waiting(routed(k, wire::ScreenShareState{true, true, kBaseVersion, 0x1000 + k}), kSendLimit)) return false;
      if (!peer.send_waiting(routed(k, layout(k)), kSendLimit)) return false;
      if (with_devices > 0 && k % (origins / with_devices) == 0 && !peer.send_waiting(routed(k, d), kSendLimit))
        return false;
    }
    return true;
  }

  // A screen size of the sending peer's own, after all of it: the core
  // applies a link's messages in order, so once the marker shows, everything
  // before it has been applied.
  static constexpr std::uint32_t kMarkerWidth = 1234;
  static bool mark(TestPeer& peer) {
    return peer.send_waiting(wire::ScreenInfo{kMarkerWidth, 1080, 0, 0, 1000}, kSendLimit);
  }
  static bool marker_shows(const Core& core, const std::string& peer_device) {
    auto st = core.status();
    if (!st) return false;
    for (const auto& n : st->layout.screens)
      if (n.device_id == peer_device && n.width == kMarkerWidth) return true;
    return false;
  }
};

bool has_screen(const Core& core, const std::string& device) {
  auto st = core.status();
  if (!st) return false;
  for (const auto& n : st->layout.screens)
    if (n.device_id == device && n.online) return true;
  return false;
}

std::uintmax_t status_size(const Core& core) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(core.m.app_data() / "ipc" / "core_state.bin", ec);
  return ec ? 0 : size;
}

// A peer speaks for 2,000 made-up machines. The status file stays under
// 1 MiB, and an honest peer that links afterwards gets its screen, before a
// restart of the core and after it (when another honest peer links for the
// first time too).
TEST_F(ScreenFloods, MadeUpRelayedOriginsLeaveTheStatusSmallAndALinkingPeerItsScreen) {
  constexpr std::uintmax_t kMiB = 1024 * 1024;
  Core core("origins-core", kScreensShare, kScreensPassword);
  core.own_ports();
  ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
  TestPeer sender("origins-sender", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(sender.dial(core.addr())) << core.log();
  Drain drain(sender);
  MadeUpOrigins origins{core.device_id, core.addr()};
  const auto start = steady::now();
  const bool sent = origins.send(sender);
  const auto sent_in = steady::now() - start;
  const bool marked = sent && MadeUpOrigins::mark(sender);
  const bool through = marked && wait_until([&] { return MadeUpOrigins::marker_shows(core, "origins-sender"); }, 300s);
  const auto took = steady::now() - start;
  std::uintmax_t largest = 0;
  // A core that did not get through the flood is watched longer, while it
  // works through what it took in.
  const auto watch_until = steady::now() + (through ? 3s : 60s);
  while (steady::now() < watch_until) {
    largest = std::max(largest, status_size(core));
    std::this_thread::sleep_for(20ms);
  }

  const long peak_kb = pondrel::testing::proc_status_kb(core.p.pid(), "VmHWM");

  TestPeer honest("origins-honest", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(honest.dial(core.addr())) << core.log();
  const bool honest_in = wait_until([&] { return has_screen(core, "origins-honest"); });

  ASSERT_TRUE(core.stop());
  ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
  TestPeer again("origins-honest", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(again.dial(core.addr())) << core.log();
  const bool again_in = wait_until([&] { return has_screen(core, "origins-honest"); });
  TestPeer newcomer("origins-newcomer", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(newcomer.dial(core.addr())) << core.log();
  const bool newcomer_in = wait_until([&] { return has_screen(core, "origins-newcomer"); });
  const auto restarted_size = status_size(core);

  auto ms = [](steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::cout << "[figures] made-up origins sent=" << sent << " sent_ms=" << ms(sent_in) << " applied=" << through
            << " took_ms=" << ms(took)
            << " status_bytes largest=" << largest << " after_restart=" << restarted_size
            << " peak_memory_kb=" << peak_kb
            << " honest_screen before_restart=" << honest_in << " after_restart=" << again_in
            << " newcomer_after_restart=" << newcomer_in << std::endl;
  EXPECT_TRUE(sent);
  EXPECT_TRUE(through);
  EXPECT_LT(largest, kMiB);
  EXPECT_LT(restarted_size, kMiB);
  EXPECT_TRUE(honest_in) << core.describe();
  EXPECT_TRUE(again_in) << core.describe();
  EXPECT_TRUE(newcomer_in) << core.describe();
}

std::size_t made_up_screens(const Core& core, bool online) {
  auto st = core.status();
  if (!st) return 0;
  return static_cast<std::size_t>(std::ranges::count_if(st->layout.screens, [&](const auto& n) {
    return n.online == online && n.device_id && n.device_id->starts_with("made-up-");
  }));
}

std::size_t made_up_online(const Core& core) { return made_up_screens(core, true); }

bool in_layout(const Core& core, const std::string& device) { return core.screen_of(device).has_value(); }

bool shows_offline(const Core& core, const std::string& device) {
  auto n = core.screen_of(device);
  return n && !n->online;
}

// The machines whose screens gave way to one that linked, as the core's log
// names them, in order.
std::string gave_way(const Core& core) {
  std::string out;
  for (const auto& line : lines_of(core.log())) {
    if (line.find(" gives way to peer ") == std::string::npos) continue;
    const auto at = line.find(" device=");
    if (at == std::string::npos) continue;
    out += (out.empty() ? "" : ",") + line.substr(at + 8, line.find(' ', at + 8) - at - 8);
  }
  return out.empty() ? "-" : out;
}

// A machine links and the user places its screen left of this machine's in
// the layout editor; the machine goes. Then a peer speaks for 80 made-up
// machines, whose screens fill the layout, each online by its word, and
// leaves too. A machine that links while the peer is there, and one that
// links after, get their screens in place of made-up ones, not of the
// placed machine's; the made-up screens go offline with the peer: before a
// restart of the core and after it. Alone, or with honest cores linked: each
// layout of theirs that the core takes (a proposal of their core, an edit of
// their user) places every screen anew, the placed machine's among them.
class PlacedMachine : public ScreenFloods, public ::testing::WithParamInterface<bool> {};

TEST_P(PlacedMachine, ScreensOnlyAPeerSpokeForGoWithItAndAMachineTheUserPlacedStays) {
  const std::string placed_device = "placed-machine";
  Core core("placed-core", kScreensShare, kScreensPassword);
  core.own_ports();
  ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
  Core b("placed-b", kScreensShare, kScreensPassword), c("placed-c", kScreensShare, kScreensPassword),
      e("placed-e", kScreensShare, kScreensPassword);
  std::vector<Core*> honest{&b, &c, &e};
  if (!GetParam()) honest.clear();
  if (!honest.empty()) {
    for (Core* h : honest) h->own_ports();
    start_all(honest);
    ASSERT_TRUE(pair(core, honest)) << core.log();
    for (Core* h : honest)
      ASSERT_TRUE(wait_until([&] { return has_screen(core, h->device_id); })) << core.describe();
  }
  {
    TestPeer placed(placed_device, kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
    ASSERT_TRUE(placed.dial(core.addr())) << core.log();
    ASSERT_TRUE(wait_until([&] { return has_screen(core, placed_device); })) << core.describe();
    auto st = core.status();
    ASSERT_TRUE(st);
    // The placed machine left of this one, the others in a row right of it.
    auto layout = st->layout;
    std::int32_t placed_x = 0, right = 0;
    for (const auto& n : layout.screens)
      if (n.id.is_local()) right = n.x + screen_layout::scaled_to_logical(n.width, n.scale_milli);
    for (auto& n : layout.screens) {
      if (n.id.is_local()) continue;
      const std::int32_t width = screen_layout::scaled_to_logical(n.width, n.scale_milli);
      if (n.device_id == placed_device) {
        placed_x = -width;
        n.x = placed_x;
      } else {
        n.x = right;
        right += width;
      }
      n.y = 0;
    }
    core.send(core_ipc::ApplyLayout{layout});
    ASSERT_TRUE(wait_until([&] {
      auto n = core.screen_of(placed_device);
      return n && n->x == placed_x && n->y == 0;
    })) << core.describe();
  }
  ASSERT_TRUE(wait_until([&] { return shows_offline(core, placed_device); })) << core.describe();

  std::size_t online_while_linked = 0;
  bool early_in = false, placed_kept_while_linked = false;
  {
    TestPeer sender("speaking-peer", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
    ASSERT_TRUE(sender.dial(core.addr())) << core.log();
    Drain drain(sender);
    MadeUpOrigins origins = MadeUpOrigins::filling_a_layout(core);
    ASSERT_TRUE(origins.send(sender) && MadeUpOrigins::mark(sender)) << core.log();
    ASSERT_TRUE(wait_until([&] { return MadeUpOrigins::marker_shows(core, "speaking-peer"); }, 120s))
        << core.describe();
    online_while_linked = made_up_online(core);
    if (!honest.empty()) {
      // The user on B applies the layout there; the core takes it.
      auto st = b.status();
      ASSERT_TRUE(st);
      b.send(core_ipc::ApplyLayout{st->layout});
      ASSERT_TRUE(wait_until([&] {
        auto on_b = b.status(), here = core.status();
        return on_b && here && on_b->layout.version > st->layout.version &&
               here->layout.version >= on_b->layout.version;
      })) << core.describe() << b.describe();
    }
    // Machines that link while the peer is still there: one more than the
    // made-up screens that are offline, which give way first (never linked
    // here); then the placed machine's, offline too, would go next but for
    // its placing.
    std::vector<std::unique_ptr<TestPeer>> early;
    early_in = true;
    for (std::size_t i = 0, offline = made_up_screens(core, false); i <= offline; ++i) {
      const std::string device = "placed-early-" + std::to_string(i);
      auto& peer = early.emplace_back(
          std::make_unique<TestPeer>(device, kScreensShare, kScreensPassword, TestPeer::Mode::Wire));
      ASSERT_TRUE(peer->dial(core.addr())) << core.log();
      early_in = wait_until([&] { return has_screen(core, device); }) && early_in;
    }
    placed_kept_while_linked = in_layout(core, placed_device);
  }
  ASSERT_TRUE(wait_until([&] { return shows_offline(core, "speaking-peer"); })) << core.describe();
  // Whatever else the core does on the peer's leaving, within a few ticks.
  (void)wait_until([&] { return made_up_online(core) == 0; }, 3s);
  const std::size_t online_once_gone = made_up_online(core);
  const std::size_t screens_once_gone = core.status()->layout.screens.size();

  TestPeer newcomer("placed-newcomer", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(newcomer.dial(core.addr())) << core.log();
  const bool newcomer_in = wait_until([&] { return has_screen(core, "placed-newcomer"); });
  const bool placed_kept = in_layout(core, placed_device);
  const std::string gave_way_before_restart = gave_way(core);

  ASSERT_TRUE(core.stop());
  ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
  const std::size_t online_after_restart = made_up_online(core);
  TestPeer later("placed-later", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(later.dial(core.addr())) << core.log();
  const bool later_in = wait_until([&] { return has_screen(core, "placed-later"); });
  const bool placed_kept_after_restart = in_layout(core, placed_device);

  std::cout << "[figures] placed machine and made-up screens, honest cores=" << honest.size()
            << ": screens=" << screens_once_gone
            << " made_up_online while_linked=" << online_while_linked << " once_gone=" << online_once_gone
            << " after_restart=" << online_after_restart << " placed_kept while_linked=" << placed_kept_while_linked
            << " before_restart=" << placed_kept
            << " after_restart=" << placed_kept_after_restart << " newcomer_in=" << newcomer_in
            << " later_in=" << later_in << " gave_way before_restart=" << gave_way_before_restart
            << " after_restart=" << gave_way(core) << std::endl;
  EXPECT_EQ(screens_once_gone, screen_layout::kMaxLayoutScreens) << "the made-up screens filled the layout";
  EXPECT_GT(online_while_linked, 0u) << "online by the peer's word while it was linked";
  EXPECT_EQ(online_once_gone, 0u) << core.describe();
  EXPECT_EQ(online_after_restart, 0u) << core.describe();
  EXPECT_TRUE(newcomer_in) << core.describe();
  EXPECT_TRUE(later_in) << core.describe();
  EXPECT_TRUE(early_in) << core.describe();
  EXPECT_TRUE(placed_kept_while_linked) << core.describe();
  EXPECT_TRUE(placed_kept) << core.describe();
  EXPECT_TRUE(placed_kept_after_restart) << core.describe();
}

INSTANTIATE_TEST_SUITE_P(HonestCores, PlacedMachine, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithThreeLinked" : "Alone"; });

// Honest cores linked to the core (and one of them to another) get the
// made-up screens from it and repeat its layout back, listing them online
// while the peer that named them is linked. When the peer leaves, none of
// its made-up screens stays online, on the core or on the honest cores.
TEST_F(ScreenFloods, MadeUpScreensGoWithThePeerThatNamedThemThoughHonestCoresRepeatTheLayout) {
  Core core("repeat-core", kScreensShare, kScreensPassword);
  core.own_ports();
  ASSERT_NO_FATAL_FAILURE(start_at_default_level(core));
  Core b("repeat-b", kScreensShare, kScreensPassword), e("repeat-e", kScreensShare, kScreensPassword),
      f("repeat-f", kScreensShare, kScreensPassword);
  std::vector<Core*> honest{&b, &e, &f};
  for (Core* h : honest) h->own_ports();
  start_all(honest);
  ASSERT_TRUE(pair(core, honest)) << core.log();
  e.dial(b);
  for (Core* h : honest)
    ASSERT_TRUE(wait_until([&] { return has_screen(core, h->device_id); })) << core.describe();

  std::size_t on_core_while_linked = 0, on_b_while_linked = 0;
  {
    TestPeer sender("repeat-speaker", kScreensShare, kScreensPassword, TestPeer::Mode::Wire);
    ASSERT_TRUE(sender.dial(core.addr())) << core.log();
    Drain drain(sender);
    MadeUpOrigins origins = MadeUpOrigins::filling_a_layout(core);
    ASSERT_TRUE(origins.send(sender)) << core.log();
    // The made-up screens fill the layout. (The peer's own marker is no sign
    // here: an honest core's layout under the flood's stamps may carry the
    // peer's screen as it was before.)
    ASSERT_TRUE(wait_until([&] { return made_up_online(core) >= screen_layout::kMaxLayoutScreens - 8; }, 120s))
        << core.describe();
    (void)wait_until([&] { return made_up_online(b) > 0; });
    on_core_while_linked = made_up_online(core);
    on_b_while_linked = made_up_online(b);
  }
  ASSERT_TRUE(wait_until([&] { return shows_offline(core, "repeat-speaker"); })) << core.describe();
  const auto gone_at = steady::now();
  // Mostly within a second. A relayed copy dropped under the flood can leave
  // a made-up machine's last word on a core coming the longer way, round the
  // honest cores; that word still ends when it goes stale (16 s), as nothing
  // speaks for the machine again.
  const bool none_left = wait_until(
      [&] {
        return made_up_online(core) == 0 &&
               std::ranges::all_of(honest, [](Core* h) { return made_up_online(*h) == 0; });
      },
      30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - gone_at);

  std::cout << "[figures] made-up screens with honest cores linked: while_linked core=" << on_core_while_linked
            << " b=" << on_b_while_linked << " once_gone core=" << made_up_online(core) << " b=" << made_up_online(b)
            << " e=" << made_up_online(e) << " f=" << made_up_online(f) << " took_ms=" << took.count() << std::endl;
  EXPECT_GT(on_core_while_linked, 0u) << "online by the peer's word while it was linked";
  EXPECT_TRUE(none_left) << core.describe() << b.describe();
}

}  // namespace
}  // namespace pondrel::e2e
