// One 1 GiB remote file read through the WebDAV server (a GET drained by a
// loopback reader, as to /dev/null) beside the file request broker writing
// the same bytes to a file, both fed by one in-process stand-in for the
// peer that pushes 16 KiB chunks as the engine does. Reports MiB/s and,
// for the GET, the time to its first body byte; and many small GETs one
// after another, the volume's own cost per file.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "clipboard/ids.hpp"
#include "clipboard_engine/file_broker.hpp"
#include "clipboard_engine/receive_state.hpp"
#include "common/channel.hpp"
#include "support/temp_dir.hpp"
#include "webdav/server.hpp"

namespace pondrel::bench {
namespace {

namespace ce = pondrel::clipboard_engine;

constexpr std::uint64_t kSize = 1ull << 30;
constexpr std::size_t kChunk = 16 * 1024;
constexpr std::string_view kSecret = "00112233445566778899aabbccddeeff";

// Answers every request by pushing `length` bytes into the stream the
// request names: an exact receiver for a GET, the broker's own stream else.
class GeneratorPeer {
 public:
  explicit GeneratorPeer(ce::SharedStream broker_stream = nullptr, std::uint64_t file_size = kSize)
      : broker_stream_(std::move(broker_stream)) {
    auto [tx, rx] = channel::make_channel<ce::Outgoing>(64);
    outbound = std::move(tx);
    thread_ = std::thread([this, file_size, rx = std::move(rx)]() mutable {
      while (auto out = rx.recv_blocking()) {
        const std::optional<wire::Message> m = std::move(out->message);
        if (const auto* r = std::get_if<wire::ClipFilesRequest>(&*m))
          serve(*r->file_id, r->target_id, r->transfer_id, file_size);
        if (const auto* q = std::get_if<wire::ClipFilesRequestRange>(&*m))
          serve(*q->file_id, q->target_id, q->transfer_id, q->length);
      }
    });
  }
  ~GeneratorPeer() { thread_.join(); }
  ce::OutboundSender outbound;
  std::shared_ptr<clipboard::IdMaker> ids = std::make_shared<clipboard::IdMaker>(os_random());
  // Where a GET leaves its stream, as the engine's record holds it.
  std::shared_ptr<ce::ExactStreamReceivers> receivers = std::make_shared<ce::ExactStreamReceivers>();

 private:
  void serve(std::uint64_t file, std::uint64_t target, std::uint64_t transfer, std::uint64_t length) {
    auto stream = target != 0 ? ce::take_exact_stream_receiver(*receivers, {file, target, transfer}) : broker_stream_;
    if (!stream) return;
    ce::stream_reset(*stream, length, 0);
    std::vector<std::uint8_t> chunk(kChunk, 0x5a);
    std::uint32_t seq = 0;
    for (std::uint64_t sent = 0; sent < length; sent += kChunk)
      if (!ce::stream_push(*stream, seq++, std::span(chunk).first(std::min<std::uint64_t>(kChunk, length - sent))))
        return;
    ce::stream_finish(*stream);
  }
  ce::SharedStream broker_stream_;
  std::thread thread_;
};

// A server whose table holds one authorised file served by `peer`; the
// peer's channel closes when it goes.
struct OneFileServer {
  std::shared_ptr<webdav::FileTable> table = std::make_shared<webdav::FileTable>();
  std::shared_ptr<webdav::WebDavServer> server;
  GeneratorPeer& peer;

  OneFileServer(GeneratorPeer& p, std::uint64_t size) : peer(p) {
    auto entry = std::make_shared<webdav::WebDavFileEntry>();
    entry->name = entry->display_name = "file.bin";
    entry->id = 1;
    entry->path_id = 77;
    entry->batch_id = 9;
    entry->size = size;
    entry->batch_folder = "0000000000000009";
    entry->outbound = peer.outbound;
    entry->ids = peer.ids;
    entry->receivers = peer.receivers;
    entry->authorized_until_ms = ~0ull;
    table->entries["0000000000000009/file.bin"] = entry;
    webdav::ServerConfig config;
    config.secret = std::string(kSecret);
    if (auto started = webdav::WebDavServer::start(table, config)) server = *started;
  }
  ~OneFileServer() {
    if (server) server->stop();
    std::lock_guard lock(table->mutex);
    table->entries.clear();
    peer.outbound = {};
  }

  // A new connection with the GET sent on it.
  int get() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server->port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const std::string request = "GET /" + std::string(kSecret) + "/0000000000000009/file.bin HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    return fd;
  }
};

void BM_WebDavGetToNowhere(benchmark::State& state) {
  for (auto _ : state) {
    GeneratorPeer peer;
    OneFileServer files(peer, kSize);
    if (!files.server) return state.SkipWithError("the server did not start");
    const auto began = std::chrono::steady_clock::now();
    const int fd = files.get();
    std::vector<char> buffer(256 * 1024);
    std::uint64_t total = 0;
    std::optional<std::chrono::steady_clock::time_point> first_byte;
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      if (!first_byte) first_byte = std::chrono::steady_clock::now();
      total += static_cast<std::uint64_t>(n);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    ::close(fd);
    state.counters["MiB_per_s"] = static_cast<double>(total) / (1024.0 * 1024.0) / took.count();
    state.counters["first_byte_ms"] =
        first_byte ? std::chrono::duration<double, std::milli>(*first_byte - began).count() : -1;
    state.counters["bytes"] = static_cast<double>(total);
  }
}
BENCHMARK(BM_WebDavGetToNowhere)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the volume itself costs a file: one small GET after another, each
// on its own connection as the file system reads a folder, with the peer
// answering at once.
void BM_WebDavSmallFileGets(benchmark::State& state) {
  constexpr int kFiles = 2000;
  GeneratorPeer peer(nullptr, 1024);
  OneFileServer files(peer, 1024);
  if (!files.server) return state.SkipWithError("the server did not start");
  for (auto _ : state) {
    std::uint64_t total = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
      const int fd = files.get();
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) total += static_cast<std::uint64_t>(n);
      ::close(fd);
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - began;
    state.counters["us_per_file"] = took.count() / kFiles;
    state.counters["bytes"] = static_cast<double>(total);
  }
}
BENCHMARK(BM_WebDavSmallFileGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrokerFetchToFile(benchmark::State& state) {
  for (auto _ : state) {
    testing::TempDir dir("webdav-bench");
    ce::RemoteFileEntry entry;
    entry.name = "big.bin";
    entry.file_id = 1;
    entry.size = kSize;
    entry.batch_id = 9;
    entry.stream = ce::make_stream(kSize);
    {
      GeneratorPeer peer(entry.stream);
      entry.outbound = peer.outbound;
      entry.ids = peer.ids;
      peer.outbound = {};
      const auto began = std::chrono::steady_clock::now();
      auto fetched = ce::fetch_remote_file_to_path(entry, dir.path() / "big.bin");
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
      entry.outbound = {};
      if (!fetched) state.SkipWithError(fetched.error().text.c_str());
      state.counters["MiB_per_s"] = static_cast<double>(kSize) / (1024.0 * 1024.0) / took.count();
    }
  }
}
BENCHMARK(BM_BrokerFetchToFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pondrel::bench

BENCHMARK_MAIN();
