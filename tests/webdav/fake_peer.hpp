#pragma once
// A loopback WebDAV server over a small file table, with a stand-in for the
// offering peer: a thread that answers the server's file requests by
// pushing the file's bytes into the stream the request registered, as the
// engine does with the peer's chunks. Tests see which requests and cancels
// the peer got, and decide whether a paste intent is present.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "clipboard/ids.hpp"
#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/clipboard_stream.hpp"
#include "clipboard_engine/receive_state.hpp"
#include "common/channel.hpp"
#include "webdav/server.hpp"

namespace pondrel::webdav::testing {

inline constexpr std::string_view kTestSecret = "0123456789abcdef0123456789abcdef";

struct PeerFile {
  std::string bytes;
  // The first `stalls` answers stop after this many bytes and never end
  // the stream (a peer gone quiet); later ones are whole.
  std::size_t stall_after = 0;
  int stalls = 0;
};

class FakePeerServer {
 public:
  explicit FakePeerServer(ServerLimits limits = {}, std::chrono::milliseconds read_idle = std::chrono::seconds(5),
                          const Clock* clock = &system_clock())
      : clock_(clock) {
    auto [tx, rx] = channel::make_channel<clipboard_engine::Outgoing>(64);
    outbound_ = std::move(tx);
    peer_ = std::thread([this, rx = std::move(rx)]() mutable { serve_peer(rx); });
    ServerConfig config;
    config.secret = std::string(kTestSecret);
    config.limits = limits;
    config.ranges_enabled = true;
    config.get.clock = clock;
    config.get.paste_intent_until_ms = [this] { return intent_until.load(); };
    config.get.gate_wait = std::chrono::milliseconds(300);
    config.get.read_idle = read_idle;
    config.get.clear_progress = std::chrono::milliseconds(1);
    auto started = WebDavServer::start(table, config);
    if (started) server = *started;
  }
  ~FakePeerServer() {
    if (server) server->stop();
    outbound_ = {};
    {
      std::lock_guard lock(table->mutex);
      table->entries.clear();
    }
    peer_.join();
  }

  // A paste whose window outlasts the test, however slowly a busy machine
  // runs its clients; tests of the window set intent_until themselves.
  void allow_paste() { intent_until = static_cast<std::uint64_t>(clock_->unix_millis()) + 3'600'000; }

  // The key's first piece is the batch's hex id; files of one batch share
  // its authorization, as the install registers them.
  void add_dir(const std::string& key) { add(key, EntryKind::Directory, ""); }
  void add_file(const std::string& key, std::string bytes, std::size_t stall_after = 0, int stalls = 0) {
    add(key, EntryKind::File, bytes);
    std::lock_guard lock(mutex_);
    files_[next_id_ - 1] = PeerFile{std::move(bytes), stall_after, stalls};
  }

  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(server->port()) + "/" + std::string(kTestSecret) + "/" +
           std::string(path);
  }
  // The peer is gone for good, as the engine and the router tell a reader:
  // every stream it answered fails as out of reach, and so does every
  // request from now on, at once.
  void lose_source() {
    std::vector<clipboard_engine::SharedStream> answered;
    {
      std::lock_guard lock(mutex_);
      lost_ = true;
      answered = answered_;
    }
    for (const auto& s : answered) clipboard_engine::fail_file_stream(*s, clipboard_engine::StreamFailure::Unreachable);
  }
  std::vector<wire::Message> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  SharedTable table = std::make_shared<FileTable>();
  // What the entries reach in the engine's stead.
  std::shared_ptr<clipboard::IdMaker> ids = std::make_shared<clipboard::IdMaker>(os_random());
  std::shared_ptr<clipboard_engine::ExactStreamReceivers> receivers =
      std::make_shared<clipboard_engine::ExactStreamReceivers>();
  std::shared_ptr<clipboard::TransferProgressSlot> progress = std::make_shared<clipboard::TransferProgressSlot>();
  std::shared_ptr<WebDavServer> server;
  std::atomic<std::uint64_t> intent_until{0};

 private:
  void add(const std::string& key, EntryKind kind, const std::string& bytes) {
    auto e = std::make_shared<WebDavFileEntry>();
    const auto slash = key.find_last_of('/');
    e->name = e->display_name = slash == std::string::npos ? key : key.substr(slash + 1);
    e->relative_path = key.substr(key.find('/') + 1);
    e->kind = kind;
    e->size = bytes.size();
    e->batch_folder = key.substr(0, key.find('/'));
    e->batch_id = std::stoull(e->batch_folder, nullptr, 16);
    e->outbound = outbound_;
    e->ids = ids;
    e->receivers = receivers;
    e->progress = progress;
    {
      std::lock_guard lock(mutex_);
      e->id = next_id_++;
      auto& opened = batches_[e->batch_id];
      if (!opened) opened = new_batch_authorization();
      e->batch_authorized_until_ms = opened;
    }
    e->path_id = 1000 + e->id;
    std::lock_guard lock(table->mutex);
    table->entries[key] = e;
  }

  void send_bytes(std::uint64_t file, std::uint64_t target, std::uint64_t transfer, std::uint64_t offset,
                  std::uint64_t length) {
    PeerFile f;
    bool stall = false;
    {
      std::lock_guard lock(mutex_);
      f = files_.at(file);
      if (files_.at(file).stalls > 0) {
        --files_.at(file).stalls;
        stall = true;
      }
    }
    auto stream = clipboard_engine::take_exact_stream_receiver(*receivers, {file, target, transfer});
    if (!stream) return;
    clipboard_engine::stream_reset(*stream, length, 0);
    {
      std::lock_guard lock(mutex_);
      if (lost_) {
        clipboard_engine::fail_file_stream(*stream, clipboard_engine::StreamFailure::Unreachable);
        return;
      }
      answered_.push_back(stream);
    }
    const std::string_view part = std::string_view(f.bytes).substr(offset, length);
    const std::size_t limit = stall ? std::min(f.stall_after, part.size()) : part.size();
    std::uint32_t seq = 0;
    for (std::size_t at = 0; at < limit; at += 16 * 1024) {
      const auto piece = part.substr(at, std::min<std::size_t>(16 * 1024, limit - at));
      if (!clipboard_engine::stream_push(*stream, seq++, {reinterpret_cast<const std::uint8_t*>(piece.data()),
                                                          piece.size()}))
        return;
    }
    if (!stall) clipboard_engine::stream_finish(*stream);
  }

  void serve_peer(channel::Receiver<clipboard_engine::Outgoing>& rx) {
    while (auto out = rx.recv_blocking()) {
      const std::optional<wire::Message> m = std::move(out->message);
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(*m);
      }
      if (const auto* r = std::get_if<wire::ClipFilesRequest>(&*m)) {
        std::uint64_t size;
        {
          std::lock_guard lock(mutex_);
          size = files_.at(*r->file_id).bytes.size();
        }
        send_bytes(*r->file_id, r->target_id, r->transfer_id, 0, size);
      } else if (const auto* q = std::get_if<wire::ClipFilesRequestRange>(&*m)) {
        send_bytes(*q->file_id, q->target_id, q->transfer_id, q->offset, q->length);
      }
    }
  }

  const Clock* clock_;
  clipboard_engine::OutboundSender outbound_;
  std::thread peer_;
  std::mutex mutex_;
  std::map<std::uint64_t, PeerFile> files_;  // guarded by mutex_
  std::vector<wire::Message> seen_;          // guarded by mutex_
  std::vector<clipboard_engine::SharedStream> answered_;  // guarded by mutex_
  bool lost_ = false;                                      // guarded by mutex_
  std::map<std::uint64_t, BatchAuthorization> batches_;  // guarded by mutex_
  std::uint64_t next_id_ = 1;                // guarded by mutex_
};

}  // namespace pondrel::webdav::testing
