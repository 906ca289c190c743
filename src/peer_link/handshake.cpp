#include "peer_link/handshake.hpp"

#include "crypto/auth_proof.hpp"
#include "crypto/share_keys.hpp"
#include "peer_link/bulk_channel.hpp"
#include "peer_link/net_trace.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::peer_link {

namespace {

crypto::AuthProof proof(const ConnectionInputs& in, const SocketLink& link) {
  const bool client = in.role == Role::Client;
  const auto& mine = link.writer.prefix();
  const auto& theirs = link.reader.peer_prefix();
  return crypto::auth_proof(in.group_key, crypto::AuthRole::Client, client ? mine : theirs,
                            client ? theirs : mine);
}

// A second connection of an authenticated peer for its clipboard data:
// only from the address its primary connection comes from, and handed to
// the bulk task, which owns it from then on.
asio::awaitable<Result<void>> accept_bulk(const ConnectionInputs& in, std::shared_ptr<SocketLink>& link,
                                          const wire::BulkAuth& auth) {
  const bool proof_ok =
      crypto::verify_auth_proof(in.group_key, crypto::AuthRole::Bulk, link->reader.peer_prefix(),
                                link->writer.prefix(), auth.password_hash);
  if (auth.group_id != in.share_name || !proof_ok) co_return fail(ErrorKind::PermissionDenied, "bulk auth failed");
  if (auth.device_id == in.local_device_id)
    co_return fail(ErrorKind::ConnectionAborted, "refusing self bulk connection");
  const auto primary = in.peers->address_of_device(auth.device_id);
  if (!primary) co_return fail(ErrorKind::NotConnected, "primary peer missing for accepted bulk channel");
  if (primary->is_v6 != in.raw_addr.is_v6 || primary->ip != in.raw_addr.ip)
    co_return fail(ErrorKind::PermissionDenied, "bulk channel address differs from the primary connection");
  wire::Message ok = wire::BulkAuthOk{in.local_device_id, in.share_name};
  auto w = co_await write_frame(link, crypto::derive_frame_key(), ok, in.timings.handshake, "bulk auth ack timeout");
  if (!w) co_return unexpected(w.error());
  const std::uint64_t channel = next_bulk_channel_id();
  auto [sender, receiver] = make_outbound_queue();
  std::optional<OutboundSender> replaced;  // let go after the lock
  bool registered = false;
  in.peers->with_entry(*primary, [&](PeerEntry& e) {
    if (e.device_id != auth.device_id) return;
    replaced = std::move(e.bulk_sender);
    e.bulk_sender = std::move(sender);
    e.bulk_channel = channel;
    registered = true;
  });
  replaced.reset();
  if (!registered) co_return fail(ErrorKind::NotConnected, "primary peer missing for accepted bulk channel");
  net_log().info("[net:bulk] channel={} accepted clipboard channel from {} for primary {}", channel,
                 in.raw_addr.to_string(), primary->to_string());
  BulkContext ctx;
  ctx.peers = in.peers;
  ctx.local_device_id = in.local_device_id;
  ctx.incoming = in.incoming;
  ctx.stop = in.stop;
  ctx.timings = in.timings;
  ctx.random = in.random;
  ctx.qos = in.qos;
  ctx.keep_alive = in.keep_alive;
  spawn_bulk_channel(BulkTaskInputs{std::move(ctx), std::move(link), std::move(receiver), in.group_key, *primary,
                                    channel});
  co_return Result<void>{};
}

// The peer as this core keeps it: its machine name cut to a name's length;
// a device id longer than any this system makes is not one of ours.
Result<std::optional<PeerHello>> peer_hello(const std::string& device_id, std::string machine_name,
                                            std::uint32_t peer_count, std::uint16_t listen_port) {
  if (device_id.size() > wire::kMaxDeviceIdBytes) return fail(ErrorKind::InvalidData, "peer device id too long");
  wire::cut_text(machine_name, wire::kMaxNameBytes);
  return std::optional<PeerHello>(PeerHello{device_id, std::move(machine_name), peer_count, listen_port});
}

}  // namespace

asio::awaitable<Result<wire::FrameLink>> frame_hello(const ConnectionInputs& in, const SocketPtr& socket) {
  auto r = co_await frame_hello_within(socket, *in.random, in.timings.hello, "frame hello timeout");
  if (!r && in.handshake_slot.held() && in.handshake_slot.given_away().fired()) {
    close_socket(*socket);
    co_return unexpected(slot_given_away());
  }
  if (!r) {
    if (r.error().kind == ErrorKind::TimedOut && r.error().text == "frame hello timeout")
      net_log().warn_limited("[net:handshake] frame hello timeout role={} addr={} timeout_ms={}", role_text(in.role),
                     in.raw_addr.to_string(), in.timings.hello.count());
    else
      net_log().warn_limited("[net:handshake] frame hello failed role={} addr={} error={}", role_text(in.role),
                     in.raw_addr.to_string(), r.error().text);
    close_socket(*socket);
  }
  co_return r;
}

asio::awaitable<Result<std::optional<PeerHello>>> client_auth(const ConnectionInputs& in,
                                                              const std::shared_ptr<SocketLink>& link) {
  const auto key = crypto::derive_frame_key();
  wire::Message auth =
      wire::Auth{in.share_name, proof(in, *link), in.local_device_id, in.machine_name, in.peer_count, in.listen_port};
  auto w = co_await write_frame(link, key, auth, in.timings.handshake, "auth send timeout");
  if (!w) co_return unexpected(w.error());
  auto answer = co_await read_frame(link, key, in.timings.handshake, "auth response timeout");
  if (!answer) co_return unexpected(answer.error());
  if (auto* ok = std::get_if<wire::AuthOk>(&*answer)) {
    if (ok->device_id == in.local_device_id) co_return fail(ErrorKind::ConnectionAborted, "refusing self connection");
    if (ok->group_id != in.share_name)
      co_return fail(ErrorKind::PermissionDenied, "server accepted a different group");
    co_return peer_hello(ok->device_id, ok->machine_name, ok->peer_count, ok->listen_port);
  }
  if (auto* no = std::get_if<wire::AuthFail>(&*answer)) {
    if (in.events) in.events(AuthRejected{no->device_id, no->machine_name, no->group_id, in.raw_addr});
    net_log().debug("Peer {} rejected this connection because auth did not match", in.raw_addr.to_string());
  }
  co_return fail(ErrorKind::PermissionDenied, "server rejected auth");
}

asio::awaitable<Result<std::optional<PeerHello>>> server_auth(const ConnectionInputs& in,
                                                              std::shared_ptr<SocketLink>& link) {
  const auto key = crypto::derive_frame_key();
  auto first = co_await read_frame(link, key, in.timings.handshake, "auth timeout");
  if (!first) co_return unexpected(first.error());
  if (auto* bulk = std::get_if<wire::BulkAuth>(&*first)) {
    auto accepted = co_await accept_bulk(in, link, *bulk);
    if (!accepted) co_return unexpected(accepted.error());
    co_return std::optional<PeerHello>{};
  }
  auto* auth = std::get_if<wire::Auth>(&*first);
  if (!auth) co_return fail(ErrorKind::InvalidData, "expected auth");
  const bool proof_ok =
      crypto::verify_auth_proof(in.group_key, crypto::AuthRole::Client, link->reader.peer_prefix(),
                                link->writer.prefix(), auth->password_hash);
  if (auth->group_id != in.share_name || !proof_ok) {
    wire::Message no = wire::AuthFail{in.local_device_id, in.machine_name, in.share_name};
    co_await write_frame(link, key, no, in.timings.handshake, "auth fail timeout");
    net_log().debug("Rejected peer {} because group ID or password did not match", in.raw_addr.to_string());
    co_return fail(ErrorKind::PermissionDenied, "auth failed");
  }
  if (auth->device_id == in.local_device_id)
    co_return fail(ErrorKind::ConnectionAborted, "refusing self connection");
  auto peer = peer_hello(auth->device_id, auth->machine_name, auth->peer_count, auth->listen_port);
  if (!peer) co_return peer;
  wire::Message ok = wire::AuthOk{in.local_device_id, in.machine_name, in.share_name, in.peer_count, in.listen_port};
  auto w = co_await write_frame(link, key, ok, in.timings.handshake, "auth ack timeout");
  if (!w) co_return unexpected(w.error());
  co_return peer;
}

}  // namespace pondrel::peer_link
