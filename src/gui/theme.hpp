#pragma once
// The windows' look that the GUI's logic and its QML share, written once:
// the palette, each colour named by what it paints, and the layout canvas
// the preview maps the screens onto. The QML reads them through its Theme
// singleton (ui/theme.hpp); the logic uses them where it measures or draws
// in the same terms (the preview's fitting, the update page's close button).
//
// A caller may rely on: each colour is an opaque 0xRRGGBB value listed
// once in PONDREL_PALETTE; the canvas size is the one the window draws.
#include <cstdint>

namespace pondrel::gui::theme {

#define PONDREL_PALETTE(X)                                                                    \
  X(accent, 0x2863e6)             /* primary buttons, links, live states */                  \
  X(accent_hover, 0x1d4ed8)       /* a primary button under the pointer */                   \
  X(accent_wash, 0xeff6ff)        /* the running chip, links under the pointer */            \
  X(accent_line, 0xbfdbfe)        /* the running chip's and the banner's border, selection */ \
  X(on_accent, 0xfafdff)          /* labels on primary and dark buttons */                   \
  X(surface, 0xffffff)            /* cards, dialogs, the menu bar */                         \
  X(surface_soft, 0xf8fbff)       /* rows, the update panel, idle chips */                   \
  X(backdrop, 0xf5f9ff)           /* the window behind the cards, plain buttons */           \
  X(line, 0xe2ebf7)               /* dividers and light borders */                           \
  X(border, 0xcfddef)             /* card borders, idle tile borders */                      \
  X(heading, 0x0f172a)            /* the window's heading */                                 \
  X(text_strong, 0x142134)        /* names and values */                                     \
  X(text_secondary, 0x475569)     /* labels and plain button captions */                     \
  X(text_muted, 0x64748b)         /* descriptions, addresses, idle states */                 \
  X(text_faint, 0x94a3b8)         /* hints and disabled entries */                           \
  X(footer_text, 0x8fa1b8)        /* version and product name */                             \
  X(password_label, 0x5d718c)     /* the sidebar's password label */                         \
  X(layout_view, 0xeff6fd)        /* the layout view behind the canvas */                    \
  X(grid_line, 0xdae7f6)          /* the layout view's grid */                               \
  X(current_tile, 0xeaf3ff)       /* the focus machine's tile */                             \
  X(offline_tile, 0xe5ecf5)       /* a tile of a machine that is gone */                     \
  X(source_badge_fill, 0xfff7ed)  /* the source machine's badge */                           \
  X(source_badge_line, 0xd97706)                                                             \
  X(source_badge_text, 0xb45309)                                                             \
  X(notice_fill, 0xfff6e8)        /* the permission notice */                                \
  X(notice_line, 0xf2cf9b)                                                                   \
  X(notice_text, 0x6d4a13)                                                                   \
  X(banner_fill, 0xedf5ff)        /* the transfer banner */                                  \
  X(banner_title, 0x1e3a8a)                                                                  \
  X(banner_text, 0x4b5d6a)                                                                   \
  X(dark_button, 0x5b6a81)        /* the dark (stop, quit) button */                         \
  X(dark_button_hover, 0x53627a)                                                             \
  X(device_row_line, 0xe2eaf7)    /* a device row's border */                                \
  X(recent_row_label, 0x334155)   /* a recent connection's name */                           \
  X(recent_row_details, 0x8090a5) /* a recent connection's details */

#define PONDREL_PALETTE_ENTRY(name, rgb) inline constexpr std::uint32_t name = rgb;
PONDREL_PALETTE(PONDREL_PALETTE_ENTRY)
#undef PONDREL_PALETTE_ENTRY

// The soft shadow under the cards: a dark blue at a low opacity.
inline constexpr std::uint32_t card_shadow_rgb = 0x0f315c;
inline constexpr double card_shadow_opacity = 0.06;

// The layout preview's canvas, in logical pixels.
inline constexpr double kCanvasWidth = 500;
inline constexpr double kCanvasHeight = 380;

}  // namespace pondrel::gui::theme
