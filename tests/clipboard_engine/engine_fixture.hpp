#pragma once
// One engine with a simulated desk, its outbound channel read by the test,
// and the log lines it writes.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/engine.hpp"
#include "clipboard_engine/file_broker.hpp"
#include "clipboard_engine/shared.hpp"
#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "platform/pasteboard.hpp"
#include "support/desk_pasteboard.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::clipboard_engine::testing {

// Sender threads may still be logging while a test reads, so the lines are
// kept by a sink that is safe to read from another thread.
struct CapturedLog {
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100000);
  CapturedLog() {
    log::set_sink(sink);
    log::set_filter(log::Filter::parse("info"));
  }
  ~CapturedLog() {
    log::set_filter(log::Filter{});
    log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  }
  std::string text() const {
    std::string all;
    for (auto& line : sink->last_formatted()) all += line;
    return all;
  }
  bool has(std::string_view needle) const { return text().find(needle) != std::string::npos; }
  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    const std::string t = text();
    for (auto at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }
};

// The next message on one of the engine's channels, without the peer it
// answers; nothing when none is there.
inline std::optional<wire::Message> try_message(channel::Receiver<Outgoing>& rx) {
  auto out = rx.try_recv().item;
  if (!out) return std::nullopt;
  return std::move(out->message);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = channel::make_channel<Outgoing>(256);
    set_outbound(*shared_, tx);
    sender_ = std::move(tx);
    outbound_ = std::move(rx);
  }

  void handle(const wire::Message& m) { handle_clipboard_message(*shared_, m, state_); }

  // A peer's offer of files, and the broker's records of them over the
  // streams the engine made for them.
  struct OfferedFile {
    std::uint64_t id;
    std::string name;
    std::uint64_t size;
  };
  std::vector<std::shared_ptr<RemoteFileEntry>> offer_files(std::uint64_t batch, const std::vector<OfferedFile>& files) {
    wire::ClipFilesOffer offer{batch, {}, false};
    for (const auto& f : files)
      offer.files.push_back({f.id, wire::ClipFileKind::File, std::nullopt, f.name, f.name, f.size, 0});
    handle(offer);
    std::vector<std::shared_ptr<RemoteFileEntry>> entries;
    for (const auto& f : files) {
      auto e = std::make_shared<RemoteFileEntry>();
      e->name = f.name;
      e->file_id = f.id;
      e->size = f.size;
      e->outbound = sender_;
      e->ids = shared_->ids;
      e->stream = state_.file_streams.at(f.id);
      e->progress = shared_->transfer_progress;
      e->batch_id = batch;
      entries.push_back(std::move(e));
    }
    return entries;
  }
  std::shared_ptr<RemoteFileEntry> offer_one_file(std::uint64_t batch, std::uint64_t file, const std::string& name,
                                                  std::uint64_t size) {
    return offer_files(batch, {{file, name, size}}).front();
  }

  // The next message the engine sent, waiting a little for sender threads,
  // with the peer it answers.
  std::optional<Outgoing> next_out(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return outbound_.recv_blocking_for(limit).item;
  }
  // The same, the message alone.
  std::optional<wire::Message> next_sent(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto out = next_out(limit);
    if (!out) return std::nullopt;
    return std::move(out->message);
  }
  template <class T>
  T expect_sent() {
    auto m = next_sent();
    EXPECT_TRUE(m.has_value());
    if (!m) return T{};
    EXPECT_TRUE(std::holds_alternative<T>(*m)) << wire::message_kind_name(*m);
    if (!std::holds_alternative<T>(*m)) return T{};
    return std::get<T>(*m);
  }
  bool nothing_sent() { return outbound_.size() == 0 && !next_sent(std::chrono::milliseconds(20)); }

  std::optional<std::string> pasteboard_text() {
    auto backend = mac::clipboard::ensure_backend(*shared_->backend, false);
    if (!backend) return std::nullopt;
    return mac::clipboard::read_pasteboard_text(backend->backend);
  }
  void copy_text(std::string_view text) { ASSERT_TRUE(pondrel::testing::copy_text_on_desk(text)); }
  // The poll has looked at the pasteboard as it stands (a copy it has not
  // looked at stays there, whatever a peer sends).
  void looked() {
    auto& look = shared_->installs->last_look;
    look.looked(look.now(), mac::clipboard::sequence_of(change_count()));
  }
  std::int64_t change_count() { return platform::general_pasteboard()->change_count(); }

  pondrel::testing::SimDesk desk_;
  std::shared_ptr<ClipboardShared> shared_ = std::make_shared<ClipboardShared>();
  ClipboardEngineState state_;
  OutboundSender sender_;
  channel::Receiver<Outgoing> outbound_;
};

}  // namespace pondrel::clipboard_engine::testing
