#pragma once
// The status bar and its items, shaped after the calls the tray needs: an
// item of variable length with a button (tool tip, image or title), a menu
// of titled entries and separators, each entry with an identifier that
// names what it does in every language, a double-click action, and its
// removal.
// Entry actions and the double-click action may run on a thread of the
// platform's choosing; they must only hand the click on.
//
// A caller may rely on: after remove() no action runs any more (one
// already running is waited for); removing twice is harmless; the item is
// removed when the object goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pondrel::platform {

struct StatusMenuEntry {
  std::string title;             // empty for a separator
  std::string identifier;        // the menu item's identifier; empty for a separator
  std::function<void()> action;  // none for a separator
  bool separator() const { return !action; }
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void set_tool_tip(const std::string& text) = 0;
  // False when the image can't be made from the bytes (the caller then
  // titles the button instead).
  virtual bool set_image_png(std::span<const std::uint8_t> png, int width_points, int height_points) = 0;
  virtual void set_title(const std::string& text) = 0;
  virtual void set_menu(std::vector<StatusMenuEntry> entries) = 0;
  virtual void set_entry_title(std::size_t index, const std::string& title) = 0;
  // False when the item can't take a double-click action.
  virtual bool set_double_action(std::function<void()> action) = 0;
  virtual void remove() = 0;
};

// A new item in the system status bar; null when there is no status bar.
std::unique_ptr<StatusItem> new_status_item();

}  // namespace pondrel::platform
