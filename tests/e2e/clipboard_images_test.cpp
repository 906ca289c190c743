// Clipboard images between real cores: an image copied on one desk is
// promised on the other's pasteboard and fetched when an application there
// reads it, in the format it asks for; what cannot be had fails at once and
// leaves the pasteboard alone; a stopped peer ends the paste within the
// read time-outs; a newer copy replaces the promise; nothing travels back.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "clipboard/image_codec.hpp"
#include "clipboard/image_fixtures.hpp"
#include "clipboard/photo_image.hpp"
#include "clipboard_engine/poll.hpp"
#include "e2e/cores.hpp"

namespace pondrel::e2e {
namespace {

namespace cb = pondrel::clipboard;
namespace fx = pondrel::clipboard::testing;
using Bytes = std::vector<std::uint8_t>;

struct ImagePeers {
  Core a, b;
  explicit ImagePeers(const Env& b_env = {}) {
    for (Core* c : {&a, &b}) c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    for (const auto& [k, v] : b_env) b.m.env[k] = v;
    start_all({&a, &b});
    EXPECT_TRUE(share({&a, &b}, "Image Share", "secret"));
    EXPECT_TRUE(pair(a, {&b})) << a.log();
  }
  ~ImagePeers() { EXPECT_TRUE(stop_all({&a, &b})) << "a core did not end cleanly at SIGINT"; }
  // A copies the image file; true once B holds the promise of it.
  bool copy_on_a(const fs::path& file);
  bool copy_small_png_on_a();
};

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

nlohmann::json pasteboard(Machine& m) {
  auto j = nlohmann::json::parse(m.sim({"pasteboard"}).stdout_text, nullptr, false);
  return j.is_discarded() ? nlohmann::json::object() : j;
}

// The change count and the type names, which reading a promise leaves alone
// (a type once provided is listed among those with data, first).
std::pair<std::int64_t, std::set<std::string>> shape(const nlohmann::json& board) {
  std::set<std::string> types;
  for (const auto& item : board.value("items", nlohmann::json::array()))
    for (const auto& t : item["types"]) types.insert(t.value("type", std::string()));
  return {board.value("change_count", std::int64_t{-1}), types};
}

struct Pasted {
  RunResult run;
  Bytes bytes;
};

// An application on the machine reads one type into a file.
Pasted paste_type(Machine& m, const std::string& type, std::chrono::milliseconds limit = kDeadline) {
  const auto out = m.root / "pasted.bin";
  fs::remove(out);
  Pasted p{m.run(sim_program(), {"paste", "--type", type, "--out", out.string()}, {}, limit), {}};
  p.bytes = read_bytes(out);
  return p;
}

cb::RgbaImage decoded(cb::ImageFormat format, const Bytes& bytes) {
  auto image = cb::decode_image_data(format, bytes);
  if (!image || !*image) return {};
  return **image;
}

// A 16x12 pattern with a transparent corner, every pixel its own colour.
cb::RgbaImage small_image() {
  cb::RgbaImage img{16, 12, {}};
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(15 * x), static_cast<std::uint8_t>(20 * y),
                                           static_cast<std::uint8_t>(255 - 9 * (x + y)),
                                           static_cast<std::uint8_t>(x == 0 && y == 0 ? 64 : 255)});
  return img;
}

Bytes rgb_of(const cb::RgbaImage& img) {
  Bytes rgb;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    rgb.insert(rgb.end(), img.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               img.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  return rgb;
}

bool ImagePeers::copy_on_a(const fs::path& file) {
  const auto before = b.count("[clip:image] remote image promise set offer=");
  // Converting a photo-sized image takes seconds, many more on a busy
  // machine: the limit is there for a hang.
  const auto run = a.m.run(sim_program(), {"copy-image", file.string()}, {}, 60s);
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;
  return wait_until([&] { return b.count("[clip:image] remote image promise set offer=") > before; });
}

bool ImagePeers::copy_small_png_on_a() {
  const auto file = a.m.root / "image.png";
  const auto img = small_image();
  write_bytes(file, *cb::encode_png(img.width, img.height, img.pixels));
  return copy_on_a(file);
}

TEST(ClipboardImages, EveryFormatCopiedOnAIsPastedOnBAsPngAndTiff) {
  ImagePeers p;
  const auto img = small_image();
  Bytes indices;
  for (std::uint32_t i = 0; i < img.width * img.height; ++i) indices.push_back(static_cast<std::uint8_t>(i % 4));
  struct Fixture {
    const char* name;
    Bytes bytes;
    cb::ImageFileFormat format;
  };
  const Fixture fixtures[] = {
      {"image.png", *cb::encode_png(img.width, img.height, img.pixels), cb::ImageFileFormat::Png},
      {"image.jpg", fx::make_jpeg(img.width, img.height, rgb_of(img)), cb::ImageFileFormat::Jpeg},
      {"image.gif", fx::make_gif(img.width, img.height, indices), cb::ImageFileFormat::Gif},
      {"image.bmp", fx::make_bmp24(img.width, img.height, rgb_of(img)), cb::ImageFileFormat::Bmp},
      {"image.tiff", *cb::encode_tiff(img.width, img.height, img.pixels), cb::ImageFileFormat::Tiff},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    const auto file = p.a.m.root / f.name;
    write_bytes(file, f.bytes);
    auto source = cb::decode_image_bytes(f.format, f.bytes);
    ASSERT_TRUE(source);
    ASSERT_TRUE(p.copy_on_a(file)) << p.b.log();
    const auto board = pasteboard(p.b.m);
    for (const auto& [type, format] : {std::pair{"public.png", cb::kFormatPng}, {"public.tiff", cb::kFormatTiff}}) {
      bool promised = false;
      for (const auto& t : board["items"][0]["types"]) promised = promised || t["type"] == type;
      const auto pasted = paste_type(p.b.m, type);
      if (!promised) {
        // A cannot deliver it: the paste finds no data at once.
        EXPECT_EQ(pasted.run.status.code, 1) << type;
        EXPECT_EQ(pasted.run.stderr_text, std::string("pondrel-sim: no data for ") + type + " on the pasteboard\n");
        continue;
      }
      ASSERT_EQ(pasted.run.status.code, 0) << type << pasted.run.stderr_text << p.b.log();
      const auto got = decoded(format, pasted.bytes);
      EXPECT_EQ(got.width, source->width) << type;
      EXPECT_EQ(got.height, source->height) << type;
      EXPECT_TRUE(got.pixels == source->pixels) << type;
    }
    EXPECT_EQ(shape(pasteboard(p.b.m)), shape(board)) << "reading changes nothing on B's pasteboard";
  }
  // The PNG and TIFF copies are promised as both; every copy as TIFF.
  EXPECT_EQ(p.b.count("[clip:image] macOS provided delayed image offer="), 6u) << p.b.log();
  // Nothing B pasted was offered back.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(p.b.count("[clip:image] local image offer published"), 0u) << p.b.log();
  EXPECT_EQ(p.a.count("[clip:image] remote image promise set"), 0u) << p.a.log();
}

TEST(ClipboardImages, APhotoSizedImageArrivesWhole) {
  ImagePeers p;
  const cb::RgbaImage photo = fx::photo_like_image();
  const Bytes png = *cb::encode_png(photo.width, photo.height, photo.pixels);
  const auto file = p.a.m.root / "photo.png";
  write_bytes(file, png);
  ASSERT_TRUE(p.copy_on_a(file)) << p.b.log();
  const auto as_png = paste_type(p.b.m, "public.png", 60s);
  ASSERT_EQ(as_png.run.status.code, 0) << as_png.run.stderr_text << p.b.log();
  EXPECT_TRUE(as_png.bytes == png);
  const auto as_tiff = paste_type(p.b.m, "public.tiff", 60s);
  ASSERT_EQ(as_tiff.run.status.code, 0) << as_tiff.run.stderr_text << p.b.log();
  EXPECT_TRUE(decoded(cb::kFormatTiff, as_tiff.bytes).pixels == photo.pixels);
}

TEST(ClipboardImages, ANewTextOnAReplacesThePromiseOnB) {
  ImagePeers p;
  ASSERT_TRUE(p.copy_small_png_on_a()) << p.b.log();
  ASSERT_EQ(paste_type(p.b.m, "public.png").run.status.code, 0) << p.b.log();
  ASSERT_EQ(p.a.m.sim({"copy-text", "words after the image"}).status.code, 0);
  ASSERT_TRUE(wait_until([&] { return p.b.m.sim({"paste"}).stdout_text == "words after the image"; })) << p.b.log();
  const auto board = pasteboard(p.b.m);
  ASSERT_EQ(board["items"].size(), 1u);
  EXPECT_EQ(board["items"][0]["types"].size(), 1u) << board.dump();
  const auto gone = paste_type(p.b.m, "public.png");
  EXPECT_EQ(gone.run.status.code, 1);
}

// With A's core stopped, B has no way left to it: the paste fails at once
// with one line, without waiting for an answer (each attempt would wait the
// read time-out, ten seconds here) or asking four times.
TEST(ClipboardImages, APasteAfterThePeerStoppedFailsAndLeavesThePasteboard) {
  ImagePeers p(Env{{"PONDREL_TEST_IMAGE_READ_IDLE_MS", "10000"}});
  ASSERT_TRUE(p.copy_small_png_on_a()) << p.b.log();
  p.a.close_gui();
  ASSERT_TRUE(p.a.p.send_signal(SIGINT));
  const auto ended = p.a.p.wait_exit();
  ASSERT_TRUE(ended) << p.a.log();
  const auto board = pasteboard(p.b.m);
  const auto started = std::chrono::steady_clock::now();
  const auto pasted = paste_type(p.b.m, "public.png", 30s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(pasted.run.status.code, 1);
  EXPECT_EQ(pasted.run.stderr_text, "pondrel-sim: no data for public.png on the pasteboard\n");
  EXPECT_LT(took, 10s) << "the paste waited for an answer";
  EXPECT_EQ(shape(pasteboard(p.b.m)), shape(board));
  EXPECT_EQ(p.b.count("[clip:image] macOS failed delayed image request offer="), 1u) << p.b.log();
  EXPECT_EQ(p.b.count("[clip:image] macOS paste request sent offer="), 1u) << p.b.log();
  EXPECT_NE(p.b.count("clipboard source not reachable"), 0u) << p.b.log();
}

// A's pasteboard moves on while B still holds the promise of A's image: A
// copies a text the desks never share (one that starts with the screen
// marker), so no offer replaces the promise. B's paste of the image is
// refused by A, and ends at once instead of asking four times and waiting
// the read time-out each time.
TEST(ClipboardImages, AnImageItsSourceNoLongerHoldsFailsThePasteAtOnce) {
  ImagePeers p;
  ASSERT_TRUE(p.copy_small_png_on_a()) << p.b.log();
  ASSERT_TRUE(p.a.m.copy_text(std::string(clipboard_engine::kScreenMarker) + " not shared"));
  const auto board = pasteboard(p.b.m);
  const auto started = std::chrono::steady_clock::now();
  const auto pasted = paste_type(p.b.m, "public.png", 90s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ::testing::Test::RecordProperty("stale_image_paste_ms", static_cast<int>(took.count()));
  EXPECT_EQ(pasted.run.status.code, 1) << p.b.log();
  // The read time-out is fifteen seconds: a paste that waited for one fails this.
  EXPECT_LT(took, 10s) << p.b.log();
  EXPECT_EQ(p.a.count("[clip:image] refusing stale image offer="), 1u) << p.a.log();
  EXPECT_EQ(p.b.count("[clip:image] macOS paste request sent offer="), 1u) << p.b.log();
  EXPECT_NE(p.b.count("reason=refused by its offerer"), 0u) << p.b.log();
  EXPECT_EQ(shape(pasteboard(p.b.m)), shape(board));
}

// Stops the core at a moment it holds no lock on its desk's pasteboard (its
// poll takes one briefly three times a second), so that a copy on that desk
// can go on while the core is stopped.
bool stop_clear_of_pasteboard_lock(Core& c) {
  const auto lock_file = c.m.desk / "pasteboard" / "lock";
  for (int tries = 0; tries < 100; ++tries) {
    if (!c.p.stop()) return false;
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    const bool free = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    if (free) return true;
    c.p.send_signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// B's paste gives up before A answers (B waits a quarter second per piece
// here); the user copies a text on B; then A's answers arrive. They come too
// late for the paste and must not take the text's place on the pasteboard.
TEST(ClipboardImages, AnAnswerAfterThePasteGaveUpLeavesTheNewerTextOnThePasteboard) {
  ImagePeers p(Env{{"PONDREL_TEST_IMAGE_READ_IDLE_MS", "250"}});
  ASSERT_TRUE(p.copy_small_png_on_a()) << p.b.log();
  // Both go on, whatever happens here, before the peers end.
  struct Resume {
    Process& core;
    ~Resume() { core.send_signal(SIGCONT); }
  } resume_a{p.a.p}, resume_b{p.b.p};
  ASSERT_TRUE(p.a.p.stop());
  const auto pasted = paste_type(p.b.m, "public.png");
  EXPECT_EQ(pasted.run.status.code, 1) << p.b.log();
  ASSERT_EQ(p.b.count("[clip:image] macOS failed delayed image request offer="), 1u) << p.b.log();

  // A answers all four requests while B's core is held, and B's user copies
  // a text before B reads them.
  ASSERT_TRUE(stop_clear_of_pasteboard_lock(p.b));
  ASSERT_TRUE(p.a.p.send_signal(SIGCONT));
  ASSERT_TRUE(wait_until([&] { return p.a.count("[clip:image:lifecycle] send_end offer=") == 4; })) << p.a.log();
  ASSERT_EQ(p.b.m.sim({"copy-text", "newer words"}).status.code, 0);
  ASSERT_TRUE(p.b.p.send_signal(SIGCONT));

  // Each answer is either dropped or taken in.
  const auto handled = [&] {
    return p.b.count("[clip:image] dropping late image transfer kind=") +
           p.b.count("Clipboard image set via native platform clipboard");
  };
  ASSERT_TRUE(wait_until([&] { return handled() >= 4; })) << p.b.log();
  EXPECT_EQ(p.b.count("[clip:image] dropping late image transfer kind=ClipImageEncodedStart"), 4u) << p.b.log();
  EXPECT_EQ(p.b.count("reason=pasteboard_changed"), 4u) << p.b.log();
  EXPECT_EQ(p.b.m.sim({"paste"}).stdout_text, "newer words");
}

}  // namespace
}  // namespace pondrel::e2e
