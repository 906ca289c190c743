#pragma once
// Who is connected right now: one entry per authenticated connection, keyed
// by the peer's canonical address (its IP with the port it listens on). The
// lock is held only for map work and for copying handles out, never while a
// message is queued, a connection made or the network waited on.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/socket_addr.hpp"
#include "crypto/key.hpp"
#include "peer_link/bounded_id_set.hpp"
#include "peer_link/connect_wait.hpp"
#include "peer_link/outbound_queue.hpp"

namespace pondrel::peer_link {

// Runs once when the last entry holding it is gone from the table
// (replaced, removed or cleared), so the connection that made the entry can
// close at once instead of asking the table again and again.
class LeaveNotice {
 public:
  explicit LeaveNotice(std::function<void()> on_leave) : on_leave_(std::move(on_leave)) {}
  ~LeaveNotice() {
    if (on_leave_) on_leave_();
  }
  LeaveNotice(const LeaveNotice&) = delete;
  LeaveNotice& operator=(const LeaveNotice&) = delete;

 private:
  std::function<void()> on_leave_;
};

class DirectWrite;

struct PeerEntry {
  std::string group_id;   // the local share name the connection authenticated under
  std::string device_id;  // the peer's
  OutboundSender outbound_sender;
  // Clipboard transfers of more than 512 KiB, marked by their offer or start.
  BoundedIdSet bulk_batches;
  BoundedIdSet bulk_text_ids;
  BoundedIdSet bulk_file_ids;
  BoundedIdSet bulk_image_ids;
  std::optional<OutboundSender> bulk_sender;
  // The channel id of bulk_sender, so a closing channel removes only its own.
  std::uint64_t bulk_channel = 0;
  // A closed channel whose queue is being moved to the primary queue: the
  // clipboard data sent meanwhile waits, so it lands behind what came first.
  std::uint64_t bulk_requeueing = 0;
  crypto::Key link_key;
  std::uint64_t connection_id = 0;
  bool outbound = false;  // this core dialled the connection
  std::shared_ptr<LeaveNotice> leave_notice;
  // Input from a plain thread past the writer while it is parked; none:
  // everything takes the queue.
  std::shared_ptr<DirectWrite> direct_write;
  // A user's connect asked while this entry stood, waiting for it to go.
  HeldConnectWait connect_wait;
};

// The primary queue of one peer and the direct way past its writer.
struct OutboundWay {
  OutboundSender sender;
  std::shared_ptr<DirectWrite> direct;
};

enum class Registration { Registered, Suppressed, Full };

// How the entry at an address took a user's connect that waits for it to go.
enum class ConnectWaitAsk {
  NoEntry,  // none is there
  Kept,     // the entry keeps the new wait
  Joined,   // the entry's wait, moved on to the new one's end, serves it
};

// Whether a wait past its end was given back by its entry.
enum class ConnectWaitEnd {
  GivenBack,  // the wait is over and the entry no longer holds it
  MovedOn,    // a later ask moved its end on: it goes on
  Left,       // the entry went (it is told so)
};

// Links to more machines than a layout can show serve no one, and each
// holds a reader, a writer and their buffers: a machine beyond this many
// is refused while the others stay.
inline constexpr std::size_t kMaxPeerLinks = 64;

class PeerTable {
 public:
  std::size_t size() const;
  // The count as Auth announces it.
  std::uint32_t peer_count() const;
  // The number of peers, or nothing when someone else holds the table.
  std::optional<std::size_t> try_count() const;
  bool contains(const SocketAddr& addr) const;
  bool has_device(const std::string& device_id) const;
  std::optional<std::string> device_at(const SocketAddr& addr) const;
  // The address of the (first) entry of that device.
  std::optional<SocketAddr> address_of_device(const std::string& device_id) const;
  std::vector<SocketAddr> addresses() const;
  std::optional<OutboundSender> outbound_sender(const SocketAddr& addr) const;
  std::optional<OutboundWay> outbound_way(const SocketAddr& addr) const;
  // The same, only when the peer there is `device` (any, when empty): a
  // pointer move's one look at the table.
  std::optional<OutboundWay> outbound_way_to(const SocketAddr& addr, std::string_view device) const;
  // The address of every entry except the one at addr, in table order.
  std::vector<SocketAddr> addresses_except(const SocketAddr& addr) const;

  // The direction policy for one machine reached twice: when an entry of the
  // same device exists whose direction is the preferred one (the connection
  // dialled by the smaller device id) and the new one is not, the new one is
  // refused; otherwise it replaces every entry of that device. A machine
  // not in the table yet is refused while kMaxPeerLinks others are.
  Registration register_connection(const SocketAddr& addr, PeerEntry entry, const std::string& local_device_id);
  // Removes the entry at addr when it still belongs to this connection.
  bool remove_if_owned(const SocketAddr& addr, const std::string& device_id, std::uint64_t connection_id);
  // The entry's bulk sender goes, only while it is still this channel's.
  void clear_bulk_sender(const SocketAddr& addr, std::uint64_t bulk_channel);
  void clear();

  // A user's connect to addr while an entry stands there (connect_wait.hpp):
  // an entry without a wait keeps `wait`, one with a wait has it moved on to
  // `wait`'s end. So an entry never holds more than one.
  ConnectWaitAsk ask_connect_wait(const SocketAddr& addr, std::shared_ptr<ConnectWait> wait);
  // The entry at addr gives back `wait` once its end has passed by `now`.
  ConnectWaitEnd end_connect_wait(const SocketAddr& addr, const ConnectWait& wait, ConnectWait::steady::time_point now);

  // Runs fn on the entry at addr under the lock; false when there is none.
  bool with_entry(const SocketAddr& addr, const std::function<void(PeerEntry&)>& fn);

 private:
  mutable std::mutex mutex_;
  std::map<SocketAddr, PeerEntry> peers_;
};

// The preferred direction: true when the local id sorts first (bytes, shorter
// prefix first), meaning the local core's outbound connection wins.
bool local_dial_preferred(const std::string& local_device_id, const std::string& peer_device_id);

}  // namespace pondrel::peer_link
