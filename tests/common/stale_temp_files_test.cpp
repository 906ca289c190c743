// Temporary files left by writers that were killed mid-write: which names
// are ours, when a writer counts as gone, and which files a sweep removes.
#include "common/stale_temp_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

TEST(TempFileNames, OnlyTheNamesOfOurWritersParse) {
  struct Case {
    const char* name;
    std::optional<std::pair<long, std::int64_t>> parsed;
  };
  const Case cases[] = {
      {"tmp-4242-1700000000123", {{4242, 1700000000123}}},
      {"1700000000000-77.tmp-77-1700000000001", {{77, 1700000000001}}},  // the GUI's command files
      {"tmp-4242", std::nullopt},
      {"tmp-4242-", std::nullopt},
      {"tmp--4242-1", std::nullopt},
      {"tmp-0-1700000000123", std::nullopt},
      {"tmp-42x-1700000000123", std::nullopt},
      {"tmp-42-17000000001x", std::nullopt},
      {"tmp-99999999999999999999-1", std::nullopt},
      {".tmp-42-1", std::nullopt},
      {"x.cmd.tmp", std::nullopt},
      {"app_config.bin", std::nullopt},
      {"Tmp-42-1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_temp_file_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->pid, c.parsed->first) << c.name;
    EXPECT_EQ(parsed->unix_ms, c.parsed->second) << c.name;
  }
}

TEST(TempFileNames, TheWriterIsGoneWhenItsPidIsFreeOrNamesALaterProcess) {
  const TempFileName file{42, 1'700'000'000'000};
  struct Case {
    const char* name;
    ProcessSeen process;
    bool gone;
  };
  const Case cases[] = {
      {"pid free or ended", {false, std::nullopt}, true},
      {"running, start unknown", {true, std::nullopt}, false},
      {"running since before the file", {true, file.unix_ms - 60'000}, false},
      {"started within the slack after it", {true, file.unix_ms + kStartTimeSlackMs}, false},
      {"started after it: the pid was reused", {true, file.unix_ms + kStartTimeSlackMs + 1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_file_writer_gone(file, c.process), c.gone) << c.name;
}

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "old settings";
}

TEST(StaleTempFiles, OnlyPlainFilesOfThisUserWhoseWriterIsGoneAreRemoved) {
  testing::TempDir dir("pdl-tmp");
  const fs::path a = dir / "a";
  const fs::path b = dir / "b";
  const fs::path elsewhere = dir / "elsewhere";
  std::vector<fs::path> gone = {a / "tmp-11-1000", b / "tmp-11-2000", b / "9-11.tmp-11-3000"};
  std::vector<fs::path> kept = {a / "tmp-22-1000", a / "app_config.bin", a / "tmp-11-x", elsewhere / "tmp-11-1000"};
  for (const auto& p : gone) touch(p);
  for (const auto& p : kept) touch(p);
  // A folder and a link with a temporary file's name are not files of ours.
  fs::create_directories(a / "tmp-11-4000");
  kept.push_back(a / "tmp-11-4000");
  fs::create_symlink(elsewhere / "tmp-11-1000", b / "tmp-11-5000");
  kept.push_back(b / "tmp-11-5000");
  if (::geteuid() == 0) {
    // Another user's file in the folder stays theirs.
    touch(a / "tmp-11-6000");
    ASSERT_EQ(::chown((a / "tmp-11-6000").c_str(), 65534, 65534), 0);
    kept.push_back(a / "tmp-11-6000");
  }

  std::vector<long> asked;
  auto lookup = [&](long pid) {
    asked.push_back(pid);
    return pid == 22 ? ProcessSeen{true, 0} : ProcessSeen{};
  };
  // Missing and repeated folders are fine.
  EXPECT_EQ(remove_stale_temp_files({a, b, a, dir / "missing", fs::path()}, lookup), gone.size());
  for (const auto& p : gone) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 22), 1);
}

}  // namespace
}  // namespace pondrel
