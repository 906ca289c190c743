// The desk keeps its logs open and remembers the cursor file it wrote, so
// a move costs few system calls; whatever another process or a person does
// to those files in between must still be seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "platform/cursor.hpp"
#include "platform/event_tap.hpp"
#include "platform/sim/input_state.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> desk_file_lines(const testing::SimDesk& desk, const fs::path& name) {
  std::vector<std::string> out;
  std::istringstream in(desk.read(name));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void replace_desk_file(const testing::SimDesk& desk, const fs::path& name, const std::string& text) {
  ASSERT_TRUE(write_file_atomic(desk / name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                Durability::ReplaceOnly));
}

Event moved_to(double x) {
  Event e;
  e.type = event_type::kMouseMoved;
  e.x = x;
  e.y = 7;
  return e;
}

TEST(DeskFiles, TheNextLineGoesToTheLogThatStandsThereNow) {
  struct Case {
    const char* name;
    std::function<void(const testing::SimDesk&, const fs::path&)> disturb;
    std::size_t lines;             // in the log after the next post
    std::size_t moved_away_lines;  // where the old log went
  };
  const Case cases[] = {
      {"removed", [](const testing::SimDesk& d, const fs::path& f) { fs::remove(d / f); }, 1, 0},
      {"moved away", [](const testing::SimDesk& d, const fs::path& f) { fs::rename(d / f, d / "old.jsonl"); }, 1, 1},
      {"replaced", [](const testing::SimDesk& d, const fs::path& f) { replace_desk_file(d, f, "{\"kept\":1}\n"); },
       2, 0},
  };
  for (const auto& c : cases) {
    for (const fs::path file : {sim::kPostedFile, sim::kFeedFile}) {
      SCOPED_TRACE(std::string(c.name) + " " + file.string());
      testing::SimDesk desk;
      ASSERT_EQ(post_event(moved_to(1)), 0);
      c.disturb(desk, file);
      ASSERT_EQ(post_event(moved_to(2)), 0);
      auto lines = desk_file_lines(desk, file);
      ASSERT_EQ(lines.size(), c.lines);
      EXPECT_NE(lines.back().find("\"x\":2.0"), std::string::npos) << lines.back();
      EXPECT_EQ(desk_file_lines(desk, "old.jsonl").size(), c.moved_away_lines);
    }
  }
}

TEST(DeskFiles, EachDeskGetsItsOwnLinesAndCursor) {
  testing::SimDesk first;
  ASSERT_EQ(warp_mouse_cursor_position(11, 12), kCursorOk);
  {
    testing::SimDesk second;
    EXPECT_EQ(mouse_location().x, 960);  // a new desk starts in the middle of its display
    ASSERT_EQ(warp_mouse_cursor_position(21, 22), kCursorOk);
    EXPECT_EQ(desk_file_lines(second, sim::kPostedFile).size(), 1u);
  }
  EXPECT_EQ(mouse_location().x, 11);
  ASSERT_EQ(warp_mouse_cursor_position(13, 14), kCursorOk);
  EXPECT_EQ(desk_file_lines(first, sim::kPostedFile).size(), 2u);
  EXPECT_EQ(desk_file_lines(first, sim::kFeedFile).size(), 2u);
}

TEST(DeskFiles, ACursorFileChangedElsewhereIsReadAgain) {
  struct Case {
    const char* name;
    void (*change)(const testing::SimDesk&, const std::string&);
  };
  const Case cases[] = {
      {"replaced whole", [](const testing::SimDesk& d, const std::string& t) { replace_desk_file(d, "cursor.json", t); }},
      {"edited in place", [](const testing::SimDesk& d, const std::string& t) { d.write("cursor.json", t); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SimDesk desk;
    ASSERT_EQ(warp_mouse_cursor_position(10, 20), kCursorOk);
    c.change(desk, R"({"x": 300, "y": 400, "held_modifiers": [56]})");
    EXPECT_EQ(mouse_location().x, 300);
    EXPECT_EQ(mouse_location().y, 400);
    EXPECT_EQ(combined_session_flags(), 0x20000u);  // shift, as the file now says

    // Back to where this process last put it: the file must say so again.
    ASSERT_EQ(warp_mouse_cursor_position(10, 20), kCursorOk);
    auto j = nlohmann::json::parse(desk.read("cursor.json"));
    EXPECT_EQ(j["x"], 10);
    EXPECT_EQ(j["y"], 20);
    EXPECT_EQ(j["held_modifiers"], nlohmann::json::array({56}));
  }
}

}  // namespace
}  // namespace pondrel::platform
