#include "mac/tray/app_icon.hpp"

namespace pondrel::mac::tray {

namespace {

constexpr std::uint8_t kAppIconPng[] = {
#include "mac/tray/app_icon_png.inc"
};

}  // namespace

std::span<const std::uint8_t> app_icon_png() { return kAppIconPng; }

}  // namespace pondrel::mac::tray
