// Copies made one after another on different desks of three (or two) real
// cores, and whether every desk ends on the newest copy:
// - image-after-image N: desk X copies an image and every desk shows it;
//   3 to 5 s later desk Y copies another image (another size), in N trials
//   without and N with a text copied on Y between, each on fresh desks.
//   Shapes: a star of three (A dialled B and C) and two machines. Counted:
//   trials where every desk shows Y's image within --limit seconds.
// - mixed N: N rounds of ordinary use in a star and in a chain of three (A
//   dialled B, B dialled C): a desk picked at random copies a short text, a
//   1 MiB text, an image or a folder, 3 to 5 s after the copy before.
//   Counted: rounds where the desks end on different content (or not on
//   the copy) within --limit seconds.
// What a desk shows is what an application there pastes: the file URL's
// name, the PNG (a promise is fetched), or the text.
// The cores are PONDREL_E2E_CORE (the built one by default), so two builds
// are compared by running this twice. With DESK_COPIES_LOGS=DIR, the cores'
// logs of every trial or round that failed are kept there.
//
// Run: desk_copies_bench [image-after-image N] [mixed N] [--limit S] [--seed S] [star] [chain] [two]
// (no mode: image-after-image 4 and mixed 30; no shape: those of the mode)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/image_codec.hpp"
#include "clipboard/image_fixtures.hpp"
#include "common/fnv.hpp"
#include "e2e/cores.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace cb = pondrel::clipboard;
using Bytes = std::vector<std::uint8_t>;

struct Settings {
  std::chrono::seconds limit{20};
  std::mt19937 random;
};

struct Desks {
  std::deque<e2e::Core> cores;
  bool ready = false;
  Desks(const std::string& shape, int count) {
    for (int i = 0; i < count; ++i) {
      auto& c = cores.emplace_back("desk-" + std::string(1, static_cast<char>('a' + i)), "desk-copies",
                                   "desk-copies-password");
      c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    }
    std::vector<e2e::Core*> all;
    for (auto& c : cores) all.push_back(&c);
    e2e::start_all(all);
    if (shape == "chain")
      ready = e2e::pair(cores[0], {&cores[1]}) && e2e::pair(cores[1], {&cores[2]});
    else
      ready = e2e::pair(cores[0], std::vector<e2e::Core*>(all.begin() + 1, all.end()));
  }
  ~Desks() {
    std::vector<e2e::Core*> all;
    for (auto& c : cores) all.push_back(&c);
    e2e::stop_all(all);
  }
  void keep_logs(const std::string& what) {
    const char* dir = std::getenv("DESK_COPIES_LOGS");
    if (dir == nullptr) return;
    for (std::size_t k = 0; k < cores.size(); ++k)
      std::ofstream(fs::path(dir) / (what + "-" + std::string(1, static_cast<char>('a' + k)) + ".log"))
          << cores[k].log();
  }
};

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}


std::string image_name(const Bytes& png) { return "image:" + std::to_string(fnv1a_64(png)); }

bool copy_image(e2e::Machine& m, const Bytes& png, const std::string& name) {
  const auto file = m.root / (name + ".png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  return m.run(e2e::sim_program(), {"copy-image", file.string()}, {}, 60s).status.code == 0;
}

// What an application on the desk pastes: "files:<name of the first>",
// "image:<hash of the PNG>", the text's first line, or "nothing".
std::string holding(e2e::Machine& m) {
  auto url = m.sim({"paste", "--type", "public.file-url"});
  if (url.status.code == 0) {
    const auto slash = url.stdout_text.rfind('/');
    return "files:" + url.stdout_text.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  const auto out = m.root / "pasted.png";
  fs::remove(out);
  if (m.run(e2e::sim_program(), {"paste", "--type", "public.png", "--out", out.string()}, {}, 60s).status.code == 0)
    return image_name(read_bytes(out));
  auto text = m.sim({"paste"});
  if (text.status.code != 0) return "nothing";
  return text.stdout_text.substr(0, text.stdout_text.find('\n'));
}

// Every desk shows `what` within the limit; else what they showed last.
std::optional<std::vector<std::string>> all_show(Desks& d, const std::string& what, std::chrono::seconds limit) {
  const auto deadline = steady::now() + limit;
  std::vector<std::string> held;
  for (;;) {
    held.clear();
    for (auto& c : d.cores) held.push_back(holding(c.m));
    if (std::ranges::all_of(held, [&](const auto& h) { return h == what; })) return std::nullopt;
    if (steady::now() >= deadline) return held;
    std::this_thread::sleep_for(200ms);
  }
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " | ") + s.substr(0, 40);
  return out;
}

void pause_between(Settings& set) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(3000, 5000)(set.random)));
}

// Each trial on fresh desks: a trial that failed leaves desks that would
// fail the next one's first copy too.
void image_after_image(const std::string& shape, int trials, Settings& set) {
  const int n = shape == "two" ? 2 : 3;
  int shade = 0;
  for (const bool text_between : {false, true}) {
    int reached = 0, ran = 0;
    for (int t = 1; t <= trials; ++t) {
      Desks d(shape, n);
      if (!d.ready) {
        std::printf("image-after-image %s: the cores did not link\n", shape.c_str());
        continue;
      }
      const int x = std::uniform_int_distribution<int>(0, n - 1)(set.random);
      const int y = (x + std::uniform_int_distribution<int>(1, n - 1)(set.random)) % n;
      shade = (shade + 37) % 256;
      const auto first = cb::testing::shaded_png(10 + static_cast<std::uint32_t>(t), 8, static_cast<std::uint8_t>(shade));
      const auto second = cb::testing::shaded_png(30 + static_cast<std::uint32_t>(t), 12, static_cast<std::uint8_t>(255 - shade));
      const std::string tag = std::string(text_between ? "text-" : "") + std::to_string(t);
      if (!copy_image(d.cores[static_cast<std::size_t>(x)].m, first, "first-" + tag)) continue;
      if (auto held = all_show(d, image_name(first), set.limit)) {
        std::printf("%s trial %s: the first image did not reach every desk: %s\n", shape.c_str(), tag.c_str(),
                    joined(*held).c_str());
        continue;
      }
      pause_between(set);
      auto& copier = d.cores[static_cast<std::size_t>(y)].m;
      if (text_between) {
        const std::string words = "words between " + tag;
        copier.copy_text(words);
        all_show(d, words, set.limit);
      }
      if (!copy_image(copier, second, "second-" + tag)) continue;
      ++ran;
      const auto held = all_show(d, image_name(second), set.limit);
      reached += held ? 0 : 1;
      std::printf("%s trial %s (desk %d then %d%s): %s%s\n", shape.c_str(), tag.c_str(), x, y,
                  text_between ? ", a text between" : "", held ? "NOT REACHED: " : "reached every desk",
                  held ? joined(*held).c_str() : "");
      if (held) d.keep_logs("image-" + shape + "-" + tag);
      std::fflush(stdout);
    }
    std::printf("image-after-image %s%s: %d of %d reached every desk\n", shape.c_str(),
                text_between ? " (a text between)" : "", reached, ran);
    std::fflush(stdout);
  }
}

std::string large_text(const std::string& first_line) {
  std::string text = first_line + "\n";
  while (text.size() < (1u << 20)) text += "a line of the large text, again and again\n";
  return text;
}

void mixed(const std::string& shape, int rounds, Settings& set) {
  Desks d(shape, 3);
  if (!d.ready) {
    std::printf("mixed %s: the cores did not link\n", shape.c_str());
    return;
  }
  const char* kinds[] = {"text", "large text", "image", "folder"};
  int same = 0, different = 0;
  for (int r = 1; r <= rounds; ++r) {
    const int desk = std::uniform_int_distribution<int>(0, 2)(set.random);
    const int kind = std::uniform_int_distribution<int>(0, 3)(set.random);
    auto& m = d.cores[static_cast<std::size_t>(desk)].m;
    const std::string tag = "round-" + std::to_string(r);
    std::string expected;
    bool copied = false;
    switch (kind) {
      case 0:
        expected = "short text of " + tag;
        copied = m.copy_text(expected);
        break;
      case 1:
        expected = "large text of " + tag;
        copied = m.copy_text(large_text(expected));
        break;
      case 2: {
        const auto png = cb::testing::shaded_png(8 + static_cast<std::uint32_t>(r % 23), 6 + static_cast<std::uint32_t>(r % 7),
                                   static_cast<std::uint8_t>(r * 29));
        expected = image_name(png);
        copied = copy_image(m, png, tag);
        break;
      }
      default: {
        const auto folder = m.root / ("folder-" + tag);
        fs::create_directories(folder);
        std::ofstream(folder / "notes.txt") << tag;
        expected = "files:folder-" + tag;
        copied = m.sim({"copy-files", folder.string()}).status.code == 0;
        break;
      }
    }
    if (!copied) {
      std::printf("%s %s: the copy on desk %d failed\n", shape.c_str(), tag.c_str(), desk);
      continue;
    }
    const auto held = all_show(d, expected, set.limit);
    if (held) ++different;
    else ++same;
    std::printf("%s %s (%s on desk %d): %s%s\n", shape.c_str(), tag.c_str(), kinds[kind], desk,
                held ? "DIFFERENT: " : "every desk on the copy", held ? joined(*held).c_str() : "");
    if (held) d.keep_logs("mixed-" + shape + "-" + tag);
    std::fflush(stdout);
    pause_between(set);
  }
  std::printf("mixed %s: every desk on the copy in %d rounds, desks different in %d, of %d\n", shape.c_str(), same,
              different, rounds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> image_trials, mixed_rounds;
  std::vector<std::string> shapes;
  unsigned seed = std::random_device{}();
  Settings set;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "image-after-image" && i + 1 < argc) image_trials = std::atoi(argv[++i]);
    else if (arg == "mixed" && i + 1 < argc) mixed_rounds = std::atoi(argv[++i]);
    else if (arg == "--limit" && i + 1 < argc) set.limit = std::chrono::seconds(std::atoi(argv[++i]));
    else if (arg == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "star" || arg == "chain" || arg == "two") shapes.push_back(arg);
    else {
      std::fprintf(stderr,
                   "usage: desk_copies_bench [image-after-image N] [mixed N] [--limit S] [--seed S] [star] [chain] "
                   "[two]\n");
      return 2;
    }
  }
  if (!image_trials && !mixed_rounds) image_trials = 4, mixed_rounds = 30;
  set.random.seed(seed);
  std::printf("core: %s, seed %u\n", e2e::core_program().c_str(), seed);
  const auto chosen = [&](std::vector<std::string> of_mode) {
    if (shapes.empty()) return of_mode;
    std::erase_if(of_mode, [&](const auto& s) { return std::ranges::find(shapes, s) == shapes.end(); });
    return of_mode;
  };
  if (image_trials)
    for (const auto& shape : chosen({"star", "two"})) image_after_image(shape, *image_trials, set);
  if (mixed_rounds)
    for (const auto& shape : chosen({"star", "chain"})) mixed(shape, *mixed_rounds, set);
  return 0;
}
