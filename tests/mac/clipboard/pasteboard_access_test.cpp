#include "mac/clipboard/pasteboard_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "clipboard/content_hash.hpp"
#include "clipboard/image_codec.hpp"
#include "mac/clipboard/image_write.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::clipboard {
namespace {

namespace fs = std::filesystem;
using platform::PasteboardItem;

class PasteboardAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = desk_ / "files";
    fs::create_directories(files_);
    // No Finder here unless a test puts a stand-in for it under the tool root.
    ::setenv("PONDREL_TOOL_ROOT", (desk_ / "tools").c_str(), 1);
  }
  void write_items(std::vector<PasteboardItem> items) {
    ASSERT_TRUE(platform::general_pasteboard()->clear_and_write(std::move(items)));
  }
  fs::path make_file(const std::string& name) {
    auto p = files_ / name;
    std::ofstream(p) << "x";
    return p;
  }
  void make_unavailable() {
    fs::create_directories(desk_ / "pasteboard");
    std::ofstream(desk_ / "pasteboard" / "unavailable").put('\n');
  }
  testing::SimDesk desk_;  // puts the tool root back when it goes
  fs::path files_;
};

PasteboardItem item(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  PasteboardItem it;
  for (auto [type, data] : entries) it.set_string(type, data);
  return it;
}

TEST_F(PasteboardAccessTest, WithoutAGeneralPasteboard) {
  make_unavailable();
  EXPECT_EQ(pasteboard_change_count(), std::nullopt);
  const std::string_view types[] = {"public.png"};
  auto has = pasteboard_has_any_type(types);
  ASSERT_FALSE(has);
  EXPECT_EQ(has.error().text, "NSPasteboard generalPasteboard returned null");
  EXPECT_FALSE(pasteboard_data_for_type("public.png"));
  EXPECT_FALSE(open_pasteboard_backend());
}

TEST_F(PasteboardAccessTest, TypesAndData) {
  EXPECT_EQ(pasteboard_change_count(), 0u);
  write_items({item({{"public.tiff", "tiff"}, {"public.png", ""}})});
  EXPECT_EQ(pasteboard_change_count(), 1u);
  const std::string_view gif_or_tiff[] = {"com.compuserve.gif", "public.tiff"};
  const std::string_view gif[] = {"com.compuserve.gif"};
  EXPECT_EQ(pasteboard_has_any_type(gif_or_tiff), true);
  EXPECT_EQ(pasteboard_has_any_type(gif), false);
  const std::string_view bad_name[] = {"\xff"};
  auto bad = pasteboard_has_any_type(bad_name);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "failed to create NSPasteboard type string");

  auto tiff = pasteboard_data_for_type("public.tiff");
  ASSERT_TRUE(tiff && *tiff);
  EXPECT_EQ(std::string((*tiff)->begin(), (*tiff)->end()), "tiff");
  auto empty = pasteboard_data_for_type("public.png");  // present but empty counts as absent
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST_F(PasteboardAccessTest, TextComesFromTheFirstItemThatHasOne) {
  auto backend = open_pasteboard_backend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(read_pasteboard_text(*backend), std::nullopt);
  write_items({item({{"public.png", "img"}}), item({{"public.utf8-plain-text", "second"}}),
               item({{"public.utf8-plain-text", "third"}})});
  EXPECT_EQ(read_pasteboard_text(*backend), "second");
  // Bytes that are not UTF-8 give no string.
  write_items({item({{"public.utf8-plain-text", "\xc3"}}), item({{"public.utf8-plain-text", "ok"}})});
  EXPECT_EQ(read_pasteboard_text(*backend), "ok");

  ASSERT_TRUE(backend_write_text(*backend, "written \xe2\x9c\x93"));
  EXPECT_EQ(read_pasteboard_text(*backend), "written \xe2\x9c\x93");
  EXPECT_EQ(pasteboard_change_count(), 3u);
}

TEST_F(PasteboardAccessTest, FilePathsFromUrlsSortedUniqueAndExisting) {
  auto b = make_file("b.txt"), a = make_file("a b.txt");
  fs::create_directories(files_ / "dir");
  auto gone = make_file("gone.txt");
  auto url = [](const fs::path& p) { return platform::file_url_for_path(p.string()); };
  write_items({item({{"public.file-url", url(b)}}), item({{"public.file-url", url(a)}}),
               item({{"public.file-url", url(b)}}), item({{"public.file-url", url(gone)}}),
               item({{"public.file-url", url(files_ / "dir") + "/"}}),
               item({{"public.url", "https://example.invalid/"}})});
  fs::remove(gone);
  auto paths = pasteboard_file_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->paths, (std::vector<fs::path>{a, b, files_ / "dir"}));
  EXPECT_FALSE(paths->cut);

  fs::remove(a);
  fs::remove(b);
  fs::remove(files_ / "dir");
  EXPECT_EQ(pasteboard_file_paths(), std::nullopt);
}

TEST_F(PasteboardAccessTest, FilePathsFromTheOlderFileList) {
  auto a = make_file("a&b.txt");
  std::string plist = "<plist version=\"1.0\"><array><string>" + files_.string() +
                      "/a&amp;b.txt</string><string>/nonexistent/x</string></array></plist>";
  write_items({item({{"NSFilenamesPboardType", plist}})});
  auto paths = pasteboard_file_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->paths, (std::vector<fs::path>{a}));
}

TEST_F(PasteboardAccessTest, FilePathsFromTheFinderScript) {
  auto a = make_file("a.txt"), b = make_file("b.txt");
  // A stand-in for osascript that records its arguments and answers with
  // blank-padded lines.
  fs::create_directories(desk_ / "tools/usr/bin");
  auto tool = desk_ / "tools/usr/bin/osascript";
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (desk_ / "args").string() << "\"\n"
                      << "printf '  " << b.string() << "\\n\\n" << a.string() << "  \\n'\n";
  ::chmod(tool.c_str(), 0755);
  auto paths = pasteboard_file_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->paths, (std::vector<fs::path>{a, b}));

  std::ifstream args(desk_ / "args");
  std::vector<std::string> got;
  for (std::string line; std::getline(args, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 24u);
  EXPECT_EQ(got[0], "-e");
  EXPECT_EQ(got[1], "try");
  EXPECT_EQ(got[11], "set output to \"\"");
  EXPECT_EQ(got[23], "return output");

  std::ofstream(tool) << "#!/bin/sh\necho 'execution error: not allowed' >&2\nexit 1\n";
  auto failed = run_osascript(std::vector<std::string_view>{"return 1"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "execution error: not allowed");
  EXPECT_EQ(pasteboard_file_paths(), std::nullopt);
}

TEST_F(PasteboardAccessTest, RgbaImageGoesOnAsPngAndTiff) {
  pondrel::clipboard::RemoteEcho echo;
  BackendSlot slot;
  LastLook look;
  const std::vector<std::uint8_t> px{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
  write_rgba_image(echo, slot, look, 2, 2, px);
  EXPECT_TRUE(echo.remote_applied);
  EXPECT_EQ(echo.last_remote_hash, pondrel::clipboard::content_hash_image_pixels(2, 2, px));

  auto items = platform::general_pasteboard()->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].types(),
            (std::vector<std::string>{"public.png", "Apple PNG pasteboard type", "PNG", "public.tiff", "TIFF",
                                      "NeXT TIFF v4.0 pasteboard type"}));
  auto png = pondrel::clipboard::decode_image_bytes(pondrel::clipboard::ImageFileFormat::Png, *(*items)[0].data_for_type("PNG"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixels, px);
  auto tiff = pondrel::clipboard::decode_image_bytes(pondrel::clipboard::ImageFileFormat::Tiff, *(*items)[0].data_for_type("public.tiff"));
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->width, 2u);
}

TEST_F(PasteboardAccessTest, ShortPixelDataIsRefusedByBothWriters) {
  pondrel::clipboard::RemoteEcho echo;
  BackendSlot slot;
  LastLook look;
  const std::vector<std::uint8_t> fifteen(15, 7);
  auto native = write_rgba_image_native(look, {}, 2, 2, fifteen);
  ASSERT_FALSE(native);
  EXPECT_EQ(native.error().text, "invalid RGBA image payload: expected 16 bytes, got 15");
  write_rgba_image(echo, slot, look, 2, 2, fifteen);
  // The fallback was tried (it opened the backend) and wrote nothing.
  EXPECT_TRUE(slot.backend.has_value());
  EXPECT_EQ(pasteboard_change_count(), 0u);
  EXPECT_TRUE(echo.remote_applied);
}

// The native write clears the pasteboard and then fails to write its data
// (a folder stands where its PNG would go): the count moved by that clear
// is this process's own, so the fallback writer puts the image on, instead
// of taking the empty pasteboard for a copy of the user's and losing it.
TEST_F(PasteboardAccessTest, AnImageWhoseNativeWriteFailsAfterItsClearGoesOnThroughTheFallback) {
  pondrel::clipboard::RemoteEcho echo;
  BackendSlot slot;
  LastLook look;
  write_items({item({{"public.utf8-plain-text", "before"}})});
  const auto before = platform::general_pasteboard()->change_count();
  look.looked(look.now(), static_cast<std::uint32_t>(before));
  fs::create_directories(desk_ / "pasteboard" / (std::to_string(before + 1) + "-0-0.bin"));
  const std::vector<std::uint8_t> px{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
  const auto written = write_rgba_image(echo, slot, look, 2, 2, px);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->remembered, 2u) << "remembered before each of the two writes";
  const auto tiff = pasteboard_data_for_type("public.tiff");
  ASSERT_TRUE(tiff && *tiff) << "the pasteboard was left empty";
  auto decoded = pondrel::clipboard::decode_image_bytes(pondrel::clipboard::ImageFileFormat::Tiff, **tiff);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, px);
  EXPECT_EQ(platform::general_pasteboard()->change_count(), before + 2);
  EXPECT_EQ(look.written(), static_cast<std::uint32_t>(before + 2));
}

TEST_F(PasteboardAccessTest, BackendOpensOnceThePasteboardAppears) {
  BackendSlot slot;
  make_unavailable();
  EXPECT_FALSE(ensure_backend(slot, true));
  EXPECT_FALSE(slot.backend);
  fs::remove(desk_ / "pasteboard" / "unavailable");
  auto locked = ensure_backend(slot, false);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->lock.owns_lock());
  ASSERT_TRUE(backend_write_text(locked->backend, "hi"));
  EXPECT_EQ(read_pasteboard_text(locked->backend), "hi");
}

}  // namespace
}  // namespace pondrel::mac::clipboard
