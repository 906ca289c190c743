#pragma once
// Which machines that are not linked here this core still reaches, and the
// ways to them. The words of this file, used wherever the network decides
// who reaches whom:
// - a link: this core's connection to a machine linked here;
// - a far machine: one that is not linked here;
// - a link reaches a far machine while its word on it counts (below);
// - a way to a far machine: a link an envelope for it may take, one whose
//   word on it is fresh;
// - a link answers while something (a heartbeat at least, which its peer
//   sends every two seconds) came in over it lately: a peer that stopped,
//   hangs or sleeps answers nothing, though its link stays up for a while.
//
// The only word on a far machine that no core repeats of another's layout
// is the machine's own envelopes: one comes in over a link only along links
// that exist as it travels, and every core sends its sharing state in one
// every few seconds. Layouts can't tell it: a core lists a far machine
// online because its peers do, so two cores that list it to each other keep
// a machine that left online for good.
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
// after the machine left. The relays are counted by the envelope's ttl,
// which its sender sets: a link that is not the machine itself counts for
// one relay at least, whatever ttl it sends.
//
// Where envelopes go (envelope_ways.hpp) asks two things of the table:
// - every way to a machine, those that answer first: input and control go
//   over each of them, so no single way that stops, and no single peer that
//   lies about its ways, keeps them from the machine (the machine drops the
//   copies it has seen);
// - the one way a stream takes, so its pieces come in the order they left:
//   the link that brought the machine's latest message for this core first
//   (the way its asking came, which answers now), kept while data goes to
//   the machine, and left once it no longer answers.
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
  // Two heartbeats and their slack: a link heard nothing from for longer
  // no longer answers.
  std::chrono::milliseconds answering{5000};
  // A stream keeps its way while data for its machine went that way this
  // recently; a way chosen afresh goes where the machine's asking came from.
  std::chrono::milliseconds stream_gap{1000};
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
  // Something came in over the link: it answers.
  void link_heard(const std::string& link);
  // The machine's latest message for this core came over the link first.
  void brought_first(const std::string& link, const std::string& machine);
  // The machine's own sharing state said it is online, or not.
  void said_online(const std::string& machine, bool online);
  // `link`'s own layout lists these machines online, and no others. The
  // machines no link reaches any more because of it.
  std::vector<OutOfReach> listed(const std::string& link, const std::set<std::string>& online);
  // The link ended; the machines no link reaches any more because of it.
  std::vector<OutOfReach> link_ended(const std::string& link);

  // Whether a link speaks for `machine` now.
  bool reaches(const std::string& machine) const;
  // The same for the machine whose envelopes named it by `addr`.
  bool reaches_at(const SocketAddr& addr) const;
  // Every way to `machine` but `except`: the links whose word on it is
  // fresh and that answer, or, when none answers, every such link (a way
  // that does not answer may still come back). Empty: no link but `except`
  // knows of the machine.
  std::vector<std::string> ways_to(const std::string& machine, const std::string& except = {}) const;
  // The one way a stream for `machine` takes now, other than `except`; the
  // table notes that data went that way. None: no way.
  std::optional<std::string> stream_way_to(const std::string& machine, const std::string& except = {});
  // Whether a stream for `machine` waiting on `link` takes another way:
  // the link no longer answers, and another way to the machine does.
  bool leaves_way(const std::string& machine, const std::string& link) const;
  // The machines a link reached at the last look and none reaches now:
  // those whose envelopes stopped coming, with no layout or link end to say
  // so (and those that one said so of, again). Called once a tick: while
  // nothing was heard, listed or ended since the last look and no word that
  // counted then has aged out, it knows the answer is none without looking.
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
    // The link its latest message for this core came over first.
    std::optional<std::string> latest_way;
    // The way its streams take, and when data last went that way.
    std::optional<std::string> stream_way;
    Instant stream_used{};
  };

  bool counts(const Word& w, const Origin& o, Instant now) const;
  bool fresh(const Word& w, Instant now) const;
  bool answers_locked(const std::string& link, Instant now) const;
  // The first instant at which a word that counts stops counting, if
  // nothing is heard of its machine meanwhile.
  Instant stops_counting(const Word& w, const Origin& o) const;
  bool reached_locked(const std::string& machine, Instant now) const;
  // The machines of `dropped` that no link reaches now; forgets them.
  std::vector<OutOfReach> settle(const std::set<std::string>& dropped, Instant now);

  const Clock* clock_;
  ReachBounds bounds_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, Word>> by_link_;  // guarded by mutex_
  std::map<std::string, Origin> origins_;                       // guarded by mutex_
  std::map<std::string, Instant> link_heard_;                   // guarded by mutex_
  std::set<std::string> reached_at_last_look_;                  // guarded by mutex_
  // Until then the last look's answer stands, unless words changed since.
  bool changed_since_look_ = false;                             // guarded by mutex_
  Instant look_again_at_ = Instant::min();                      // guarded by mutex_
};

// The machines a layout lists online, its own local screen aside (the
// sender's own, which it never marks as linked).
std::set<std::string> listed_online(const wire::ScreenLayout& layout);

// What the connection of `link` learns from an envelope it read, before
// the envelope is looked at any further (duplicates count too: a copy that
// came the longer way is still a way). Envelopes of this core's own, of the
// link's peer itself and with origins past `max_origin` bytes tell nothing.
// An envelope the peer says it had straight from its origin, or sooner,
// counts for one relay.
void note_envelope(Reach& reach, const std::string& link, const std::string& local_device, const wire::Routed& env,
                   std::size_t max_origin);
// What a connection learns from a message it delivers, sent by `device`
// (the link's peer, or the origin of an envelope): a sharing state, or a
// layout, which is a linked peer's own word on the machines behind it
// whichever link brought it. The machines no link reaches any more.
std::vector<OutOfReach> note_delivered(Reach& reach, const std::string& device, const wire::Message& m);

}  // namespace pondrel::peer_link
