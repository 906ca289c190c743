#include "e2e/hub_relay.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "e2e/peer_floods.hpp"
#include "peer_link/net_tasks.hpp"
#include "wire/message.hpp"

namespace pondrel::e2e {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Desks share these (Desk::start).
const std::string kShare = "e2e-share";
const std::string kPassword = "e2e-password";
// P's own transfer id; the cores count theirs up from a random start, so
// they are all but sure never to meet it.
constexpr std::uint64_t kPeerTransfer = 4001;
// Offered, not sent along with its offer (that is 512 KiB at most).
constexpr std::size_t kLargeText = 1024 * 1024;

milliseconds since(steady::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady::now() - start);
}

// Lines of a text B copies, at least `size` bytes; each round's its own.
std::string text_of(std::size_t size, int round) {
  std::string text;
  const std::string line = fmt::format("line of B's text, round {}\n", round);
  while (text.size() < size) text += line;
  return text;
}

}  // namespace

HubRelay::HubRelay() = default;

HubRelay::~HubRelay() {
  leaving_ = true;
  if (reader_.joinable()) reader_.join();
}

void HubRelay::start() {
  for (Desk* d : {&a, &b, &c}) ASSERT_NO_FATAL_FAILURE(d->start());
  guis_.emplace(std::vector<const Machine*>{&a.m, &b.m, &c.m});
  a.dial(b);
  a.dial(c);
  ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
  ASSERT_TRUE(a.sees_online(c.device_id)) << a.log();
  // C hears of B only through A; a few times longer on a busy machine.
  ASSERT_TRUE(c.sees_online(b.device_id, 2 * kDeadline)) << c.layout_text() << a.log() << c.log();
  ASSERT_TRUE(b.sees_online(c.device_id, 2 * kDeadline)) << b.layout_text() << a.log() << b.log();
  // C is placed too: wherever B first put it, A's place may overlap it, and
  // the core then places every peer's screen again.
  arrange(b, {{&a, 1920}, {&c, 3840}});
  b.m.sim({"move", "1001", "500"});
  b.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(a.m, 5).empty(); })) << b.log() << a.log();
}

// A folder with one sparse file, larger than a peer that stops reading can
// take in; P asks for the file once it is offered.
void HubRelay::ask_for_file() {
  p_.emplace("hub-peer", kShare, kPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(p_->dial(a.addr())) << a.log();
  ASSERT_TRUE(wait_until([&] { return a.connected() == 3; })) << a.log();
  p_addr_ = linked_address(a, "hub-peer");
  ASSERT_FALSE(p_addr_.empty()) << a.log();
  const fs::path folder = a.m.root / "offered";
  fs::create_directories(folder);
  std::ofstream(folder / "large.bin", std::ios::binary).close();
  fs::resize_file(folder / "large.bin", stalling_size());
  const auto copied = a.m.sim({"copy-files", folder.string()});
  ASSERT_EQ(copied.status.code, 0) << copied.stderr_text;
  auto offer = p_->next_of<wire::ClipFilesOffer>(kDeadline);
  ASSERT_TRUE(offer) << a.log();
  std::optional<std::uint64_t> file;
  for (const auto& e : offer->files)
    if (e.name == "large.bin") file = e.id;
  ASSERT_TRUE(file) << "large.bin not offered";
  p_->send(wire::ClipFilesRequest{offer->batch_id, kPeerTransfer, *file, 0});
  // B and C put A's files on their pasteboards before B copies anything:
  // a copy made while a peer's content is being put there may be lost.
  const std::string installed = fmt::format("[clip:offer] remote file promise set batch={} ", offer->batch_id);
  ASSERT_TRUE(b.p.wait_for_stderr(installed)) << b.log();
  ASSERT_TRUE(c.p.wait_for_stderr(installed)) << c.log();
}

void HubRelay::stall() {
  ASSERT_NO_FATAL_FAILURE(ask_for_file());
  // From here on P reads nothing: its queue and the sockets fill, and A's
  // queue for it stays full.
  ASSERT_TRUE(a.p.wait_for_stderr("[net:bulk] waiting outbound headroom addr=" + p_addr_, 2 * kDeadline))
      << a.log();
}

void HubRelay::keep_up() {
  ASSERT_NO_FATAL_FAILURE(ask_for_file());
  std::promise<void> ended;
  auto file_ended = ended.get_future();
  reader_ = std::thread([this, ended = std::move(ended)]() mutable {
    bool told = false;
    while (!leaving_) {
      auto m = p_->next(milliseconds(100));
      if (!m || told) continue;
      if (auto* e = std::get_if<wire::ClipFileEnd>(&*m); e && e->transfer_id == kPeerTransfer) {
        ended.set_value();
        told = true;
      }
    }
  });
  ASSERT_EQ(file_ended.wait_for(4 * kDeadline), std::future_status::ready) << a.log();
}

bool HubRelay::stalled_peer_gets(const std::string& text, milliseconds limit) {
  if (!p_) return false;
  const auto until = steady::now() + limit;
  while (steady::now() < until) {
    auto m = p_->next(milliseconds(100));
    if (!m) continue;
    if (auto* t = std::get_if<wire::ClipText>(&*m); t && t->data == text) return true;
  }
  return false;
}

RelayTimes HubRelay::measure(milliseconds limit, bool overlap) {
  ++round_;
  RelayTimes t;
  const std::string large = text_of(kLargeText, round_);
  const std::string small = fmt::format("B's short text, round {}", round_);
  const std::string code = std::to_string(round_ % 40);

  if (!b.m.copy_text(large)) return t;
  const auto copied = steady::now();
  auto large_on_c = std::async(std::launch::async, [&] { return pasted_text(c.m, large, copied, limit); });
  std::this_thread::sleep_until(copied + std::chrono::seconds(2));
  auto key_on_a = std::async(std::launch::async, [&] { return key_posted(b, a, code, limit); });
  if (overlap)
    std::this_thread::sleep_until(copied + std::chrono::seconds(3));
  else
    t.large_text = large_on_c.get();
  const auto short_copied = steady::now();
  b.m.sim({"copy-text", small});
  t.short_text = pasted_text(c.m, small, short_copied, limit);
  t.key = key_on_a.get();
  if (overlap) t.large_text = large_on_c.get();
  return t;
}

std::optional<milliseconds> HubRelay::text_through(std::size_t size, milliseconds limit) {
  const std::string text = text_of(size, ++round_);
  if (!b.m.copy_text(text)) return std::nullopt;
  return pasted_text(c.m, text, steady::now(), limit);
}

std::optional<milliseconds> HubRelay::relay_flood(std::size_t count, milliseconds limit) {
  TestPeer from("hub-flood-from", kShare, kPassword, TestPeer::Mode::Wire);
  TestPeer to("hub-flood-to", kShare, kPassword, TestPeer::Mode::Wire);
  if (!from.dial(a.addr()) || !to.dial(a.addr())) return std::nullopt;
  const std::size_t links = has_peer() ? 5 : 4;
  if (!wait_until([&] { return a.connected() == links; })) return std::nullopt;
  // Envelopes for the other peer, which A only passes on.
  std::vector<wire::Message> envelopes;
  const peer_link::RouteContext ctx = peer_link::route_context(*from.net);
  for (std::size_t i = 0; i < count; ++i)
    envelopes.push_back(peer_link::wrap_for_route(ctx, wire::ClipText{fmt::format("flood {}", i)}, "hub-flood-to"));
  const auto start = steady::now();
  auto sent = std::async(std::launch::async, [&] {
    for (const auto& e : envelopes)
      if (!from.send_waiting(e, limit)) return false;
    return true;
  });
  std::size_t got = 0;
  while (got < count && since(start) < limit)
    if (to.next_of<wire::ClipText>(milliseconds(100))) ++got;
  const auto took = since(start);
  sent.get();
  if (got < count) return std::nullopt;
  return took;
}

}  // namespace pondrel::e2e
