#pragma once
// Dialling another core: a TCP connect within a time limit, then the
// connection task in the role "client" as a task of its own. Authentication
// happens in that task, after the connect has returned.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/socket_addr.hpp"
#include "crypto/key.hpp"
#include "peer_link/connection.hpp"
#include "peer_link/peer_table.hpp"

namespace pondrel::peer_link {

inline constexpr std::chrono::milliseconds kDiscoveryConnectLimit{350};
inline constexpr std::chrono::milliseconds kUserConnectLimit{5000};

// Fills in a connection's inputs from the network state: the socket, the
// raw address, the role, the share name and the group key are the caller's.
using ConnectionFactory =
    std::function<ConnectionInputs(asio::ip::tcp::socket, SocketAddr raw, Role, std::string share_name, crypto::Key)>;

// Runs the connection on a strand of its own and reports how it ended.
void spawn_connection(ConnectionInputs in);

struct ConnectRequest {
  SocketAddr addr;
  std::string share_name;
  std::optional<std::string> password;
  std::chrono::milliseconds limit = kUserConnectLimit;
  bool user = true;  // only chooses the log level
};

// Success once the connection task is started, or at once when the address
// is already connected; the connect error otherwise ("connect timed out").
asio::awaitable<Result<void>> connect_peer(ConnectRequest req, PeerTable& peers, ConnectionFactory make);

}  // namespace pondrel::peer_link
