// Desks in a row that do not all link to each other: the pointer driven from
// the first desk of the row goes across each edge to the last desk and back.
// Every desk it leaves, however many desks away from the first, learns that
// the focus moved on, as a neighbour does: it hides its cursor, lets go of
// what it held for the first desk and shows the first desk's focus, and no
// key stays held anywhere. Shapes: a chain, a star whose centre sits in the
// middle of the row, and three linked desks with a fourth behind one.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

struct FocusShape {
  const char* name;
  std::size_t desks;
  std::vector<std::pair<std::size_t, std::size_t>> links;  // who dials whom
  std::vector<std::size_t> row;                            // left to right; the first drives
};

const FocusShape kShapes[] = {
    // A | B | C: A and C link only to B.
    {"Chain", 3, {{0, 1}, {2, 1}}, {0, 1, 2}},
    // B | A | C: A links to both; B reaches C only through A.
    {"Star", 3, {{0, 1}, {0, 2}}, {1, 0, 2}},
    // A | B | C | D: A, B and C all linked; D only to B.
    {"MeshWithAFourthBehindOne", 4, {{0, 1}, {0, 2}, {1, 2}, {3, 1}}, {0, 1, 2, 3}},
};

void PrintTo(const FocusShape& shape, std::ostream* os) { *os << shape.name; }

class FarDesks : public ::testing::TestWithParam<FocusShape> {};

TEST_P(FarDesks, EveryDeskThePointerLeavesLearnsWhereTheFocusWent) {
  const FocusShape& shape = GetParam();
  std::vector<std::unique_ptr<Desk>> desks;
  for (std::size_t i = 0; i < shape.desks; ++i) {
    desks.push_back(std::make_unique<Desk>());
    ASSERT_NO_FATAL_FAILURE(desks.back()->start());
  }
  for (const auto& [from, to] : shape.links) desks[from]->dial(*desks[to]);
  // Each desk knows every other one, the far ones through the desks between
  // (relayed, which takes a few times longer on a busy machine).
  for (const auto& d : desks)
    for (const auto& other : desks) {
      if (d == other) continue;
      ASSERT_TRUE(d->sees_online(other->device_id, 2 * kDeadline)) << d->layout_text() << d->log();
    }
  std::vector<Desk*> row;
  for (std::size_t i : shape.row) row.push_back(desks[i].get());
  Desk& driver = *row.front();
  std::vector<DeskAt> places;
  for (std::size_t k = 1; k < row.size(); ++k) places.emplace_back(row[k], static_cast<std::int32_t>(1920 * k));
  ASSERT_NO_FATAL_FAILURE(arrange(driver, places));

  // Across each edge to the last desk; each crossing shows as the next
  // desk's first posted move.
  driver.m.sim({"move", "1001", "500"});
  driver.m.sim({"move", "5000", "500"});
  for (std::size_t k = 1; k < row.size(); ++k) {
    if (k > 1) driver.m.sim({"move-by", "3000", "0"});
    ASSERT_TRUE(wait_until([&] { return !posted(row[k]->m, 5).empty(); }))
        << "desk " << k << " of the row\n" << driver.layout_text() << driver.log();
    ASSERT_TRUE(driver.focus_is(row[k]->device_id, driver.device_id)) << driver.log();
  }
  // A key typed there is posted there.
  Desk& last = *row.back();
  driver.m.sim({"key", "down", "0"});
  driver.m.sim({"key", "up", "0"});
  ASSERT_TRUE(wait_until([&] { return posted(last.m, 11) == std::vector<std::string>{"0"}; }))
      << last.m.sim({"posted"}).stdout_text << last.log();

  // And back, edge by edge, to the driving desk, whose cursor shows again.
  for (std::size_t k = row.size() - 1; k-- > 1;) {
    driver.m.sim({"move-by", "-3000", "0"});
    ASSERT_TRUE(driver.focus_is(row[k]->device_id, driver.device_id)) << driver.log();
  }
  driver.m.sim({"move-by", "-3000", "0"});
  ASSERT_TRUE(wait_until([&] { return !cursor_hidden(driver.m); })) << driver.log();
  EXPECT_TRUE(driver.focus_is(driver.device_id, driver.device_id));

  for (std::size_t k = 1; k < row.size(); ++k) {
    Desk& d = *row[k];
    SCOPED_TRACE("desk " + std::to_string(k) + " of the row");
    EXPECT_TRUE(d.focus_is(driver.device_id, driver.device_id)) << d.log();
    EXPECT_TRUE(d.p.wait_for_stderr("[input:focus] remote focus device=" + driver.device_id + " source=" +
                                    driver.device_id))
        << d.log();
    EXPECT_TRUE(d.p.wait_for_stderr("[input:reset] release injected input state reason=input_focus")) << d.log();
    EXPECT_TRUE(wait_until([&] { return cursor_hidden(d.m); })) << d.m.sim({"cursor"}).stdout_text;
    EXPECT_EQ(posted(d.m, 10), posted(d.m, 11)) << d.m.sim({"posted"}).stdout_text;
  }
  EXPECT_TRUE(posted(driver.m, 10).empty());

  for (const auto& d : desks) EXPECT_TRUE(d->stop());
}

INSTANTIATE_TEST_SUITE_P(Shapes, FarDesks, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<FocusShape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pondrel::e2e
