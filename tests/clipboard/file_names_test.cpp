#include <gtest/gtest.h>

#include "clipboard/file_names.hpp"

namespace pondrel::clipboard {
namespace {

struct NameCase {
  std::string_view in;
  std::string_view out;
};

TEST(FileNames, SanitizeFileName) {
  const NameCase cases[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"   ", "clipboard-file"},
      {"", "clipboard-file"},
      {" keep me ", " keep me "},
      {"a\"b*c/d<e>f\\g|h", "a_b_c_d_e_f_g_h"},
      {"tab\there\x7f", "tab_here_"},
      {"c1\xc2\x85x", "c1_x"},              // U+0085, a C1 control
      {"\xe3\x80\x80", "clipboard-file"},   // only an ideographic space
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"..", "clipboard-file"},             // would name the parent folder
      {".", "clipboard-file"},
      {"...", "..."},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(FileNames, SanitizePathComponent) {
  const NameCase cases[] = {
      {"  report..  ", "report"},
      {"...", "clipboard-file"},
      {"..", "clipboard-file"},
      {"a\tb", "a\tb"},
      {std::string_view("nul\0byte", 8), "nul_byte"},
      {"x/y:z", "x_y_z"},
      {" \xc2\xa0", "clipboard-file"},
      {"v1.2", "v1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_path_component(c.in), c.out) << c.in;
}

TEST(FileNames, ExtensionOrData) {
  const NameCase cases[] = {
      {"Archive.TAR.GZ", "gz"}, {".bashrc", "data"}, {"README", "data"},  {"trailing.", "data"},
      {"dir.d/file", "data"},   {"a/b/Photo.JPG", "jpg"}, {"..", "data"}, {"x.\xff", "data"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_or_data(c.in), c.out) << c.in;
}

TEST(FileNames, TypeTablesDiffer) {
  struct Case {
    std::string_view name, offer, promise;
  };
  const Case cases[] = {
      {".pdf", "com.adobe.pdf", "public.data"},
      {"notes.TXT", "public.plain-text", "public.text"},
      {"config.toml", "public.data", "public.text"},
      {"Tool.app", "public.data", "com.apple.application-bundle"},
      {"pic.HEIF", "public.data", "public.heic"},
      {"pic.heic", "public.heic", "public.heic"},
      {"photo.jpeg", "public.jpeg", "public.jpeg"},
      {"slides.pptx", "org.openxmlformats.presentationml.presentation",
       "org.openxmlformats.presentationml.presentation"},
      {"noext", "public.data", "public.data"},
      {"movie.m4v", "public.mpeg-4", "public.mpeg-4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offer_content_type(c.name), c.offer) << c.name;
    EXPECT_EQ(promise_file_type(c.name), c.promise) << c.name;
  }
}

TEST(FileNames, PathComponentsAreNonEmptyAndSafe) {
  auto pieces = split_path("/a//b:c/../d/");
  std::vector<std::string> got;
  while (auto p = next_path_component(pieces)) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b_c", "clipboard-file", "d"}));
  EXPECT_EQ(next_path_component(pieces), std::nullopt);
}

TEST(FileNames, NonblankLinesAreTrimmed) {
  auto lines = split_lines("  /Users/me/a.txt \r\n\n \t \n/Users/me/b c.png");
  std::vector<std::string> got;
  while (auto l = next_nonblank_line(lines)) got.push_back(*l);
  EXPECT_EQ(got, (std::vector<std::string>{"/Users/me/a.txt", "/Users/me/b c.png"}));
  auto empty = split_lines("");
  EXPECT_EQ(next_nonblank_line(empty), std::nullopt);
}

}  // namespace
}  // namespace pondrel::clipboard
