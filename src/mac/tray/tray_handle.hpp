#pragma once
// What the status-bar item hands on: the actions its clicks queue for
// whoever polls them, and where retitles of its entries go. It sits beside
// the item so that the item needs nothing above the platform layer; the
// GUI's logic holds the handle, drains its actions and retitles through it.
//
// A caller may rely on: actions are drained in arrival order; a handle made
// without a title sink (the default) keeps no actions and retitles nothing.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pondrel::mac::tray {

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

}  // namespace pondrel::mac::tray
