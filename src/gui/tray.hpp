#pragma once
// The GUI's side of the tray item: the actions its clicks queue for the
// status thread, and where the item's titles go. The item itself (the
// status-bar item and its menu) is the tray module's; this is the handle the
// logic holds.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace pondrel::gui {

enum class TrayAction { DoubleClick = 0, Show = 1, Quit = 2 };

class TrayHandle {
 public:
  // The item's two titles: the show/minimise entry, then quit.
  using TitleSink = std::function<void(const std::string& first, const std::string& quit)>;

  TrayHandle() = default;
  explicit TrayHandle(TitleSink titles) : titles_(std::move(titles)), has_queue_(true) {}

  // A click, from the main thread.
  void push(TrayAction action);
  // Every pending action, in arrival order; none without an action queue.
  std::vector<TrayAction> drain();
  void set_titles(const std::string& first, const std::string& quit) const;

 private:
  TitleSink titles_;
  bool has_queue_ = false;
  std::mutex mutex_;
  std::deque<TrayAction> queue_;
};

// Retitles the tray's items for the language: "Show Window" while the main
// window is hidden, "Minimize to tray" while shown, and "Quit".
void set_tray_item_title(const TrayHandle& tray, config::UiLanguage language, bool hidden);

}  // namespace pondrel::gui
