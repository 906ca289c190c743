#include "e2e/test_peer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "clipboard_engine/engine.hpp"
#include "crypto/share_credentials.hpp"
#include "incoming_dispatch/incoming_dispatch.hpp"
#include "peer_link/net_tasks.hpp"

namespace pondrel::e2e {

namespace {

// The core's default: two workers.
constexpr int kPeerWorkers = 2;
// Wire mode: what the test has not read yet. Bounded, so a test that reads
// slowly holds the core's sender back as a slow consumer would.
constexpr std::size_t kWireQueue = 512;
// The worker's look for stalled transfers while no message comes; short, so
// the peer's teardown does not wait for it.
constexpr auto kPeerIdleSweep = std::chrono::milliseconds(100);

}  // namespace

struct TestPeer::Runtime {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::vector<std::thread> threads;
  std::thread clipboard_worker;
  channel::Receiver<peer_link::CoreEvent> events;
};

TestPeer::TestPeer(std::string device_id, const std::string& share, const std::string& password, Mode mode,
                   std::filesystem::path cache_dir)
    : rt_(std::make_unique<Runtime>()), mode_(mode) {
  peer_link::CoreChannels channels;
  std::tie(channels.event_sender, channels.event_receiver) = channel::make_channel<peer_link::CoreEvent>(0);
  if (mode == Mode::Wire) {
    auto [tx, rx] = channel::make_channel<wire::IncomingPeerMessage>(kWireQueue);
    channels.incoming = peer_link::IncomingOutlet(std::move(tx));
    wire_in_ = std::move(rx);
  }
  auto credentials =
      std::make_shared<crypto::ShareCredentialsStore>(crypto::ShareCredentials::make(share, std::string(password)));
  net = std::make_shared<peer_link::NetState>(device_id, device_id, std::move(channels), std::move(credentials),
                                              CancelSignal(), 1);
  net->executor = rt_->io.get_executor();
  rt_->events = std::move(*net->parked_events.take());
  if (mode == Mode::Engine) start_engine(std::move(cache_dir));
  for (int i = 0; i < kPeerWorkers; ++i) rt_->threads.emplace_back([this] { rt_->io.run(); });
}

// start_clipboard's wiring without the pasteboard and its poll thread: this
// peer only ever receives.
void TestPeer::start_engine(std::filesystem::path cache_dir) {
  std::filesystem::create_directories(cache_dir);
  auto [out_tx, out_rx] =
      channel::make_channel<clipboard_engine::Outgoing>(clipboard_engine::kClipboardOutboundCapacity);
  clipboard_traffic::attach_clipboard_outlet(side_, std::move(cache_dir), std::move(out_tx));
  asio::co_spawn(rt_->io,
                 clipboard_traffic::run_clipboard_outbound_router(clipboard_traffic::outbound_router_inputs(
                     side_, running_, std::move(out_rx), clipboard_traffic::peer_link_delivery(net))),
                 asio::detached);
  auto [in_tx, in_rx] = channel::make_channel<wire::IncomingPeerMessage>(clipboard_traffic::kClipboardInboundCapacity);
  clipboard_traffic::ClipboardWorkerContext ctx{running_, side_.routes, side_.engine, side_.shared,
                                                &system_clock(), kPeerIdleSweep};
  rt_->clipboard_worker =
      std::thread(clipboard_traffic::run_clipboard_worker<wire::IncomingPeerMessage>, std::move(ctx), std::move(in_rx));

  incoming_dispatch::DispatchContext dispatch;
  dispatch.running = running_;
  dispatch.inject = channel::make_channel<wire::IncomingPeerMessage>(0).first;
  dispatch.clipboard_lanes = std::make_shared<incoming_dispatch::ClipboardLanes>();
  auto feed = dispatch.clipboard_lanes->take_feed();
  net->incoming = peer_link::IncomingOutlet(std::make_shared<incoming_dispatch::IncomingDispatch>(std::move(dispatch)));
  incoming_dispatch::spawn_clipboard_lanes(rt_->io.get_executor(), std::move(feed), std::move(in_tx));
}

TestPeer::~TestPeer() {
  // First, while the runtime still runs: a link that waits for room in it
  // (the test stopped reading) ends as a closed outlet ends it.
  wire_in_.close();
  running_->store(false);
  net->stop.fire();
  rt_->work.reset();
  // Tasks end with the stop signal; timers far ahead are cut short here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  rt_->io.stop();
  for (auto& t : rt_->threads) t.join();
  // What the tasks still suspended release as the runtime goes must wake
  // nothing of it.
  channel::begin_runtime_teardown(rt_->io);
  if (rt_->clipboard_worker.joinable()) rt_->clipboard_worker.join();
}

bool TestPeer::dial(const SocketAddr& core) {
  core_ = core;
  auto dialled = asio::co_spawn(rt_->io, peer_link::connect_to_address(net, core, std::chrono::seconds(5), true),
                                asio::use_future)
                     .get();
  if (!dialled) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (peer_link::peer_address_connected(*net, core)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TestPeer::send(const wire::Message& message) { peer_link::route_message_blocking(net, core_, message, std::nullopt); }

bool TestPeer::send_waiting(const wire::Message& message, std::chrono::steady_clock::duration limit) {
  auto sender = net->peer_table.outbound_sender(core_);
  return sender && sender->send_blocking_for(message, limit).ok();
}

std::optional<wire::Message> TestPeer::next_any(std::chrono::steady_clock::duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return std::nullopt;
    auto r = wire_in_.recv_blocking_for(until - now);
    if (!r.item) return std::nullopt;
    if (r.item->note == wire::SenderNote::None) return std::move(r.item->message);
  }
}

std::optional<wire::Message> TestPeer::next(std::chrono::steady_clock::duration limit) {
  return next_where(limit,
                    [](const wire::Message& m) { return clipboard_engine::clipboard_handler_name(m).has_value(); });
}

std::multimap<std::string, std::shared_ptr<clipboard_engine::RemoteFileEntry>> TestPeer::remote_files() {
  std::multimap<std::string, std::shared_ptr<clipboard_engine::RemoteFileEntry>> files;
  auto outbound = clipboard_engine::clone_outbound(*side_.shared);
  if (!outbound) return files;
  std::lock_guard lock(side_.engine->mutex);
  auto& st = side_.engine->state;
  for (const auto& [file_id, path] : st.file_paths) {
    auto stream = st.file_streams.find(file_id);
    auto batch = st.file_batches.find(file_id);
    if (stream == st.file_streams.end() || batch == st.file_batches.end()) continue;
    auto entry = std::make_shared<clipboard_engine::RemoteFileEntry>();
    // Shown as "<stream>/<name>".
    entry->name = path.substr(path.find('/') + 1);
    entry->file_id = file_id;
    {
      std::lock_guard stream_lock(stream->second->mutex);
      entry->size = stream->second->state.expected_size;
    }
    entry->outbound = *outbound;
    entry->ids = side_.shared->ids;
    entry->stream = stream->second;
    entry->progress = side_.shared->transfer_progress;
    entry->batch_id = batch->second;
    files.emplace(entry->name, std::move(entry));
  }
  return files;
}

}  // namespace pondrel::e2e
