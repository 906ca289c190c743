#include "mac/tray/tray.hpp"

#include <cstdint>

#include "common/log.hpp"
#include "mac/tray/app_icon.hpp"

namespace pondrel::mac::tray {

namespace {

const log::Logger kTrayLog("pondrel::tray");

constexpr std::size_t kFirstIndex = 0;
constexpr std::size_t kQuitIndex = 2;

}  // namespace

bool TrayItem::install(TrayHandle& sink) {
  std::lock_guard lock(mutex_);
  if (item_) return true;
  {
    std::lock_guard sink_lock(sink_mutex_);
    sink_ = &sink;
  }
  auto item = platform::new_status_item();
  if (!item) {
    kTrayLog.warn("status bar unavailable; no tray item");
    return false;
  }
  item->set_tool_tip("Pondrel");
  // The icon keeps its own colours; without an image the item shows its name.
  if (!item->set_image_png(app_icon_png(), 18, 18)) item->set_title("Pondrel");
  std::vector<platform::StatusMenuEntry> menu;
  menu.push_back({"Show Window", std::string(kShowOrMinimizeEntry.role), [this] { send(TrayAction::Show); }});
  menu.push_back({});
  menu.push_back({"Quit Pondrel", std::string(kQuitEntry.role), [this] { send(TrayAction::Quit); }});
  item->set_menu(std::move(menu));
  item->set_double_action([this] { send(TrayAction::DoubleClick); });
  item_ = std::move(item);
  return true;
}

bool TrayItem::installed() const {
  std::lock_guard lock(mutex_);
  return item_ != nullptr;
}

void TrayItem::set_titles(const std::string& first, const std::string& quit) {
  std::lock_guard lock(mutex_);
  if (!item_) return;
  item_->set_entry_title(kFirstIndex, first);
  item_->set_entry_title(kQuitIndex, quit);
}

void TrayItem::remove() {
  std::unique_ptr<platform::StatusItem> item;
  {
    std::lock_guard sink_lock(sink_mutex_);
    sink_ = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    item = std::move(item_);
  }
  // Outside the lock: removal waits for a click being handed on, which
  // takes the lock itself.
  if (item) item->remove();
}

void TrayItem::send(TrayAction action) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_->push(action);
}

Tray install_tray() {
  Tray tray;
  tray.item = std::make_shared<TrayItem>();
  std::weak_ptr<TrayItem> weak = tray.item;
  tray.handle = std::make_unique<TrayHandle>([weak](const std::string& first, const std::string& quit) {
    if (auto item = weak.lock()) item->set_titles(first, quit);
  });
  tray.item->install(*tray.handle);
  return tray;
}

}  // namespace pondrel::mac::tray
