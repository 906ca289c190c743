// State files that are there but can't be used (cut short, a folder, a link
// to nothing, unreadable to the user): told apart from missing ones, and
// never written over. They hold the password and the device id.
#include "config/state_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "config/app_config.hpp"
#include "config/fixtures.hpp"
#include "config/input_devices.hpp"
#include "config/layout_file.hpp"
#include "config/peer_credentials.hpp"
#include "support/log_capture.hpp"
#include "support/ordinary_user.hpp"

namespace pondrel::config {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using pondrel::testing::as_ordinary_user;
using pondrel::testing::give_to_ordinary_user;
using pondrel::testing::LogCapture;

template <class T>
Result<bool> found(Result<std::optional<T>> read) {
  if (!read) return unexpected(read.error());
  return read->has_value();
}

// One kind of state file: a good file of it, how it is read (true: a value,
// false: nothing there) and saved (none for the file the core only reads).
struct Kind {
  const char* file;
  const char* fixture;
  std::function<Result<bool>(const fs::path&)> read;
  std::function<Result<void>(const fs::path&)> save;
};

std::vector<Kind> kinds() {
  return {
      {"app_config.bin", "app_config.hex", [](const fs::path& p) { return found(read_app_config(p)); },
       [](const fs::path& p) -> Result<void> {
         AppConfig config;
         config.device_id = "dev-new";
         if (auto saved = save_app_config(p, config); !saved) return unexpected(saved.error());
         return {};
       }},
      {"screen_layout.bin", "screen_layout.hex", [](const fs::path& p) { return found(read_screen_layout(p)); },
       [](const fs::path& p) { return save_screen_layout(p, ScreenLayout{}); }},
      {"input_devices.bin", "input_devices.hex",
       [](const fs::path& p) { return found(read_unshared_input_devices(p)); },
       [](const fs::path& p) { return save_unshared_input_devices(p, {"kbd-new"}); }},
      {"peer_credentials.bin", "peer_credentials.hex",
       [](const fs::path& p) { return found(read_peer_credentials(p)); }, nullptr},
  };
}

// Something at path that is not a usable file of the kind.
struct Damage {
  const char* name;
  std::function<void(const fs::path& path, const std::vector<std::uint8_t>& good)> place;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"cut short", [](const fs::path& p, const auto& good) {
         write_bytes(p, std::vector<std::uint8_t>(good.begin(), good.begin() + 5));
       }},
      {"garbage", [](const fs::path& p, const auto&) { write_bytes(p, std::vector<std::uint8_t>(64, 0xff)); }},
      {"empty", [](const fs::path& p, const auto&) { write_bytes(p, {}); }},
      {"a folder", [](const fs::path& p, const auto&) { write_bytes(p / "inside", {7}); }},
      {"a link to nothing", [](const fs::path& p, const auto&) { fs::create_symlink(p.parent_path() / "gone", p); }},
      {"a pipe", [](const fs::path& p, const auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  return all;
}

// The files set aside beside path: "<name>.unreadable-<ms>".
std::vector<fs::path> set_aside(const fs::path& path) {
  const std::regex aside(std::regex_replace(path.filename().string(), std::regex("\\."), "\\.") +
                         "\\.unreadable-[0-9]+");
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    if (std::regex_match(e.path().filename().string(), aside)) out.push_back(e.path());
  return out;
}

// Whether what lies at `moved` is what the damage placed: the same bytes,
// the same folder with its file, the same link, the same pipe.
void expect_same_thing(const fs::path& moved, const Damage& d, const std::vector<std::uint8_t>& good) {
  TempDir twin;
  const fs::path expected = twin.path() / "twin";
  d.place(expected, good);
  const auto type = fs::symlink_status(moved).type();
  ASSERT_EQ(type, fs::symlink_status(expected).type()) << moved;
  if (type == fs::file_type::regular) {
    EXPECT_EQ(read_bytes(moved), read_bytes(expected));
  } else if (type == fs::file_type::directory) {
    EXPECT_TRUE(fs::exists(moved / "inside"));
  } else if (type == fs::file_type::symlink) {
    EXPECT_EQ(fs::read_symlink(moved), moved.parent_path() / "gone");
  }
}

TEST(StateFiles, ReadingTellsAMissingFileFromAnUnusableOne) {
  for (const auto& kind : kinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const fs::path path = dir.path() / kind.file;
    const auto good = fixture_bytes(kind.fixture);

    auto missing = kind.read(path);
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_FALSE(*missing);

    write_bytes(dir.path() / "real", good);
    fs::create_symlink(dir.path() / "real", path);
    auto linked = kind.read(path);
    ASSERT_TRUE(linked) << linked.error().text;
    EXPECT_TRUE(*linked);

    for (const auto& d : damages()) {
      SCOPED_TRACE(d.name);
      fs::remove_all(path);
      d.place(path, good);
      auto read = kind.read(path);
      EXPECT_FALSE(read) << "taken as " << (read && *read ? "a value" : "missing");
    }
  }
}

TEST(StateFiles, SavingMovesAnUnusableFileAsideWholeBeforeWriting) {
  for (const auto& kind : kinds()) {
    if (!kind.save) continue;
    SCOPED_TRACE(kind.file);
    const auto good = fixture_bytes(kind.fixture);
    for (const auto& d : damages()) {
      SCOPED_TRACE(d.name);
      TempDir dir;
      const fs::path path = dir.path() / kind.file;
      d.place(path, good);
      LogCapture log("warn");
      ASSERT_TRUE(kind.save(path));

      auto read = kind.read(path);
      ASSERT_TRUE(read && *read);
      EXPECT_EQ(mode_of(path), 0600u);
      auto moved = set_aside(path);
      ASSERT_EQ(moved.size(), 1u);
      expect_same_thing(moved[0], d, good);
      EXPECT_EQ(log.count("[config] unusable state file moved aside before saving path=" + path.string()), 1u)
          << log.text();
    }

    // A usable file is simply replaced.
    TempDir dir;
    const fs::path path = dir.path() / kind.file;
    write_bytes(path, good);
    LogCapture log("warn");
    ASSERT_TRUE(kind.save(path));
    EXPECT_TRUE(set_aside(path).empty());
    EXPECT_EQ(log.text(), "");
  }
}

TEST(StateFiles, ForAnOrdinaryUserAnUnreadableFileIsMovedAsideAndOneThatCantBeMovedStays) {
  for (const auto& kind : kinds()) {
    if (!kind.save) continue;
    SCOPED_TRACE(kind.file);
    TempDir dir;
    give_to_ordinary_user(dir.path());
    const auto good = fixture_bytes(kind.fixture);
    EXPECT_TRUE(as_ordinary_user([&] {
      // Mode 000: the user can't read it, but may move it in their folder.
      const fs::path unreadable_dir = dir.path() / "unreadable";
      const fs::path path = unreadable_dir / kind.file;
      write_bytes(path, good);
      fs::permissions(path, fs::perms::none);
      auto read = kind.read(path);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, ErrorKind::PermissionDenied) << read.error().text;
      ASSERT_TRUE(kind.save(path));
      auto moved = set_aside(path);
      ASSERT_EQ(moved.size(), 1u);
      EXPECT_EQ(mode_of(moved[0]), 0u);
      fs::permissions(moved[0], fs::perms::owner_read);
      EXPECT_EQ(read_bytes(moved[0]), good);

      // A read-only folder: the damaged file can't be moved, so it stays as
      // it is and no save goes over it.
      const fs::path locked_dir = dir.path() / "locked";
      const fs::path locked = locked_dir / kind.file;
      const std::vector<std::uint8_t> damaged(good.begin(), good.begin() + 5);
      write_bytes(locked, damaged);
      fs::permissions(locked_dir, fs::perms::owner_read | fs::perms::owner_exec);
      LogCapture log("warn");
      EXPECT_FALSE(set_aside_unusable_state_file(locked, Error{ErrorKind::InvalidData, "cut"}, 1700000000000));
      EXPECT_EQ(log.count("[config] unusable state file kept in place and not saved over; defaults in use path=" +
                          locked.string() + " reason=cut move_error="),
                1u)
          << log.text();
      auto saved = kind.save(locked);
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().text.find("not saving over unusable " + locked.string()), std::string::npos)
          << saved.error().text;
      EXPECT_EQ(read_bytes(locked), damaged);
      EXPECT_EQ(std::distance(fs::directory_iterator(locked_dir), fs::directory_iterator()), 1);
      fs::permissions(locked_dir, fs::perms::owner_all);
    }));
  }
}

}  // namespace
}  // namespace pondrel::config
