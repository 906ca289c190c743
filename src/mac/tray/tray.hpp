#pragma once
// The GUI's status-bar item: an icon with the tool tip "Pondrel" and a
// menu of two entries (show or minimise, then quit), plus a double click.
// The entries' identifiers, their roles (tray_roles.hpp), stay the same in
// every language, so a script can click them by what they do.
// Clicks only queue a TrayAction on the handle given at install; the
// status thread takes them from there.
//
// A caller may rely on: before the first retitle the entries read "Show
// Window" and "Quit Pondrel"; after remove() no click reaches the handle;
// removing twice is harmless; retitling a removed item does nothing.
#include <memory>
#include <mutex>
#include <string>

#include "mac/tray/tray_handle.hpp"
#include "mac/tray/tray_roles.hpp"
#include "platform/status_item.hpp"

namespace pondrel::mac::tray {

class TrayItem {
 public:
  TrayItem() = default;
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;
  ~TrayItem() { remove(); }

  // Puts the item into the status bar; false when there is no status bar
  // (nothing is tracked then). The handle must outlive the item's install.
  bool install(TrayHandle& sink);
  bool installed() const;
  void set_titles(const std::string& first, const std::string& quit);
  void remove();

 private:
  void send(TrayAction action);

  mutable std::mutex mutex_;  // the item
  std::unique_ptr<platform::StatusItem> item_;
  // Its own lock: a click is handed on while the platform holds the item's
  // lock, so taking mutex_ there would invert the order of a retitle.
  std::mutex sink_mutex_;
  TrayHandle* sink_ = nullptr;
};

// A handle whose retitles go to the item; the item is installed with it.
struct Tray {
  std::shared_ptr<TrayItem> item;
  std::unique_ptr<TrayHandle> handle;
};
Tray install_tray();

}  // namespace pondrel::mac::tray
