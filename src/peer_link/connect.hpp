#pragma once
// Dialling another core: a TCP connect within a time limit, then the
// connection task in the role "client" as a task of its own. Authentication
// happens in that task, after the connect has returned.
//
// A connect to an address already linked is done at once. A user's own
// connect, though, must not be lost when that link was ending unseen as it
// was asked (the peer closed it and this side has not read that yet, as on a
// machine that did not run for a while): it dials again if the link ends
// within the connect's limit of the ask (connect_wait.hpp). Discovery asks
// again by itself and never waits.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/cancel_signal.hpp"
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
  // Set for a user's own connect: when the address is linked, the link may
  // be ending unseen. The stop (the core's) ends that wait without a dial.
  std::optional<CancelSignal> outlast_ending_link;
  // Asked before such a wait dials: false when what the connect was asked
  // under no longer holds (the share changed since, which also ended the
  // link), and nothing is dialled. None: it always holds.
  std::function<bool()> still_asked;
};

// Success once the connection task is started, or at once when the address
// is already connected; the connect error otherwise ("connect timed out").
// With outlast_ending_link, a linked address also has a wait of its own for
// that link to end, until `limit` after this ask at least, which then dials
// once, unless the address is linked again; its outcome is logged. One wait
// per link: later asks while it waits move its end on. The table is held
// while the wait lasts.
asio::awaitable<Result<void>> connect_peer(ConnectRequest req, std::shared_ptr<PeerTable> peers,
                                           ConnectionFactory make);

}  // namespace pondrel::peer_link
