#include "gui/display.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "mac/lan/lan_view.hpp"
#include "screen_layout/identity.hpp"
#include "common/text.hpp"

namespace pondrel::gui {

std::string screen_address_text(const ScreenNode& node, std::string_view local_ip) {
  if (const SocketAddr* addr = node.id.peer_addr()) return addr->to_string();
  return std::string(local_ip);
}

std::string screen_state_text(bool online, bool enabled) {
  return fmt::format("{} / {}", online ? "online" : "offline", enabled ? "shared" : "stopped");
}

std::string screen_node_details_text(const ScreenNode& node) {
  const SocketAddr* addr = node.id.peer_addr();
  return fmt::format("{}\n{}  {}\n{}x{} scale={:.2f}  pos=({}, {})\n{}", node.label,
                     addr != nullptr ? addr->to_string() : std::string("local"),
                     node.online ? "online" : "offline", node.width, node.height, node.scale_milli / 1000.0,
                     node.x, node.y, node.enabled ? "shared" : "stopped");
}

std::string recent_connection_details_text(const ScreenNode& node, const UiTexts& texts) {
  const SocketAddr* addr = node.id.peer_addr();
  // The state leads: the line is cut at the right, and an IPv6 address is
  // long enough to push whatever follows it out of view. Mid-line the
  // table's words read as words, not headings: lower case, which only the
  // Latin scripts have.
  return fmt::format("{}, {}, {}x{}", texts[node.online ? UiText::online_text : UiText::offline_text],
                     addr != nullptr ? addr->to_string() : ascii_lowercase(texts[UiText::local_label_text]),
                     node.width, node.height);
}

void show_screen_node_details(MainWindowView& view, const ScreenNode& node, std::string_view local_ip) {
  std::string address = screen_address_text(node, local_ip);
  view.set_string(MainString::machine_details_key, screen_layout::identity_key(node));
  view.set_string(MainString::machine_details_device_id, node.device_id.value_or(""));
  view.set_string(MainString::machine_details_name_text,
                  is_blank(node.label) ? address : node.label);
  view.set_string(MainString::machine_details_address_text, address);
  view.set_string(MainString::machine_details_state_text, screen_state_text(node.online, node.enabled));
  view.set_flag(MainFlag::machine_details_shared, node.enabled);
  view.set_flag(MainFlag::machine_details_online, node.online);
}

std::string format_byte_size(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n);
  std::size_t unit = 0;
  do {
    value /= 1024.0;
    ++unit;
  } while (value >= 1024.0 && unit < kUnits.size());
  return fmt::format("{:.1f} {}", value, kUnits[unit - 1]);
}

std::string format_connected_count(std::uint64_t n, config::UiLanguage language) {
  using config::UiLanguage;
  switch (language) {
    case UiLanguage::SimplifiedChinese: return fmt::format("{} 个已连接", n);
    case UiLanguage::Japanese: return fmt::format("{} 接続", n);
    case UiLanguage::TraditionalChinese: return fmt::format("{} 個已連線", n);
    case UiLanguage::French: return fmt::format("{} connecté(s)", n);
    case UiLanguage::German: return fmt::format("{} verbunden", n);
    case UiLanguage::English: break;
  }
  return fmt::format("{} connected", n);
}

std::vector<ScreenNode> restorable_screens(const ScreenLayout& layout) {
  constexpr std::size_t kMax = 10;
  std::vector<std::string> taken;
  for (const ScreenNode& s : layout.screens) taken.push_back(screen_layout::identity_key(s));
  std::vector<ScreenNode> out;
  for (const auto* list : {&layout.deleted, &layout.recent}) {
    for (const ScreenNode& node : *list) {
      if (out.size() == kMax) return out;
      std::string key = screen_layout::identity_key(node);
      if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
      taken.push_back(std::move(key));
      out.push_back(node);
    }
  }
  return out;
}

std::vector<RecentConnectionEntry> recent_connection_rows(const ScreenLayout& layout, const UiTexts& texts) {
  std::vector<RecentConnectionEntry> rows;
  for (const ScreenNode& node : restorable_screens(layout))
    rows.push_back({screen_layout::identity_key(node), node.label, recent_connection_details_text(node, texts)});
  return rows;
}

bool belongs_in_problem_notice(std::string_view line) {
  static constexpr std::array<std::string_view, 9> kPeerTrouble = {
      "failed to connect",     "connection to ",   "became idle",
      "refused the connection", "timed out reaching", "peer idle timeout",
      "rejected peer",         "rejected this connection", "group id or password"};
  static constexpr std::array<std::string_view, 8> kNotice = {
      "权限提示", "權限提示", "permission notice", "failed to listen", "tcp accept", "firewall", "防火墙", "防火牆"};
  std::string lower = ascii_lowercase(line);
  auto has = [&](std::string_view p) { return lower.find(p) != std::string::npos; };
  if (std::any_of(kPeerTrouble.begin(), kPeerTrouble.end(), has)) return false;
  return std::any_of(kNotice.begin(), kNotice.end(), has);
}

std::vector<std::string> problem_notice_lines(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& line : events)
    if (belongs_in_problem_notice(line)) out.push_back(line);
  return out;
}

std::string probe_local_ip() {
  auto ip = mac::lan::probe_local_address();
  if (!ip || ip->empty() || *ip == "0.0.0.0") return "127.0.0.1";
  return *ip;
}

std::string LocalIpCache::get() {
  std::lock_guard lock(mutex_);
  auto now = clock_.now();
  if (text_.empty() || now - taken_ >= std::chrono::seconds(2)) {
    text_ = probe_();
    taken_ = now;
  }
  return text_;
}

std::string cached_local_ip() {
  static LocalIpCache cache(system_clock(), probe_local_ip);
  return cache.get();
}

namespace {

// Characters by code point: ASCII ones count narrow, every other one wide.
template <class F>
void for_each_char_width(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    f(c < 0x80);
    i += len;
  }
}

struct FittedLabel {
  MainText text;
  MainLength width;
  LabelKind kind;
  double min, max;
};

constexpr std::array<FittedLabel, 10> kFittedLabels = {{
    {MainText::manual_connect_text, MainLength::manual_connect_button_width, LabelKind::Compact, 76, 150},
    {MainText::share_input_text, MainLength::sharing_button_width, LabelKind::Regular, 96, 160},
    {MainText::minimize_text, MainLength::minimize_button_width, LabelKind::Regular, 96, 150},
    {MainText::recent_connections_text, MainLength::recent_connections_button_width, LabelKind::Compact, 62, 150},
    {MainText::current_label_text, MainLength::current_button_width, LabelKind::Compact, 58, 118},
    {MainText::source_label_text, MainLength::source_button_width, LabelKind::Compact, 62, 128},
    {MainText::open_accessibility_text, MainLength::accessibility_button_width, LabelKind::Compact, 82, 160},
    {MainText::open_input_monitoring_text, MainLength::input_monitoring_button_width, LabelKind::Compact, 96, 180},
    {MainText::repair_permissions_text, MainLength::repair_permissions_button_width, LabelKind::Compact, 96, 180},
    {MainText::open_firewall_settings_text, MainLength::firewall_button_width, LabelKind::Compact, 96, 180},
}};

}  // namespace

double text_width_estimate(std::string_view text, double size) {
  double width = 0;
  for_each_char_width(text, [&](bool ascii) { width += ascii ? 0.58 * size : size; });
  return width;
}

double label_width(std::string_view text, LabelKind kind, double min, double max) {
  bool compact = kind == LabelKind::Compact;
  double w = text_width_estimate(text, compact ? 11 : 13) + (compact ? 28 : 36);
  return std::clamp(w, min, max);
}

void fit_status_badge(MainWindowView& view) {
  std::string text = view.text(view.flag(MainFlag::core_running) ? MainText::running_text : MainText::status_text_text);
  double width = 42;
  for_each_char_width(text, [&](bool ascii) { width += ascii ? 7 : 13; });
  view.set_length(MainLength::status_chip_width, std::clamp(width, 74.0, 180.0));
}

void set_status_message(MainWindowView& view, std::string text, bool ok) {
  view.set_text(MainText::status_text_text, std::move(text));
  view.set_flag(MainFlag::core_running, ok);
  fit_status_badge(view);
}

void fit_label_widths(MainWindowView& view) {
  fit_status_badge(view);
  for (const FittedLabel& l : kFittedLabels)
    view.set_length(l.width, label_width(view.text(l.text), l.kind, l.min, l.max));
}

}  // namespace pondrel::gui
