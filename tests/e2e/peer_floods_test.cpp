// Real cores under traffic that others can make at will: connections that
// hold the handshake slots without saying a word, a peer that floods a
// stalled clipboard worker, a peer that asks for a file hundreds of times
// over, a peer that asks for a batch another peer is fetching, and a peer
// that stops reading with its link kept open. An honest peer still gets in,
// another peer's keys still reach the desk, and its files and texts still
// arrive, whole and soon.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "clipboard/ids.hpp"
#include "common/random.hpp"
#include "e2e/desks.hpp"
#include "e2e/peer_floods.hpp"
#include "e2e/test_peer.hpp"
#include "support/proc_memory.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kShare = "flood-share";
const std::string kPassword = "flood-password";

// Four connections from each of four loopback addresses fill the table of
// handshakes in progress; each is opened again as soon as the core closes
// it. The honest peer's first dial gets in at once.
TEST(PeerFloods, SilentConnectionsFromAFewAddressesCannotKeepAPeerOut) {
  Core core("flood-core", kShare, kPassword);
  core.own_ports();
  ASSERT_NO_FATAL_FAILURE(core.start());
  SilentConnections attack(core.port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 4);
  ASSERT_TRUE(wait_until([&] { return attack.connected() == 16; })) << attack.connected();

  TestPeer honest("flood-honest", kShare, kPassword, TestPeer::Mode::Wire);
  const auto start = steady::now();
  ASSERT_TRUE(honest.dial(core.addr())) << core.log();
  EXPECT_LT(steady::now() - start, 3s);
  EXPECT_GT(core.count("[net:handshake] closing the oldest pending connection from 127.0.0."), 0u) << core.log();
  EXPECT_GE(attack.connected(), 12u);
}

// B's clipboard worker is stalled (an application holds B's pasteboard)
// while a peer floods B with texts. A, whose pointer is on B, copies a text
// (its offer reaches B's clipboard lane) and then types a key: B posts it.
TEST(PeerFloods, AClipboardFloodOnAStalledWorkerDoesNotHoldUpAnotherPeersKeys) {
  Desk a, b;
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(b.start());
  a.dial(b);
  ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
  arrange(a, {{&b, 1920}});
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << a.log();

  PasteboardHold hold(b.m);
  ASSERT_TRUE(hold.held());
  // Desks share "e2e-share" (Desk::start).
  ClipboardFlood flood(b.addr(), "e2e-share", "e2e-password", 1000);
  ASSERT_TRUE(flood.started()) << b.log();
  ASSERT_TRUE(wait_until([&] { return flood.sent() >= 600 || flood.done(); })) << flood.sent();
  std::this_thread::sleep_for(300ms);  // B reads what it can of the flood

  ASSERT_TRUE(a.m.copy_text(std::string(wire::kSmallClipTextLimit + 1, 'a')));
  ASSERT_TRUE(a.p.wait_for_stderr("[clip:text] local large text offer published")) << a.log();
  std::this_thread::sleep_for(300ms);  // the offer is on its way to B, ahead of the key
  a.m.sim({"key", "down", "0"});
  a.m.sim({"key", "up", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(b.m, 10) == std::vector<std::string>{"0"}; }, 5s))
      << b.m.sim({"posted"}).stdout_text << b.log();

  hold.release();
  flood.stop();
  EXPECT_TRUE(a.stop());
  EXPECT_TRUE(b.stop());
}

// A core with a folder copied on its desk: a large sparse file and a small
// one, offered to the peers linked to it.
struct OfferingCore {
  Core core{"offering-core", kShare, kPassword};
  fs::path folder;
  static constexpr std::uint64_t kLarge = 64ull * 1024 * 1024;
  static constexpr std::size_t kSmall = 1024;

  OfferingCore() {
    core.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    core.start();
    folder = core.m.root / "batch";
    fs::create_directories(folder);
    std::ofstream(folder / "large.bin", std::ios::binary).close();
    fs::resize_file(folder / "large.bin", kLarge);
    std::ofstream(folder / "small.bin", std::ios::binary) << std::string(kSmall, 's');
  }
  ~OfferingCore() { core.stop(); }
  void copy() {
    const auto run = core.m.sim({"copy-files", folder.string()});
    ASSERT_EQ(run.status.code, 0) << run.stderr_text;
  }
  long threads() const { return pondrel::testing::proc_status_kb(core.p.pid(), "Threads"); }
};

std::uint64_t id_of(const wire::ClipFilesOffer& offer, const std::string& name) {
  for (const auto& e : offer.files)
    if (e.name == name) return e.id;
  ADD_FAILURE() << "not offered: " << name;
  return 0;
}

// One transfer read off the wire until its file ends (or, whole, until its
// batch ends): the file bytes it brought, or nothing when it stalled.
std::optional<std::uint64_t> fetch(TestPeer& peer, const wire::Message& request, std::uint64_t transfer,
                                   bool whole_batch, std::chrono::milliseconds limit = 10s) {
  peer.send(request);
  std::uint64_t got = 0;
  const auto until = steady::now() + limit;
  while (steady::now() < until) {
    auto m = peer.next(100ms);
    if (!m) continue;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&*m); c && c->transfer_id == transfer) got += c->data.size();
    if (auto* e = std::get_if<wire::ClipFileEnd>(&*m); e && e->transfer_id == transfer && !whole_batch) return got;
    if (auto* e = std::get_if<wire::ClipFilesEnd>(&*m); e && e->transfer_id == transfer) return got;
  }
  return std::nullopt;
}

// A peer that keeps up with what it is sent asks for the large file 300
// times: the core serves it from its few sender threads and refuses what
// goes beyond the peer's share. An honest peer's small file still comes at
// once; when the flooding peer leaves, its sends end with its link.
TEST(PeerFloods, FileRequestsFromOnePeerTakeNoThreadsOfTheirOwnAndEndWithItsLink) {
  clipboard::IdMaker ids(os_random());
  OfferingCore a;
  TestPeer honest("honest-files", kShare, kPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(honest.dial(a.core.addr())) << a.core.log();
  FileRequestFlood flood(a.core.addr(), kShare, kPassword);
  ASSERT_TRUE(flood.started()) << a.core.log();
  ASSERT_TRUE(wait_until([&] { return a.core.connected() == 2; })) << a.core.log();
  ASSERT_NO_FATAL_FAILURE(a.copy());
  auto offer = honest.next_of<wire::ClipFilesOffer>(10s);
  ASSERT_TRUE(offer) << a.core.log();
  ASSERT_TRUE(flood.offer()) << a.core.log();
  const long threads_before = a.threads();

  ASSERT_TRUE(flood.request(offer->batch_id, id_of(*offer, "large.bin"), 300,
                            [&] { return a.core.count("[clip:lifecycle] request_received batch="); }))
      << a.core.log();
  EXPECT_GT(a.core.count("[clip:lifecycle] refusing file request"), 0u);
  const long threads_flooded = a.threads();
  const std::uint64_t small = ids.next();
  const auto asked = steady::now();
  const auto got = fetch(honest, wire::ClipFilesRequest{offer->batch_id, small, id_of(*offer, "small.bin"), 0}, small,
                         false);
  const auto took = steady::now() - asked;
  EXPECT_EQ(got, std::optional<std::uint64_t>(OfferingCore::kSmall));
  EXPECT_LT(took, 2s);
  // The four sender threads start with the first requests.
  EXPECT_LE(threads_flooded, threads_before + 4) << threads_before;
  EXPECT_GT(flood.bytes(), 0u);

  flood.leave();
  EXPECT_TRUE(a.core.p.wait_for_stderr("[clip:lifecycle] peer_gone peer=flood-files@", 5s)) << a.core.log();
  EXPECT_LE(a.threads(), threads_before + 4);
  // Nothing of the flooder's is left in the way.
  const std::uint64_t large = ids.next();
  EXPECT_EQ(fetch(honest, wire::ClipFilesRequest{offer->batch_id, large, id_of(*offer, "large.bin"), 0}, large, false,
                  30s),
            std::optional<std::uint64_t>(OfferingCore::kLarge));
}

// One peer fetches the whole batch; meanwhile another peer asks for the same
// batch whole. Each gets every byte and its batch's end: the second request
// replaces nothing of the first peer's.
TEST(PeerFloods, AnotherPeersWholeBatchRequestLeavesAPeersTransferOfTheBatchAlone) {
  clipboard::IdMaker ids(os_random());
  OfferingCore a;
  TestPeer first("first-files", kShare, kPassword, TestPeer::Mode::Wire);
  TestPeer second("second-files", kShare, kPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(first.dial(a.core.addr())) << a.core.log();
  ASSERT_TRUE(second.dial(a.core.addr())) << a.core.log();
  ASSERT_TRUE(wait_until([&] { return a.core.connected() == 2; })) << a.core.log();
  ASSERT_NO_FATAL_FAILURE(a.copy());
  auto offer = first.next_of<wire::ClipFilesOffer>(10s);
  ASSERT_TRUE(offer) << a.core.log();
  ASSERT_TRUE(second.next_of<wire::ClipFilesOffer>(10s));

  const std::uint64_t t1 = ids.next(), t2 = ids.next();
  first.send(wire::ClipFilesRequest{offer->batch_id, t1, std::nullopt, 0});
  std::uint64_t first_bytes = 0;
  while (first_bytes < 4 * 1024 * 1024) {
    auto c = first.next_of<wire::ClipFileChunk>(10s);
    ASSERT_TRUE(c) << a.core.log();
    if (c->transfer_id == t1) first_bytes += c->data.size();
  }
  auto second_got = std::async(std::launch::async, [&] {
    return fetch(second, wire::ClipFilesRequest{offer->batch_id, t2, std::nullopt, 0}, t2, true, 60s);
  });
  std::optional<std::uint64_t> first_rest;
  const auto until = steady::now() + 60s;
  while (!first_rest && steady::now() < until) {
    auto m = first.next(100ms);
    if (!m) continue;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&*m); c && c->transfer_id == t1) first_bytes += c->data.size();
    if (auto* e = std::get_if<wire::ClipFilesEnd>(&*m); e && e->transfer_id == t1) first_rest = first_bytes;
  }
  const std::uint64_t total = OfferingCore::kLarge + OfferingCore::kSmall;
  EXPECT_EQ(first_rest, std::optional<std::uint64_t>(total)) << "the first peer's transfer did not end";
  EXPECT_EQ(second_got.get(), std::optional<std::uint64_t>(total));
  EXPECT_EQ(a.core.count("send_replace_active"), 0u);
}

// Three cores, A linked to B and C, and a peer of A's that asks for a large
// text and then reads nothing more, its link kept open (a machine that hung
// does that). A short text A copies next reaches B and C at once; once the
// stalled peer reads again, it gets all of its text, in order, and the
// short one.
TEST(PeerFloods, APeerThatStopsReadingHoldsNoOtherPeersClipboard) {
  std::deque<Core> cores;
  for (const char* id : {"stall-a", "stall-b", "stall-c"}) {
    auto& c = cores.emplace_back(id, kShare, kPassword);
    c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
  }
  Core& a = cores[0];
  start_all({&cores[0], &cores[1], &cores[2]});
  ASSERT_TRUE(pair(a, {&cores[1], &cores[2]})) << a.log();
  TestPeer stalled("stall-peer", kShare, kPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(stalled.dial(a.addr())) << a.log();
  ASSERT_TRUE(wait_until([&] { return a.connected() == 3; })) << a.log();
  // Where A sends to the stalled peer, from A's line of the link.
  const std::string stalled_addr = linked_address(a, "stall-peer");
  ASSERT_FALSE(stalled_addr.empty()) << a.log();

  std::string large;
  const std::size_t size = stalling_size();
  while (large.size() < size) large += "a line of the large text\n";
  ASSERT_TRUE(a.m.copy_text(large));
  // A takes the whole text from its pasteboard first: seconds on a busy
  // machine.
  auto offer = stalled.next_of<wire::ClipTextOffer>(30s);
  ASSERT_TRUE(offer) << a.log();
  const std::uint64_t transfer = 54;
  stalled.send(wire::ClipTextRequest{offer->offer_id, transfer});
  // The peer reads nothing from here on: its queue and the socket fill, and
  // A's queue for it stays full.
  ASSERT_TRUE(a.p.wait_for_stderr("[net:bulk] waiting outbound headroom addr=" + stalled_addr, 30s)) << a.log();

  ASSERT_TRUE(a.m.copy_text("after the stall"));
  const auto copied = steady::now();
  auto pasted = [](Core& c) { return c.m.sim({"paste"}).stdout_text == "after the stall"; };
  // Quiet, it comes within half a second, and at four tests a core beside
  // busy loops it took up to 35 s; held by the stalled peer, not before A's
  // 75 s write limit for it runs out.
  EXPECT_TRUE(wait_until([&] { return pasted(cores[1]) && pasted(cores[2]); }, 50s))
      << a.log() << cores[1].log() << cores[2].log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - copied);
  std::cout << "short text on B and C after " << took.count() << " ms\n";
  EXPECT_EQ(a.connected(), 3u) << "the stalled peer's link ended: " << a.log();

  // The peer reads again: the rest of its text, in order, and its end; and
  // the short text, which may come between two chunks (another sender's).
  std::uint64_t got = 0;
  std::optional<std::uint32_t> last_seq;
  bool in_order = true, ended = false;
  std::optional<std::string> short_text;
  const auto until = steady::now() + 60s;
  while (!(ended && short_text) && steady::now() < until) {
    auto m = stalled.next(100ms);
    if (!m) continue;
    if (auto* c = std::get_if<wire::ClipTextChunk>(&*m); c && c->id == transfer) {
      in_order = in_order && (!last_seq || c->seq == *last_seq + 1);
      last_seq = c->seq;
      got += c->data.size();
    }
    if (auto* e = std::get_if<wire::ClipTextEnd>(&*m); e && e->id == transfer) ended = true;
    if (auto* t = std::get_if<wire::ClipText>(&*m)) short_text = t->data;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(got, large.size());
  EXPECT_EQ(short_text, std::optional<std::string>("after the stall"));
}

}  // namespace
}  // namespace pondrel::e2e
