#pragma once
// The handshake of a peer connection, before it may carry anything: the
// frame hello, then authentication under the frame key with a proof bound
// to this connection. A client sends Auth and reads AuthOk or AuthFail; a
// server checks Auth and answers it, or takes a BulkAuth, which makes the
// connection the bulk channel of a peer that is already connected. Every
// step is bounded by the link's handshake time limit.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "peer_link/connection.hpp"
#include "peer_link/link_io.hpp"
#include "wire/frame.hpp"

namespace pondrel::peer_link {

// The peer as it introduced itself.
struct PeerHello {
  std::string device_id;
  std::string machine_name;
  std::uint32_t peer_count = 0;
  std::uint16_t listen_port = 0;
};

// How a handshake ends whose slot went to a newer connection.
inline constexpr std::string_view kSlotGivenAwayText = "handshake slot given to a newer connection";
inline Error slot_given_away() { return Error{ErrorKind::ConnectionAborted, std::string(kSlotGivenAwayText)}; }

// The frame hello on the accepted or connected socket. A failure is logged
// (unless the slot went to a newer connection, which was logged then) and
// closes the socket.
asio::awaitable<Result<wire::FrameLink>> frame_hello(const ConnectionInputs& in, const SocketPtr& socket);

// Auth, then the server's answer; an AuthFail is raised as AuthRejected. The
// peer is always present on success.
asio::awaitable<Result<std::optional<PeerHello>>> client_auth(const ConnectionInputs& in,
                                                              const std::shared_ptr<SocketLink>& link);

// The client's first frame. Auth is checked and answered with AuthOk or
// AuthFail. BulkAuth hands the link to a bulk channel task (link is empty
// afterwards) and succeeds without a peer.
asio::awaitable<Result<std::optional<PeerHello>>> server_auth(const ConnectionInputs& in,
                                                              std::shared_ptr<SocketLink>& link);

}  // namespace pondrel::peer_link
