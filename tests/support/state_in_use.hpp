#pragma once
// State files as a machine in use holds them (a share with its password,
// this machine's id, a peer placed beside it), whole and cut short the way
// a damaged disk or an interrupted copy leaves them.
#include <cstdint>
#include <vector>

#include "common/record.hpp"
#include "config/app_config.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::testing {

inline std::vector<std::uint8_t> settings_in_use() {
  config::AppConfig c;
  c.share_name = "desk";
  c.password = "secret";
  c.device_id = "00000000-0000-4000-8000-000000000001";
  return record::encode(c);
}

inline std::vector<std::uint8_t> layout_in_use() {
  screen_layout::ScreenLayout layout;
  layout.version = 40;
  layout.source_id = 9;
  layout.screens.resize(2);
  layout.screens[1].id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 2, 19877));
  layout.screens[1].x = 1920;
  return record::encode(layout);
}

// The first 20 bytes: for these records (and a short list of devices or
// credentials) no older layout of the file fits either, so nothing decodes.
inline std::vector<std::uint8_t> cut_short(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > 20) bytes.resize(20);
  return bytes;
}

}  // namespace pondrel::testing
