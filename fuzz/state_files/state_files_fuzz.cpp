// libFuzzer target: the loaders of the state files (settings, remembered
// peers, screen layout with its older forms, unshared input devices) take
// whatever bytes a file holds and either refuse them or give a value; a
// layout that loads must also survive compaction and the wire conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "common/record.hpp"
#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "config/layout_file.hpp"
#include "config/peer_credentials.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/history.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pondrel;
  std::span<const std::uint8_t> in(data, size);
  SeededRandom random(size);

  if (auto config = config::decode_app_config(in, random)) {
    auto again = config::decode_app_config(record::encode(*config), random);
    if (!again || !(*again == *config)) std::abort();
  }
  (void)config::decode_peer_credentials(in);
  (void)config::decode_unshared_input_devices(in);

  if (auto layout = config::decode_screen_layout_file(in)) {
    auto again = config::decode_screen_layout_file(record::encode(*layout));
    if (!again || !(*again == *layout)) std::abort();
    // Compaction costs the cube of the screen count; keep runs short.
    if (layout->screens.size() <= 16) {
      ManualClock clock;
      screen_layout::compact_screen_layout(*layout, clock);
    }
    screen_layout::prune_deleted_screen_nodes(*layout);
    (void)screen_layout::build_layout_message(*layout);
  }
  return 0;
}
