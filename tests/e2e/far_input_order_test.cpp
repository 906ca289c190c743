// A far machine that two ways reach posts the user's input in the order it
// was made. Four desks in a square, A-B, B-C, C-H, H-A, screens in a grid
// (B right of A, H below A, C below B): A reaches C through B and through H,
// and C takes whichever copy of each event comes first. The user at A
// drives C's screen and clicks, double-clicks, scrolls and types, each
// press and its release made a millisecond or two apart; C posts every one
// of them once, in the order A's user made them, so no button or key is
// left down and no click becomes a drag. The same holds where C lies one
// way off, is linked to A, or lies behind a machine of a linked three.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/hub_star.hpp"

namespace pondrel::e2e {
namespace {

// The button, key and wheel events a desk posted, in the order it posted
// them: "left down" for a left press, "key up 12", "wheel" and so on.
std::vector<std::string> posted_input(Machine& m) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(m.sim({"posted"}).stdout_text)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.value("kind", "") != "event") continue;
    const auto type = j.value("type", 0u);
    const auto& fields = j.contains("fields") ? j["fields"] : nlohmann::json::object();
    switch (type) {
      case 1: out.push_back("left down"); break;
      case 2: out.push_back("left up"); break;
      case 3: out.push_back("right down"); break;
      case 4: out.push_back("right up"); break;
      case 10: out.push_back(fmt::format("key down {}", fields.value("9", 0))); break;
      case 11: out.push_back(fmt::format("key up {}", fields.value("9", 0))); break;
      case 22: out.push_back(fmt::format("wheel {}", fields.value("11", 0))); break;
      default: break;
    }
  }
  return out;
}

std::string lines(const std::vector<std::string>& v, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < v.size(); ++i) s += v[i] + "\n";
  return s;
}

using H = HubStar;

struct Shape {
  const char* name;
  std::vector<std::pair<Desk H::*, Desk H::*>> links;
  int rounds;
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// What each round makes, and what C is to post for it.
const std::vector<std::string> kRound = {"left down", "left up",    "right down", "right up",   "left down",
                                         "left up",   "left down",  "left up",    "wheel 21",   "key down 0",
                                         "key up 0",  "key down 1", "key up 1",   "key down 2", "key up 2"};

class FarInputOrder : public ::testing::TestWithParam<Shape> {};

TEST_P(FarInputOrder, AMachineTwoWaysReachPostsEachClickAndKeyInTheOrderMade) {
  const Shape& shape = GetParam();
  HubStar d;
  std::vector<std::pair<Desk*, Desk*>> linked;
  for (const auto& [from, to] : shape.links) linked.emplace_back(&(d.*from), &(d.*to));
  ASSERT_NO_FATAL_FAILURE(d.start(linked));
  ASSERT_NO_FATAL_FAILURE(arrange(d.a, {{&d.b, 1920, 0}, {&d.c, 1920, 1080}, {&d.h, 0, 1080}}));
  const auto diagnose = [&] { return d.a.log() + d.c.log(); };

  // A > B > C: the pointer stands on C's screen.
  ASSERT_TRUE(d.cross_right(d.a, d.b)) << diagnose();
  const std::size_t moves_before = posted(d.c.m, 5).size();
  d.a.m.sim({"move-by", "0", "3000"});
  ASSERT_TRUE(wait_until([&] { return posted(d.c.m, 5).size() > moves_before; })) << diagnose();
  ASSERT_TRUE(d.a.focus_is(d.c.device_id, d.a.device_id)) << diagnose();

  for (int r = 0; r < shape.rounds; ++r) {
    SCOPED_TRACE(fmt::format("round {}", r));
    const std::size_t before = posted_input(d.c.m).size();
    d.a.m.sim({"click", "left"});
    d.a.m.sim({"click", "right"});
    d.a.m.sim({"click", "left", "2"});
    d.a.m.sim({"scroll", "3", "0"});
    for (const char* code : {"0", "1", "2"}) {
      d.a.m.sim({"key", "down", code});
      d.a.m.sim({"key", "up", code});
    }
    ASSERT_TRUE(wait_until([&] { return posted_input(d.c.m).size() >= before + kRound.size(); }))
        << lines(posted_input(d.c.m), before) << diagnose();
    ASSERT_EQ(lines(posted_input(d.c.m), before), lines(kRound, 0)) << diagnose();
  }
}

// The square is where the second way shows: thirty rounds, where a few
// went wrong. The other shapes keep what they had: C one way off (a
// chain), linked to A (a mesh), and behind B where A, B and H are linked
// to each other.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FarInputOrder,
    ::testing::Values(
        Shape{"Square", {{&H::a, &H::b}, {&H::b, &H::c}, {&H::c, &H::h}, {&H::h, &H::a}}, 30},
        Shape{"Chain", {{&H::a, &H::b}, {&H::b, &H::c}, {&H::c, &H::h}}, 10},
        Shape{"Mesh", {{&H::a, &H::b}, {&H::b, &H::c}, {&H::c, &H::h}, {&H::h, &H::a}, {&H::a, &H::c}, {&H::b, &H::h}}, 10},
        Shape{"LinkedThreeWithCBehindB", {{&H::a, &H::b}, {&H::b, &H::h}, {&H::h, &H::a}, {&H::b, &H::c}}, 10}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pondrel::e2e
