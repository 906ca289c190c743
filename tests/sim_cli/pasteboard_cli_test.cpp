// The pasteboard verbs play the applications on the desk: copying text,
// images and files as they leave them, and the user's paste that reads one
// type, promised or not.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "clipboard/image_codec.hpp"
#include "platform/pasteboard.hpp"
#include "sim_cli/cli.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::sim_cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct PasteboardVerbs : ::testing::Test {
  testing::SimDesk desk_;
};

int run_captured(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream capture;
  auto* old = std::cout.rdbuf(capture.rdbuf());
  int status = run_cli(args);
  std::cout.rdbuf(old);
  out = capture.str();
  return status;
}

TEST_F(PasteboardVerbs, CopyAndPasteText) {
  std::string out;
  EXPECT_EQ(run_captured({"paste"}, out), 1);
  const std::string text = "line one\nzwei \xc3\xbc\n";
  EXPECT_EQ(run_captured({"copy-text", text}, out), 0);
  EXPECT_EQ(run_captured({"paste"}, out), 0);
  EXPECT_EQ(out, text);
  EXPECT_EQ(run_captured({"pasteboard"}, out), 0);
  auto shown = nlohmann::json::parse(out);
  EXPECT_EQ(shown["change_count"], 1);
  EXPECT_EQ(shown["items"][0]["types"][0]["type"], "public.utf8-plain-text");
  EXPECT_EQ(shown["items"][0]["types"][0]["size"], text.size());
  EXPECT_EQ(run_captured({"copy-text"}, out), 2);

  // "-": standard input, whole, however many blocks it takes to read.
  std::string large;
  for (std::size_t i = 0; large.size() < (3 << 20) + 17; ++i) large += std::to_string(i) + "\n";
  std::istringstream in(large);
  auto* old = std::cin.rdbuf(in.rdbuf());
  const int status = run_captured({"copy-text", "-"}, out);
  std::cin.rdbuf(old);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_captured({"paste"}, out), 0);
  EXPECT_TRUE(out == large) << out.size() << " of " << large.size() << " bytes";
}

TEST_F(PasteboardVerbs, CopyImagesAsAnApplicationDoes) {
  namespace cb = pondrel::clipboard;
  const Bytes rgba{255, 0, 0, 255, 0, 255, 0, 128};
  auto png = cb::encode_png(2, 1, rgba);
  auto tiff = cb::encode_tiff(2, 1, rgba);
  ASSERT_TRUE(png && tiff);
  const auto png_file = desk_ / "red.png";
  const auto tiff_file = desk_ / "red.tiff";
  std::ofstream(png_file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  std::ofstream(tiff_file, std::ios::binary).write(reinterpret_cast<const char*>(tiff->data()), tiff->size());
  std::ofstream(desk_ / "notes.txt") << "not an image";

  std::string out;
  ASSERT_EQ(run_captured({"copy-image", png_file.string()}, out), 0);
  auto items = platform::general_pasteboard()->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].types(), (std::vector<std::string>{"public.png", "public.tiff"}));
  EXPECT_EQ(*(*items)[0].data_for_type("public.png"), *png);
  auto converted = cb::decode_image_data(cb::kFormatTiff, *(*items)[0].data_for_type("public.tiff"));
  ASSERT_TRUE(converted && *converted);
  EXPECT_EQ((*converted)->pixels, rgba);

  ASSERT_EQ(run_captured({"copy-image", tiff_file.string()}, out), 0);
  items = platform::general_pasteboard()->items();
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].types(), (std::vector<std::string>{"public.tiff"}));

  const auto count = platform::general_pasteboard()->change_count();
  EXPECT_EQ(run_captured({"copy-image", (desk_ / "notes.txt").string()}, out), 1);
  EXPECT_EQ(run_captured({"copy-image", (desk_ / "missing.png").string()}, out), 1);
  EXPECT_EQ(run_captured({"copy-image"}, out), 2);
  EXPECT_EQ(platform::general_pasteboard()->change_count(), count);
}

TEST_F(PasteboardVerbs, CopyAndCutFilesAsFileUrls) {
  fs::create_directories(desk_ / "folder");
  std::ofstream(desk_ / "a b.txt") << "a";
  for (std::string verb : {"copy-files", "cut-files"}) {
    std::string out;
    ASSERT_EQ(run_captured({verb, (desk_ / "a b.txt").string(), (desk_ / "folder/").string()}, out), 0) << verb;
    std::vector<std::string> paths;
    for (const auto& url : platform::general_pasteboard()->urls())
      if (auto p = platform::file_url_path(url)) paths.push_back(*p);
    EXPECT_EQ(paths, (std::vector<std::string>{(desk_ / "a b.txt").string(), (desk_ / "folder").string()})) << verb;
    EXPECT_EQ(run_captured({verb, (desk_ / "missing").string()}, out), 1) << verb;
    EXPECT_EQ(run_captured({verb}, out), 2) << verb;
  }
}

// Answers every type asked with bytes naming it; counts its calls.
struct NamingProvider final : platform::PasteboardDataProvider {
  std::atomic<int> calls{0};
  void provide_data(platform::Pasteboard&, platform::PasteboardItem& item, std::string_view type) override {
    ++calls;
    item.set_string(type, "provided " + std::string(type));
  }
};

// A promised type shows as promised without its provider running; the
// user's paste presses Command+V on the tap, then reads the one type.
TEST_F(PasteboardVerbs, PasteOfAPromisedTypeRunsItsProvider) {
  auto provider = std::make_shared<NamingProvider>();
  platform::PasteboardItem item;
  item.set_string("public.utf8-plain-text", "caption");
  ASSERT_TRUE(item.set_data_provider(provider, {"public.png"}));
  ASSERT_TRUE(platform::general_pasteboard()->clear_and_write({item}));

  std::string out;
  ASSERT_EQ(run_captured({"pasteboard"}, out), 0);
  EXPECT_EQ(nlohmann::json::parse(out)["items"][0]["types"][1]["promised"], true);
  EXPECT_EQ(provider->calls, 0);

  const auto out_file = desk_ / "pasted.bin";
  ASSERT_EQ(run_captured({"paste", "--type", "public.png", "--out", out_file.string()}, out), 0);
  std::ifstream in(out_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "provided public.png");
  EXPECT_EQ(provider->calls, 1);
  const std::string feed = desk_.read("events.jsonl");
  EXPECT_NE(feed.find("{\"9\":9}"), std::string::npos) << feed;  // key code field 9 holds V
  EXPECT_EQ(run_captured({"paste", "--type", "public.jpeg"}, out), 1);
  EXPECT_EQ(run_captured({"paste", "--type"}, out), 2);
}

}  // namespace
}  // namespace pondrel::sim_cli
