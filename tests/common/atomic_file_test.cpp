// Folders and files of whole-file writes are private to the user with exact
// modes, whatever umask the process was started with.
#include "common/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/temp_dir.hpp"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(AtomicFile, FoldersAre0700AndFiles0600WhateverTheUmask) {
  for (mode_t mask : {000, 022, 0277, 0777}) {
    SCOPED_TRACE(mask);
    const testing::TempDir dir("pdl-atomic");
    const fs::path& root = dir.path();
    const mode_t old = ::umask(mask);
    const fs::path folder = root / "Library" / "Pondrel" / "ipc";
    auto made = create_private_dirs(folder);
    auto written = write_file_atomic(folder / "core_state.bin", std::vector<std::uint8_t>{1, 2, 3});
    ::umask(old);
    ASSERT_TRUE(made) << made.error().text;
    ASSERT_TRUE(written) << written.error().text;
    for (const auto& f : {root / "Library", root / "Library" / "Pondrel", folder}) EXPECT_EQ(mode_of(f), 0700u) << f;
    EXPECT_EQ(mode_of(folder / "core_state.bin"), 0600u);
    // An existing folder keeps the mode it has.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(create_private_dirs(folder));
    EXPECT_EQ(mode_of(folder), 0750u);
  }
}

}  // namespace
}  // namespace pondrel
