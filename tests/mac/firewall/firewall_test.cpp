#include "mac/firewall/firewall.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mac/firewall/firewall_texts.hpp"
#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::firewall {
namespace {

namespace fs = std::filesystem;
using config::UiLanguage;
using platform::ToolOutput;

const std::string kExe = "/Applications/Pondrel.app/Contents/MacOS/pondrel-core";

ToolOutput exited(int status, std::string out = "", std::string err = "") {
  ToolOutput o;
  o.exit_status = status;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

// A setup whose sleeps, executable and tool are the test's: the port shows
// after `port_after` sleeps, the core stops after `stop_after` sleeps.
struct FakeSystem {
  int sleeps = 0;
  std::optional<int> port_after = 0;
  std::optional<int> stop_after;
  Result<fs::path> executable = fs::path(kExe);
  Result<ToolOutput> add = exited(0);
  Result<ToolOutput> unblock = exited(0);
  std::vector<std::vector<std::string>> calls;

  FirewallSetup setup(UiLanguage language = UiLanguage::English) {
    FirewallSetup s;
    s.language = language;
    s.core_running = [this] { return !stop_after || sleeps < *stop_after; };
    s.listen_port = [this]() -> std::uint16_t { return port_after && sleeps >= *port_after ? 19877 : 0; };
    s.sleep = [this](std::chrono::milliseconds d) {
      EXPECT_EQ(d, std::chrono::milliseconds(100));
      ++sleeps;
    };
    s.executable = [this] { return executable; };
    s.run_tool = [this](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return argv.at(1) == "--add" ? add : unblock;
    };
    return s;
  }
};

TEST(FirewallTexts, EveryLanguageByteForByte) {
  struct Case {
    UiLanguage language;
    const char* success;
    const char* path_title;
    const char* path_detail;
    const char* tool_title;
    const char* tool_detail;
  };
  const Case cases[] = {
      {UiLanguage::English, "macOS firewall rules checked", "Cannot locate application path",
       "Cannot read the current application path, so {} firewall rules cannot be checked. ({})",
       "Automatic macOS firewall setup failed", "socketfilterfw failed. add={}, unblock={}"},
      {UiLanguage::SimplifiedChinese, "已自动检查 macOS 防火墙规则", "无法定位程序路径",
       "无法读取当前程序路径，不能检查 {} 防火墙规则。({})", "自动配置 macOS 防火墙失败",
       "socketfilterfw 执行失败。add={}, unblock={}"},
      {UiLanguage::Japanese, "macOSファイアウォール規則を確認しました", "アプリのパスを特定できません",
       "現在のアプリパスを読み取れないため、{} のファイアウォール規則を確認できません。({})",
       "macOSファイアウォールの自動設定に失敗しました", "socketfilterfw の実行に失敗しました。add={}, unblock={}"},
      {UiLanguage::TraditionalChinese, "已自動檢查 macOS 防火牆規則", "無法定位程式路徑",
       "無法讀取目前程式路徑，不能檢查 {} 防火牆規則。({})", "自動設定 macOS 防火牆失敗",
       "socketfilterfw 執行失敗。add={}, unblock={}"},
      // Written with escapes so a look-alike apostrophe or accent can't pass.
      {UiLanguage::French, "R\xC3\xA8gles de pare-feu macOS v\xC3\xA9rifi\xC3\xA9""es",
       "Impossible de trouver le chemin de l\xE2\x80\x99""application",
       "Impossible de lire le chemin de l\xE2\x80\x99""application ; les r\xC3\xA8gles de pare-feu {} ne "
       "peuvent pas \xC3\xAAtre v\xC3\xA9rifi\xC3\xA9""es. ({})",
       "\xC3\x89""chec de la configuration automatique du pare-feu macOS",
       "\xC3\x89""chec de socketfilterfw. add={}, unblock={}"},
      {UiLanguage::German, "macOS-Firewall-Regeln gepr\xC3\xBC""ft", "Programmpfad konnte nicht ermittelt werden",
       "Der aktuelle Programmpfad kann nicht gelesen werden; {}-Firewall-Regeln k\xC3\xB6nnen nicht gepr\xC3\xBC""ft "
       "werden. ({})",
       "Automatische macOS-Firewall-Konfiguration fehlgeschlagen", "socketfilterfw fehlgeschlagen. add={}, unblock={}"},
      // Values outside the six read as English.
      {static_cast<UiLanguage>(6), "macOS firewall rules checked", "Cannot locate application path",
       "Cannot read the current application path, so {} firewall rules cannot be checked. ({})",
       "Automatic macOS firewall setup failed", "socketfilterfw failed. add={}, unblock={}"},
  };
  for (const auto& c : cases) {
    const FirewallTexts& t = firewall_texts(c.language);
    SCOPED_TRACE(static_cast<int>(c.language));
    EXPECT_EQ(t.success, c.success);
    EXPECT_EQ(t.path_title, c.path_title);
    EXPECT_EQ(t.path_detail, c.path_detail);
    EXPECT_EQ(t.tool_title, c.tool_title);
    EXPECT_EQ(t.tool_detail, c.tool_detail);
  }
  // The Chinese details close with a full-width full stop before an ASCII
  // parenthesis or "add".
  EXPECT_NE(firewall_texts(UiLanguage::SimplifiedChinese).path_detail.find("\xE3\x80\x82({})"), std::string::npos);
  EXPECT_NE(firewall_texts(UiLanguage::TraditionalChinese).tool_detail.find("\xE3\x80\x82""add="), std::string::npos);
}

TEST(FirewallSetup, WaitsForTheListenPortAndEndsQuietlyWhenTheCoreStops) {
  struct Case {
    const char* name;
    std::optional<int> port_after;
    std::optional<int> stop_after;
    int sleeps;
    bool tools_run;
    const char* line;  // the one log line, or none
  };
  const Case cases[] = {
      {"listening at once", 0, std::nullopt, 0, true, "[core] macOS firewall rules checked"},
      {"listener binds after 2.5 s", 25, std::nullopt, 25, true, "[core] macOS firewall rules checked"},
      {"core stops first", std::nullopt, 3, 3, false, nullptr},
      {"stop wins over a port", 5, 5, 5, false, nullptr},
      {"no port within 100 checks", std::nullopt, std::nullopt, 100, false,
       "[core] timed out waiting for listen port before applying system rules"},
      {"port only after the last check", 100, std::nullopt, 100, false,
       "[core] timed out waiting for listen port before applying system rules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    FakeSystem sys;
    sys.port_after = c.port_after;
    sys.stop_after = c.stop_after;
    firewall_setup_thread(sys.setup());
    EXPECT_EQ(sys.sleeps, c.sleeps);
    EXPECT_EQ(sys.calls.size(), c.tools_run ? 2u : 0u);
    auto lines = log.lines();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << log.text();
    } else {
      ASSERT_EQ(lines.size(), 1u) << log.text();
      EXPECT_TRUE(lines[0].ends_with(std::string("pondrel::core] ") + c.line)) << lines[0];
    }
  }
}

TEST(FirewallSetup, RunsAddThenUnblockOnTheOwnExecutable) {
  FakeSystem sys;
  sys.add = exited(1);
  firewall_setup_thread(sys.setup());
  const std::vector<std::vector<std::string>> expected{
      {"/usr/libexec/ApplicationFirewall/socketfilterfw", "--add", kExe},
      {"/usr/libexec/ApplicationFirewall/socketfilterfw", "--unblockapp", kExe},
  };
  EXPECT_EQ(sys.calls, expected) << "unblock still runs after a failed add";
}

TEST(FirewallSetup, OutcomeLines) {
  ToolOutput killed;
  killed.term_signal = 9;
  struct Case {
    const char* name;
    UiLanguage language;
    Result<fs::path> executable;
    Result<ToolOutput> add;
    Result<ToolOutput> unblock;
    const char* level;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"both succeed, French", UiLanguage::French, fs::path(kExe), exited(0, "added"), exited(0), "INFO  ",
       "[core] R\xC3\xA8gles de pare-feu macOS v\xC3\xA9rifi\xC3\xA9""es"},
      {"add fails silently, unblock succeeds", UiLanguage::English, fs::path(kExe), exited(1),
       exited(0, "  The application is now unblocked\n", "\n"), "WARN  ",
       "[core] Automatic macOS firewall setup failed: socketfilterfw failed. "
       "add=status=exit status: 1, stdout=<empty>, stderr=<empty>, "
       "unblock=status=exit status: 0, stdout=The application is now unblocked, stderr=<empty>"},
      {"add can't start, unblock killed, French", UiLanguage::French, fs::path(kExe),
       fail(ErrorKind::NotFound, "run socketfilterfw: No such file or directory"), killed, "WARN  ",
       "[core] \xC3\x89""chec de la configuration automatique du pare-feu macOS: \xC3\x89""chec de socketfilterfw. "
       "add=no output, unblock=status=signal: 9 (SIGKILL), stdout=<empty>, stderr=<empty>"},
      {"tool output that isn't UTF-8", UiLanguage::German, fs::path(kExe), exited(2, "", "bad \xFF byte\t"),
       exited(0), "WARN  ",
       "[core] Automatische macOS-Firewall-Konfiguration fehlgeschlagen: socketfilterfw fehlgeschlagen. "
       "add=status=exit status: 2, stdout=<empty>, stderr=bad \xEF\xBF\xBD byte, "
       "unblock=status=exit status: 0, stdout=<empty>, stderr=<empty>"},
      {"no executable path, Simplified Chinese", UiLanguage::SimplifiedChinese,
       fail(ErrorKind::NotFound, "read /proc/self/exe: No such file or directory"), exited(0), exited(0), "WARN  ",
       "[core] 无法定位程序路径: 无法读取当前程序路径，不能检查 macOS 防火墙规则。"
       "(read /proc/self/exe: No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    FakeSystem sys;
    sys.executable = c.executable;
    sys.add = c.add;
    sys.unblock = c.unblock;
    firewall_setup_thread(sys.setup(c.language));
    EXPECT_EQ(sys.calls.size(), c.executable ? 2u : 0u);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_TRUE(lines[0].ends_with(std::string(c.level) + "pondrel::core] " + c.message)) << lines[0];
  }
}

// The real runner and executable path against the stand-in tool.
TEST(FirewallSetup, StandInToolThroughTheToolRoot) {
  testing::SimDesk desk;
  ::setenv("PONDREL_FAKE_SOCKETFILTERFW_STATUS_UNBLOCKAPP", "3", 1);
  ::setenv("PONDREL_FAKE_SOCKETFILTERFW_STDERR_UNBLOCKAPP", "must be root", 1);
  testing::LogCapture log;
  firewall_setup_thread(firewall_setup([] { return true; }, [] { return std::uint16_t{19877}; },
                                       UiLanguage::English));
  for (const char* name : {"PONDREL_FAKE_SOCKETFILTERFW_STATUS_UNBLOCKAPP", "PONDREL_FAKE_SOCKETFILTERFW_STDERR_UNBLOCKAPP"})
    ::unsetenv(name);

  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::ifstream calls(desk / "socketfilterfw.log");
  std::string first, second;
  std::getline(calls, first);
  std::getline(calls, second);
  EXPECT_EQ(first, "--add\t" + exe);
  EXPECT_EQ(second, "--unblockapp\t" + exe);
  EXPECT_TRUE(log.contains("[core] Automatic macOS firewall setup failed: socketfilterfw failed. "
                           "add=status=exit status: 0, stdout=<empty>, stderr=<empty>, "
                           "unblock=status=exit status: 3, stdout=<empty>, stderr=must be root"))
      << log.text();
}

}  // namespace
}  // namespace pondrel::mac::firewall
