// Copies made one after another on different desks, between real cores in
// the shapes people make (two machines; three in a star, where the two
// leaves reach each other through the hub): each copy reaches every desk,
// also when it looks like the one before (an image after another desk's
// image comes as the same list of formats; a text that a peer sent earlier,
// copied again after the desk's own copy went out), and what a desk merely
// received does not go back out.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clipboard/image_codec.hpp"
#include "clipboard/image_fixtures.hpp"
#include "e2e/cores.hpp"

namespace pondrel::e2e {
namespace {
// Its own names: the end-to-end tests are built as one unit.
namespace copies {

namespace cb = pondrel::clipboard;
using Bytes = std::vector<std::uint8_t>;

// Pasting waits for the image's owner, which a busy machine makes slow.
constexpr auto kReach = 45s;

// The desks: the first dialled every other one.
struct Desks {
  std::deque<Core> cores;
  explicit Desks(int count) {
    std::vector<Core*> all;
    for (int i = 0; i < count; ++i) {
      auto& c = cores.emplace_back();
      c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
      all.push_back(&c);
    }
    start_all(all);
    EXPECT_TRUE(share(all, "Copies Share", "secret"));
    EXPECT_TRUE(pair(cores[0], std::vector<Core*>(all.begin() + 1, all.end()))) << cores[0].log();
  }
  ~Desks() {
    std::vector<Core*> all;
    for (auto& c : cores) all.push_back(&c);
    EXPECT_TRUE(stop_all(all)) << "a core did not end cleanly at SIGINT";
  }
  std::string logs() {
    std::string out;
    for (auto& c : cores) out += "\n--- " + c.device_id + "\n" + c.log();
    return out;
  }
};

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}


// The user copies an image file of that PNG, as an application copying an
// image does.
void copy_image(Core& c, const Bytes& png, const std::string& name) {
  const auto file = c.m.root / name;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  const auto run = c.m.run(sim_program(), {"copy-image", file.string()}, {}, 60s);
  ASSERT_EQ(run.status.code, 0) << run.stderr_text;
}

// What an application on the desk reads as PNG (a promise is fetched).
Bytes pasted_png(Core& c) {
  const auto out = c.m.root / "pasted.png";
  fs::remove(out);
  const auto run = c.m.run(sim_program(), {"paste", "--type", "public.png", "--out", out.string()}, {}, 60s);
  return run.status.code == 0 ? read_bytes(out) : Bytes{};
}

bool all_hold_image(Desks& d, const Bytes& png) {
  return wait_until(
      [&] {
        for (auto& c : d.cores)
          if (pasted_png(c) != png) return false;
        return true;
      },
      kReach);
}

bool all_hold_text(Desks& d, const std::string& text) {
  return wait_until(
      [&] {
        for (auto& c : d.cores)
          if (c.m.sim({"paste"}).stdout_text != text) return false;
        return true;
      },
      kReach);
}

constexpr std::string_view kImageOffers = "[clip:image] local image offer published";

// Desk X copies an image and every desk shows it; then desk Y copies
// another (another size), with or without a text copied on Y between: it
// reaches every desk, in every shape. Each desk offers its own copies, and
// what it received it does not offer back.
TEST(ClipboardCopies, AnImageCopiedAfterAnotherDesksImageReachesEveryDesk) {
  struct Trial {
    int x, y;
    bool text_between;
  };
  struct Shape {
    const char* name;
    int cores;
    std::vector<Trial> trials;
  };
  const Shape shapes[] = {
      {"two machines", 2, {{0, 1, false}, {1, 0, true}, {0, 1, true}}},
      {"a star: hub and two leaves", 3, {{1, 2, false}, {2, 1, true}, {1, 0, false}, {0, 2, true}}},
  };
  std::uint8_t shade = 10;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Desks d(shape.cores);
    for (const auto& t : shape.trials) {
      SCOPED_TRACE("desk " + std::to_string(t.x) + " then desk " + std::to_string(t.y) +
                   (t.text_between ? ", a text between" : ""));
      shade = static_cast<std::uint8_t>(shade + 40);
      Core& x = d.cores[static_cast<std::size_t>(t.x)];
      Core& y = d.cores[static_cast<std::size_t>(t.y)];
      std::vector<std::size_t> offers;
      for (auto& c : d.cores) offers.push_back(c.count(kImageOffers));
      const auto first = cb::testing::shaded_png(12 + shade % 7, 9, shade);
      copy_image(x, first, "first.png");
      ASSERT_TRUE(all_hold_image(d, first)) << d.logs();
      if (t.text_between) {
        const std::string words = "words between " + std::to_string(shade);
        ASSERT_TRUE(y.m.copy_text(words));
        ASSERT_TRUE(all_hold_text(d, words)) << d.logs();
      }
      const auto second = cb::testing::shaded_png(20 + shade % 5, 14, static_cast<std::uint8_t>(shade + 7));
      copy_image(y, second, "second.png");
      ASSERT_TRUE(all_hold_image(d, second)) << d.logs();
      for (std::size_t i = 0; i < d.cores.size(); ++i) {
        const std::size_t own = (static_cast<int>(i) == t.x) + (static_cast<int>(i) == t.y);
        EXPECT_EQ(d.cores[i].count(kImageOffers), offers[i] + own) << "desk " << i << d.logs();
      }
    }
  }
}

// What a desk received is the peer's: the user who copies that very image
// again (from what the paste gave) offers nothing. Once the desk's own copy
// has gone out, though, the other desks hold that, and what a peer sent
// earlier is new to them: copied again, a text and an image go out and
// reach every desk.
TEST(ClipboardCopies, WhatADeskReceivedGoesOutAgainOnlyAfterItsOwnCopyWentOut) {
  Desks d(3);
  Core& a = d.cores[1];
  Core& b = d.cores[2];

  const auto image = cb::testing::shaded_png(17, 11, 99);
  copy_image(a, image, "image.png");
  ASSERT_TRUE(all_hold_image(d, image)) << d.logs();
  const auto offers = b.count(kImageOffers);
  const auto pasted = pasted_png(b);
  copy_image(b, pasted, "the-same-image.png");
  // B's next copy goes out after its poll looked at the image.
  ASSERT_TRUE(b.m.copy_text("words of B's own"));
  ASSERT_TRUE(all_hold_text(d, "words of B's own")) << d.logs();
  EXPECT_EQ(b.count(kImageOffers), offers) << "B offered the image it received" << d.logs();

  copy_image(b, pasted, "the-image-again.png");
  EXPECT_TRUE(all_hold_image(d, image)) << d.logs();

  ASSERT_TRUE(a.m.copy_text("words of A's"));
  ASSERT_TRUE(all_hold_text(d, "words of A's")) << d.logs();
  ASSERT_TRUE(b.m.copy_text("more words of B's own"));
  ASSERT_TRUE(all_hold_text(d, "more words of B's own")) << d.logs();
  ASSERT_TRUE(b.m.copy_text("words of A's"));
  EXPECT_TRUE(all_hold_text(d, "words of A's")) << d.logs();
}

}  // namespace copies
}  // namespace
}  // namespace pondrel::e2e
