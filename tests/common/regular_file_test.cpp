// Reading a file another process may have planted: only regular files, only
// up to a bound, never waiting on a FIFO.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/regular_file.hpp"
#include "support/fifo_guard.hpp"
#include "support/temp_dir.hpp"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  testing::TempDir dir{"pondrel-regular"};
};

TEST_F(RegularFile, TakesRegularFilesWithinTheBoundAndRefusesEverythingElse) {
  constexpr std::size_t kBound = 16;
  write("small", "abc");
  write("full", std::string(kBound, 'x'));
  write("over", std::string(kBound + 1, 'x'));
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "small", dir / "link-to-small");
  fs::create_symlink("/dev/zero", dir / "link-to-zero");
  ASSERT_TRUE(::pondrel::testing::make_fifo(dir / "fifo"));

  struct Case {
    const char* name;
    Links links;
    std::optional<std::size_t> size;  // read whole, of this size
    ErrorKind kind;                   // otherwise this error
    const char* text;                 // ending the error's text
  };
  const Case cases[] = {
      {"small", Links::Refuse, 3, {}, ""},
      {"full", Links::Refuse, kBound, {}, ""},
      {"over", Links::Refuse, std::nullopt, ErrorKind::InvalidData, "over is larger than 16 bytes"},
      {"missing", Links::Follow, std::nullopt, ErrorKind::NotFound, "No such file or directory"},
      {"folder", Links::Follow, std::nullopt, ErrorKind::InvalidInput, "folder is a folder"},
      {"fifo", Links::Refuse, std::nullopt, ErrorKind::InvalidInput, "fifo is a FIFO"},
      {"fifo", Links::Follow, std::nullopt, ErrorKind::InvalidInput, "fifo is a FIFO"},
      {"link-to-small", Links::Refuse, std::nullopt, ErrorKind::InvalidInput, "link-to-small is a symbolic link"},
      {"link-to-small", Links::Follow, 3, {}, ""},
      {"link-to-zero", Links::Refuse, std::nullopt, ErrorKind::InvalidInput, "link-to-zero is a symbolic link"},
      {"link-to-zero", Links::Follow, std::nullopt, ErrorKind::InvalidInput, "link-to-zero is a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == Links::Refuse ? " (links refused)" : " (links followed)"));
    Result<std::vector<std::uint8_t>> got;
    EXPECT_TRUE(::pondrel::testing::returns_without_a_writer(
        dir / "fifo", [&] { got = read_regular_file(dir / c.name, kBound, c.links); }));
    if (c.size) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->size(), *c.size);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_TRUE(got.error().text.ends_with(c.text)) << got.error().text;
  }
}

}  // namespace
}  // namespace pondrel
