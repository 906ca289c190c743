#pragma once
// Where the screens of a share stand, as one copy of the layout holds it:
// what every machine must end up agreeing on, or the way from one screen to
// another is not the way back.
//
// The core changes its layout by itself (a peer shows up and gets a place,
// compaction moves screens, a peer's size changes). Such a change is a
// proposal to the others, not a private view: it gets a whole-layout stamp
// of its own and is sent, and the stamp's total order (sync.hpp) makes every
// machine take the same proposal. A core keeps the arrangement that its
// current stamp stands for (the one it merged, stamped or proposed) and
// proposes again when its layout departs from it.
//
// What a caller may rely on: screens are named by identity key (the local
// screen by its own key); comparisons look at position, size and scale only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screen_layout/model.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {

struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t scale_milli = 1000;
  bool operator==(const Placement&) const = default;
};

// By identity key.
using Arrangement = std::map<std::string, Placement>;

// The screens of the layout (not its history lists).
Arrangement arrangement_of(const ScreenLayout& layout);

// The sender's arrangement in this machine's coordinates, shifted as the
// merge shifts it (this machine's screen stays where it is here, with the
// size the sender gives it); none when the layout has no anchor, for then
// the merge takes none of its places.
std::optional<Arrangement> received_arrangement(const ScreenLayout& layout, const RemoteLayout& event,
                                                std::string_view local_device);

// The screens of a received layout that its sender speaks for, by the keys
// received_arrangement gives them: its own screen and those it lists online
// (machines linked to it, or reached through its links). Not this
// machine's: none when the layout has no anchor, as there.
std::set<std::string> spoken_for(const ScreenLayout& layout, const RemoteLayout& event,
                                 std::string_view local_device);

// Whether the layout holds a screen that `agreed` lacks or places
// elsewhere. Screens only `agreed` holds do not count: a machine that keeps
// a screen out (deleted here) has nothing to propose for it, and proposing
// would only start the same exchange again.
bool departs_from(const ScreenLayout& layout, const Arrangement& agreed);

// departs_from for the core's check on every tick, where the layout and the
// agreed arrangement mostly stay as they were: it keeps what its last
// judgement looked at (each screen's identity and place, in order, and the
// agreed arrangement) and, while both are the same, gives the same answer
// without making a key. Its answers are departs_from's.
class DepartureCheck {
 public:
  bool departs(const ScreenLayout& layout, const Arrangement& agreed);

 private:
  struct Looked {
    ScreenNodeId id;
    std::optional<std::string> device_id;
    Placement placed;
    bool operator==(const Looked&) const = default;
  };
  bool as_looked(const ScreenLayout& layout, const Arrangement& agreed) const;

  std::optional<bool> answer_;  // none before the first judgement
  std::vector<Looked> screens_;
  Arrangement agreed_;
};

// Stamps the layout as this machine's proposal: one version above its
// stamp, from this machine. Not a wall-clock time: a proposal made before a
// machine saw the user's edit must not outrank that edit (which stands at
// least kEditLead above the stamp it was made on, stamps.hpp), and one made
// after it (on top of it) must.
void stamp_proposal(ScreenLayout& layout);

}  // namespace pondrel::screen_layout
