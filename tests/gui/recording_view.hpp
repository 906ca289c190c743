#pragma once
// A main window that only remembers: every property holds what was last
// written, and window calls are counted, so tests read back what the logic
// showed.
#include <array>
#include <string>
#include <vector>

#include "gui/main_window_view.hpp"

namespace pondrel::gui::testing {

class RecordingView final : public MainWindowView {
 public:
  void set_text(MainText p, std::string v) override { ++writes; texts[idx(p)] = std::move(v); }
  std::string text(MainText p) const override { return texts[idx(p)]; }
  void set_string(MainString p, std::string v) override { ++writes; strings[idx(p)] = std::move(v); }
  std::string string(MainString p) const override { return strings[idx(p)]; }
  void set_flag(MainFlag p, bool v) override { ++writes; flags[idx(p)] = v; }
  bool flag(MainFlag p) const override { return flags[idx(p)]; }
  void set_length(MainLength p, double v) override { ++writes; lengths[idx(p)] = v; }
  double length(MainLength p) const override { return lengths[idx(p)]; }
  void set_machines(std::vector<ScreenTileRow> rows) override { ++writes; machines = std::move(rows); }
  void set_recent_connections(std::vector<RecentConnectionEntry> rows) override { ++writes; recent = std::move(rows); }
  void set_input_device_rows(std::vector<InputDeviceEntry> rows) override { ++writes; devices = std::move(rows); }
  std::vector<InputDeviceEntry> input_device_rows() const override { return devices; }
  void set_language_options(std::vector<std::string> names) override { languages = std::move(names); }
  void set_language_index(int i) override { language = i; }
  int language_index() const override { return language; }
  void show_window() override { ++shown; }
  void hide_window() override { ++hidden; }

  std::array<std::string, kMainTextCount> texts{};
  std::array<std::string, kMainStringCount> strings{};
  std::array<bool, kMainFlagCount> flags{};
  std::array<double, kMainLengthCount> lengths{};
  std::vector<ScreenTileRow> machines;
  std::vector<RecentConnectionEntry> recent;
  std::vector<InputDeviceEntry> devices;
  std::vector<std::string> languages;
  int language = 0;
  int shown = 0;
  int hidden = 0;
  // Every property or model write, for checks that nothing was rewritten.
  int writes = 0;

 private:
  template <class E>
  static std::size_t idx(E e) {
    return static_cast<std::size_t>(e);
  }
};

}  // namespace pondrel::gui::testing
