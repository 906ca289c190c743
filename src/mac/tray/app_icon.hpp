#pragma once
// The application icon: one 256 x 256 RGBA PNG embedded in the program,
// the tray item's image and the window icon of every window.
//
// A caller may rely on: the bytes are a complete PNG and live as long as
// the program.
#include <cstdint>
#include <span>

namespace pondrel::mac::tray {

std::span<const std::uint8_t> app_icon_png();

}  // namespace pondrel::mac::tray
