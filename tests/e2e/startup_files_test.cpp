// pondrel-core started on a machine whose state files are damaged, whose
// folders hold what killed writers left, or whose user has a careless umask.
// The files are the user's settings (password, device id) and layout.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "common/atomic_file.hpp"
#include "config/app_config.hpp"
#include "config/layout_file.hpp"
#include "e2e/core_files.hpp"
#include "e2e/harness.hpp"
#include "support/state_in_use.hpp"

namespace pondrel::e2e {
namespace {

using pondrel::testing::cut_short;
using pondrel::testing::layout_in_use;
using pondrel::testing::settings_in_use;

constexpr const char* kMovedAside = "[config] unusable state file moved aside; defaults in use path=";
constexpr const char* kKept = "[config] unusable state file kept in place and not saved over; defaults in use path=";

fs::path settings_of(const Machine& m) { return m.app_data() / "app_config.bin"; }
fs::path layout_of(const Machine& m) { return m.app_data() / "screen_layout.bin"; }

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void put(const fs::path& path, const std::vector<std::uint8_t>& bytes) { ASSERT_TRUE(write_file_atomic(path, bytes)); }

// The one thing set aside beside path ("<name>.unreadable-<ms>").
std::optional<fs::path> set_aside(const fs::path& path) {
  const std::regex aside(std::regex_replace(path.filename().string(), std::regex("\\."), "\\.") +
                         "\\.unreadable-[0-9]+");
  std::optional<fs::path> found;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    if (!std::regex_match(e.path().filename().string(), aside)) continue;
    EXPECT_FALSE(found) << "more than one: " << e.path();
    found = e.path();
  }
  return found;
}

std::string stored_device_id(const Machine& m) {
  auto c = config::load_app_config(settings_of(m));
  return c ? c->device_id : "";
}

// Runs the core until it has started, then stops it; its standard error.
std::string start_and_stop(Machine& m) {
  Process core = m.start_core();
  EXPECT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  EXPECT_TRUE(core.send_signal(SIGINT));
  auto exit = core.wait_exit();
  EXPECT_TRUE(exit && exit->exited && exit->code == 0) << core.stderr_text();
  return core.stderr_text();
}

TEST(CoreStateFiles, UnusableFilesAreMovedAsideWithOneWarningAndTheNewIdLasts) {
  struct Case {
    const char* name;
    std::function<void(const Machine&, const fs::path&, const std::vector<std::uint8_t>&)> damage;
    std::function<void(const fs::path& aside, const std::vector<std::uint8_t>&)> still_there;
  };
  const Case cases[] = {
      {"cut short",
       [](const Machine&, const fs::path& p, const auto& good) { put(p, cut_short(good)); },
       [](const fs::path& aside, const auto& good) {
         auto bytes = read_text(aside);
         EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cut_short(good));
       }},
      {"a folder in its place",
       [](const Machine&, const fs::path& p, const auto&) { write_text(p / "note", "kept"); },
       [](const fs::path& aside, const auto&) { EXPECT_EQ(read_text(aside / "note"), "kept"); }},
      {"a link to a volume not mounted",
       [](const Machine& m, const fs::path& p, const auto&) {
         fs::create_directories(p.parent_path());
         fs::create_symlink(m.root / "unmounted" / p.filename(), p);
       },
       [](const fs::path& aside, const auto&) { EXPECT_TRUE(fs::is_symlink(aside)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.damage(m, settings_of(m), settings_in_use());
    c.damage(m, layout_of(m), layout_in_use());

    std::string first = start_and_stop(m);
    for (const auto& [path, good] : {std::pair{settings_of(m), settings_in_use()}, {layout_of(m), layout_in_use()}}) {
      SCOPED_TRACE(path.filename().string());
      EXPECT_EQ(occurrences(first, kMovedAside + path.string() + " "), 1u) << first;
      auto aside = set_aside(path);
      ASSERT_TRUE(aside);
      c.still_there(*aside, good);
    }
    EXPECT_EQ(occurrences(first, "WARN "), 2u) << first;
    const std::string id = stored_device_id(m);
    EXPECT_EQ(id.size(), 36u);
    ASSERT_TRUE(config::load_screen_layout(layout_of(m)));

    // The next start finds usable files: no warning, the same machine.
    std::string second = start_and_stop(m);
    EXPECT_EQ(occurrences(second, "[config]"), 0u) << second;
    EXPECT_EQ(stored_device_id(m), id);
  }
}

TEST(CoreStateFiles, ForAnOrdinaryUserUnreadableFilesMoveAsideAndImmovableOnesStayUntouched) {
  {
    SCOPED_TRACE("mode 000");
    Machine m;
    put(settings_of(m), settings_in_use());
    m.run_as_ordinary_user();
    fs::permissions(settings_of(m), fs::perms::none);
    std::string log = start_and_stop(m);
    EXPECT_EQ(occurrences(log, kMovedAside + settings_of(m).string() + " "), 1u) << log;
    EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
    auto aside = set_aside(settings_of(m));
    ASSERT_TRUE(aside);
    EXPECT_EQ(fs::status(*aside).permissions(), fs::perms::none);
    fs::permissions(*aside, fs::perms::owner_read);
    const auto settings = settings_in_use();
    EXPECT_EQ(read_text(*aside), std::string(settings.begin(), settings.end()));
    EXPECT_EQ(stored_device_id(m).size(), 36u);
  }
  {
    SCOPED_TRACE("read-only folder");
    Machine m;
    put(settings_of(m), cut_short(settings_in_use()));
    put(layout_of(m), cut_short(layout_in_use()));
    fs::create_directories(m.app_data() / "ipc" / "commands");
    m.run_as_ordinary_user();
    fs::permissions(m.app_data(), fs::perms::owner_read | fs::perms::owner_exec);

    Process core = m.start_core();
    ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
    EXPECT_EQ(occurrences(core.stderr_text(), kKept), 2u) << core.stderr_text();
    // The user saves new settings in the GUI, once the core keeps its
    // status; the damaged file still stays.
    ASSERT_TRUE(wait_for_file(status_file(m))) << core.stderr_text();
    ASSERT_EQ(m.sim({"gui", "settings", "--share", "new", "--password-file", "-"}).status.code, 0);
    EXPECT_TRUE(core.wait_for_stderr("[core:ipc] failed to save app settings: not saving over unusable"))
        << core.stderr_text();
    auto bytes = read_text(settings_of(m));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cut_short(settings_in_use()));
    bytes = read_text(layout_of(m));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cut_short(layout_in_use()));
    fs::permissions(m.app_data(), fs::perms::owner_all);
  }
}

TEST(CoreTempFiles, WhatKilledWritersLeftGoesAtStartWhileLiveWritersKeepTheirs) {
  Machine m;
  // A pid that is free again: its process has ended and been reaped.
  Process ended = m.start("/bin/true", {});
  ASSERT_TRUE(ended.wait_exit());
  const std::string dead = std::to_string(ended.pid());
  // A process that started after the file of the same pid was made.
  Process later = m.start("/bin/sleep", {"60"});
  const std::string reused = std::to_string(later.pid());
  const std::string me = std::to_string(::getpid());
  const std::int64_t now = now_ms();
  const std::string earlier = std::to_string(now - 600'000);

  const fs::path ipc = m.app_data() / "ipc";
  const std::vector<fs::path> left_over = {
      m.app_data() / ("tmp-" + dead + "-" + earlier),  // old settings, password and all
      ipc / ("tmp-" + dead + "-" + earlier),
      ipc / "commands" / ("tmp-" + dead + "-" + earlier),
      ipc / "gui_commands" / (earlier + "-" + dead + ".tmp-" + dead + "-" + earlier),
      m.app_data() / ("tmp-" + reused + "-" + earlier),
  };
  // The GUI (this test) is writing a command just now.
  const std::vector<fs::path> in_progress = {
      ipc / "commands" / ("tmp-" + me + "-" + std::to_string(now)),
      m.app_data() / ("tmp-" + me + "-" + std::to_string(now)),
  };
  for (const auto& p : left_over) put(p, settings_in_use());
  for (const auto& p : in_progress) put(p, settings_in_use());

  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  for (const auto& p : left_over) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : in_progress) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_NE(core.stderr_text().find("[core] removed temporary files of interrupted writes count=5"),
            std::string::npos)
      << core.stderr_text();
}

TEST(CoreModes, UnderUmask000WhatTheCoreMakesIsTheUsersAlone) {
  Machine m;
  m.launcher = {"/bin/sh", "-c", "umask 000 && exec \"$@\"", "umask-000"};
  ASSERT_EQ(m.run_core({"--pondrel-install"}).status.code, 0);
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  const fs::path status = m.app_data() / "ipc" / "core_state.bin";
  ASSERT_TRUE(wait_for_file(status));

  const fs::path library = m.home / "Library";
  struct Made {
    fs::path path;
    unsigned mode;
  };
  const Made made[] = {
      {library, 0700},
      {library / "Application Support", 0700},
      {m.app_data(), 0700},
      {m.app_data() / "ipc", 0700},
      {m.app_data() / "clipboard-cache", 0700},
      {library / "Logs" / "Pondrel", 0700},
      {library / "LaunchAgents", 0700},
      {library / "LaunchAgents" / "com.pondrel.core.plist", 0600},
      {settings_of(m), 0600},
      {layout_of(m), 0600},
      {status, 0600},
      {m.core_socket(), 0600},
  };
  for (const auto& f : made) {
    struct stat st {};
    ASSERT_EQ(::lstat(f.path.c_str(), &st), 0) << f.path;
    EXPECT_EQ(st.st_mode & 07777, f.mode) << f.path;
  }
}

}  // namespace
}  // namespace pondrel::e2e
