// The simulated desk's status bar: the item lives in the desk as
// tray.json (tool tip, image size or title, menu titles and the entries'
// identifiers as their roles, whether a double click is wired, the owning
// process), and `pondrel-sim tray click TITLE|ROLE` / `tray double-click`
// drop click files into tray-clicks/, which a small thread of the owning
// process takes in name order and acts on.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/process_desk.hpp"
#include "platform/sim/tray_desk.hpp"
#include "platform/status_item.hpp"

namespace pondrel::platform {

namespace fs = std::filesystem;

namespace {

const log::Logger kStatusItemLog("pondrel::platform::sim");
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// Width and height from a PNG's header; 0 × 0 when the bytes are no PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  return {be32(16), be32(20)};
}

class SimStatusItem final : public StatusItem {
 public:
  SimStatusItem() {
    std::error_code ec;
    // Clicks left by a desk user before this item existed were not meant for it.
    fs::remove_all(sim::tray_clicks_dir(), ec);
    record_ = {{"tool_tip", ""}, {"menu", nlohmann::json::array()}, {"menu_roles", nlohmann::json::array()},
               {"double_click", false},
               {"owner_pid", static_cast<long>(::getpid())}};
    write();
    poller_ = std::thread([this] { poll(); });
  }
  ~SimStatusItem() override { remove(); }

  void set_tool_tip(const std::string& text) override { update([&] { record_["tool_tip"] = text; }); }
  bool set_image_png(std::span<const std::uint8_t> png, int width_points, int height_points) override {
    // Named apart: clang before 16 cannot capture structured bindings.
    const auto pixels = png_size(png);
    if (pixels.first == 0 || pixels.second == 0) return false;
    update([&] {
      record_["image"] = {{"pixels", {pixels.first, pixels.second}}, {"points", {width_points, height_points}}};
    });
    return true;
  }
  void set_title(const std::string& text) override { update([&] { record_["title"] = text; }); }
  void set_menu(std::vector<StatusMenuEntry> entries) override {
    update([&] {
      entries_ = std::move(entries);
      rewrite_menu();
    });
  }
  void set_entry_title(std::size_t index, const std::string& title) override {
    update([&] {
      if (index >= entries_.size() || entries_[index].separator()) return;
      entries_[index].title = title;
      rewrite_menu();
    });
  }
  bool set_double_action(std::function<void()> action) override {
    update([&] {
      double_action_ = std::move(action);
      record_["double_click"] = static_cast<bool>(double_action_);
    });
    return true;
  }
  void remove() override {
    {
      std::lock_guard lock(mutex_);
      if (removed_) return;
      removed_ = true;
      std::error_code ec;
      fs::remove(sim::desk_dir() / sim::kTrayRecord, ec);
    }
    wake_.notify_all();
    if (poller_.joinable()) poller_.join();
  }

 private:
  template <class F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    if (removed_) return;
    change();
    write();
  }
  void rewrite_menu() {
    auto menu = nlohmann::json::array();
    auto roles = nlohmann::json::array();
    for (const auto& e : entries_) {
      menu.push_back(e.separator() ? nlohmann::json("-") : nlohmann::json(e.title));
      roles.push_back(e.separator() ? "" : e.identifier);
    }
    record_["menu"] = menu;
    record_["menu_roles"] = roles;
  }
  void write() {
    if (auto done = sim::write_desk_json(sim::kTrayRecord, record_); !done) {
      kStatusItemLog.warn("tray record not written: {}", done.error().text);
    }
  }

  void poll() {
    std::unique_lock lock(mutex_);
    while (!removed_) {
      wake_.wait_for(lock, kPollPeriod, [&] { return removed_; });
      if (removed_) break;
      for (const auto& click : take_clicks()) act(click);
    }
  }

  std::vector<std::string> take_clicks() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(sim::tray_clicks_dir(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".click") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> clicks;
    for (const auto& f : files) {
      std::ifstream in(f);
      std::string line;
      std::getline(in, line);
      fs::remove(f, ec);
      clicks.push_back(line);
    }
    return clicks;
  }

  // Runs under the lock, so remove() waits for an action under way.
  void act(const std::string& click) {
    if (click == "double-click") {
      if (double_action_) double_action_();
      return;
    }
    if (!click.starts_with("menu ")) return;
    std::size_t index = 0;
    try {
      index = std::stoul(click.substr(5));
    } catch (...) {
      return;
    }
    if (index < entries_.size() && entries_[index].action) entries_[index].action();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool removed_ = false;
  nlohmann::json record_;
  std::vector<StatusMenuEntry> entries_;
  std::function<void()> double_action_;
  std::thread poller_;
};

}  // namespace

std::unique_ptr<StatusItem> new_status_item() { return std::make_unique<SimStatusItem>(); }

namespace sim {

fs::path tray_clicks_dir() { return desk_dir() / "tray-clicks"; }

Result<void> post_tray_click(const std::string& click) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  const auto name = std::to_string(ms) + "-" + std::to_string(::getpid()) + "-" + std::to_string(process_desk().tray_click_sequence++) + ".click";
  std::error_code ec;
  fs::create_directories(tray_clicks_dir(), ec);
  if (ec) return fail(ErrorKind::Other, "cannot make " + tray_clicks_dir().string() + ": " + ec.message());
  const std::string line = click + "\n";
  return write_file_atomic(tray_clicks_dir() / name,
                           std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                           Durability::ReplaceOnly);
}

}  // namespace sim
}  // namespace pondrel::platform
