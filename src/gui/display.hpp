#pragma once
// Texts, rows and widths the main window shows, made from the core's status
// and the screen layout: a screen's texts, byte sizes and peer counts, the
// restorable screens, the problem-notice lines, this machine's address (with
// a short cache) and the widths of labels whose texts follow the language.
// All pure but the address cache.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "config/app_config.hpp"
#include "gui/main_window_view.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::gui {

using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

// "local" address of the Local screen is the given local ip; a peer's is its
// socket address ("1.2.3.4:5", "[::1]:5").
std::string screen_address_text(const ScreenNode& node, std::string_view local_ip);
// "online / shared" and the like; English in every language.
std::string screen_state_text(bool online, bool enabled);
// Four lines: label; "local" or the address, two blanks, online state;
// size, scale and position; shared or stopped. English in every language.
std::string screen_node_details_text(const ScreenNode& node);
// The one line a recent-connections row shows under the label: the online
// state, the address (the text table's "Local" for this machine's screen)
// and the size, "Offline, 192.168.1.41:19877, 2560x1440", its words in the
// given texts' language. The state comes first, so a line cut short keeps
// it. ASCII separators: a CJK fallback font may draw "·" and "×" full
// width, and the row's line has no width to spare.
std::string recent_connection_details_text(const ScreenNode& node, const UiTexts& texts);
// Writes the machine-details properties for the node.
void show_screen_node_details(MainWindowView& view, const ScreenNode& node, std::string_view local_ip);

// "1023 B", "1.5 KB", ... "TB" at most.
std::string format_byte_size(std::uint64_t n);
std::string format_connected_count(std::uint64_t n, config::UiLanguage language);

// Up to 10 screens to offer back: deleted, then recent, without those on
// screen and without repeats (by node key).
std::vector<ScreenNode> restorable_screens(const ScreenLayout& layout);
std::vector<RecentConnectionEntry> recent_connection_rows(const ScreenLayout& layout, const UiTexts& texts);

// Whether a line of the core's recent events belongs in the problem notice:
// permission, listening and firewall trouble does, routine trouble with a
// single peer does not.
bool belongs_in_problem_notice(std::string_view line);
// The lines of events that belong there, in order, as received.
std::vector<std::string> problem_notice_lines(const std::vector<std::string>& events);

// This machine's LAN address as the desk's LAN view gives it; "127.0.0.1"
// when it gives none.
std::string probe_local_ip();

// The address, probed again once 2 s have passed since the last probe.
// Callers on any thread; two at once probe once.
class LocalIpCache {
 public:
  LocalIpCache(const Clock& clock, std::function<std::string()> probe)
      : clock_(clock), probe_(std::move(probe)) {}
  std::string get();

 private:
  const Clock& clock_;
  std::function<std::string()> probe_;
  std::mutex mutex_;
  std::string text_;
  Clock::Instant taken_{};
};
// The process's cache over the real clock and probe_local_ip.
std::string cached_local_ip();

// Label width estimate: 0.58 x size per ASCII character, size per other
// character, plus the margin, kept within [min, max].
enum class LabelKind { Compact, Regular };
double text_width_estimate(std::string_view text, double size);
double label_width(std::string_view text, LabelKind kind, double min, double max);
void fit_status_badge(MainWindowView& view);
void fit_label_widths(MainWindowView& view);
// The status message and its success flag, with the badge refitted to what
// it shows now: every writer of the message goes through here, or the badge
// keeps the width of an earlier text and cuts the new one short.
void set_status_message(MainWindowView& view, std::string text, bool ok);

}  // namespace pondrel::gui
