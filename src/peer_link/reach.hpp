#pragma once
// Which machines that are not linked here this core still reaches, and
// through which links. The only word on a far machine that no core repeats
// of another's layout is the machine's own envelopes: one comes in over a
// link only along links that exist as it travels, and every core sends its
// sharing state in one every few seconds. Layouts can't tell it: a core
// lists a far machine online because its peers do, so two cores that list
// it to each other keep a machine that left online for good.
//
// So a link speaks for a far machine from the moment one of the machine's
// envelopes comes in over it, and stops
// - when the link's own layout no longer lists the machine online, unless
//   the machine itself last said it was offline (then the listing tells
//   nothing of its links);
// - when the link ends;
// - when the machine's envelopes stopped coming over it for `fresh`;
// - when the machine's own link here ended and none of its envelopes came
//   since, for `doubt`: a machine that is still there says so at once
//   over its other links (it sends its layout as its link ends, and its
//   sharing state every few seconds), while a layout of a peer can't tell a
//   machine that said it was offline from one that left.
// A link's word counts when the link's peer had the envelope straight from
// the machine (one relay: the peer is linked to it, or says so), or when it
// brought the machine's newest envelope by the fewest relays of any link.
// A longer way than the shortest is not counted: that way may lead back
// through this core, and two cores would then keep each other's word alive
// after the machine left.
//
// What a caller may rely on: machines and links are named by device id;
// every method is safe from any thread; a link speaks for at most
// `machines_per_link` machines (a peer can name made-up origins at will),
// and the table forgets a machine once no link speaks for it. One per core,
// owned by the network state (net_state.hpp).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

struct ReachBounds {
  std::size_t machines_per_link = 128;
  // Three of the sharing state's 5 s rounds, and a round's slack.
  std::chrono::seconds fresh{16};
  // One round, and a second's slack.
  std::chrono::seconds doubt{6};
};

// A machine this core no longer reaches, and the address its envelopes
// named it by (the address its messages are delivered under here).
struct OutOfReach {
  std::string device_id;
  std::optional<SocketAddr> addr;
  bool operator==(const OutOfReach&) const = default;
};

class Reach {
 public:
  explicit Reach(const Clock& clock = system_clock(), ReachBounds bounds = {});

  // An envelope `origin` sent came in over the link of `link` after
  // `relays` relays (counted by its ttl: 1 when the link's peer had it
  // straight from the origin).
  void heard(const std::string& link, const std::string& origin, const std::optional<SocketAddr>& origin_addr,
             std::uint64_t seq, unsigned relays);
  // The machine's own sharing state said it is online, or not.
  void said_online(const std::string& machine, bool online);
  // `link`'s own layout lists these machines online, and no others. The
  // machines no link reaches any more because of it.
  std::vector<OutOfReach> listed(const std::string& link, const std::set<std::string>& online);
  // The link ended; the machines no link reaches any more because of it.
  std::vector<OutOfReach> link_ended(const std::string& link);

  // Whether a link speaks for `machine` now.
  bool reaches(const std::string& machine) const;
  // The link whose word on `machine` counts by the fewest relays (the first
  // by name, of equals, so the way stays put while both stay), other than
  // `except`: the one way an envelope for the machine takes, so its
  // messages come in the order they left instead of racing each other over
  // several ways. None: no such link.
  std::optional<std::string> way_to(const std::string& machine, const std::string& except = {}) const;
  // The machines a link reached at the last look and none reaches now:
  // those whose envelopes stopped coming, with no layout or link end to say
  // so (and those that one said so of, again).
  std::vector<std::string> fallen_silent();
  // How many machines `link` speaks for or spoke for (counted or not).
  std::size_t words_of(const std::string& link) const;

 private:
  using Instant = Clock::Instant;
  struct Word {
    std::uint64_t seq = 0;
    unsigned relays = 0;
    Instant at{};
  };
  struct Origin {
    std::uint64_t newest_seq = 0;
    unsigned fewest_relays = 0;
    std::optional<bool> said_online;
    std::optional<SocketAddr> addr;
    // When its own link here last ended.
    std::optional<Instant> link_ended;
  };

  bool counts(const Word& w, const Origin& o, Instant now) const;
  bool reached_locked(const std::string& machine, Instant now) const;
  // The machines of `dropped` that no link reaches now; forgets them.
  std::vector<OutOfReach> settle(const std::set<std::string>& dropped, Instant now);

  const Clock* clock_;
  ReachBounds bounds_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, Word>> by_link_;  // guarded by mutex_
  std::map<std::string, Origin> origins_;                       // guarded by mutex_
  std::set<std::string> reached_at_last_look_;                  // guarded by mutex_
};

// The machines a layout lists online, its own local screen aside (the
// sender's own, which it never marks as linked).
std::set<std::string> listed_online(const wire::ScreenLayout& layout);

// What the connection of `link` learns from an envelope it read, before
// the envelope is looked at any further (duplicates count too: a copy that
// came the longer way is still a way). Envelopes of this core's own, of the
// link's peer itself and with origins past `max_origin` bytes tell nothing.
void note_envelope(Reach& reach, const std::string& link, const std::string& local_device, const wire::Routed& env,
                   std::size_t max_origin);
// What a connection learns from a message it delivers, sent by `device`
// (the link's peer, or the origin of an envelope): a sharing state, or a
// layout, which is a linked peer's own word on the machines behind it
// whichever link brought it. The machines no link reaches any more.
std::vector<OutOfReach> note_delivered(Reach& reach, const std::string& device, const wire::Message& m);

}  // namespace pondrel::peer_link
