// The desk's osascript: the file list script the core writes for any path
// puts exactly those paths on the pasteboard; the Finder's script is
// answered from the pasteboard's file URLs; anything else is a script error
// that changes nothing. Run in the process, and once as the program the
// core starts (the stand-in under the tool root, pondrel-sim on PATH).
#include "sim_cli/osascript.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "mac/clipboard/file_list.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "platform/pasteboard.hpp"
#include "platform/tools.hpp"
#include "support/desk_pasteboard.hpp"
#include "support/sim_desk.hpp"
#include "support/standin_tools.hpp"

namespace pondrel::sim_cli {
namespace {

namespace fs = std::filesystem;

struct OsascriptStandIn : ::testing::Test {
  testing::SimDesk desk_;

  std::vector<std::string> urls() { return platform::general_pasteboard()->urls(); }
  void copy_text(std::string_view text) { ASSERT_TRUE(testing::copy_text_on_desk(text)); }
};

TEST_F(OsascriptStandIn, AFileListOfAnyPathsPutsExactlyThosePathsOnThePasteboard) {
  const std::vector<std::vector<fs::path>> lists = {
      {"/Users/me/plain.txt"},
      {"/Users/me/say \"hi\".txt", "/Users/me/back\\slash\\", "/Users/me/\\\"both\\\"\\\\"},
      {"/Volumes/My Disk/  blanks  around  .txt", "/Users/me/Résumé – 日本語 ✓.pdf"},
      {"/Users/me/line\nfeed", "/Users/me/quote at end\""},
  };
  for (const auto& paths : lists) {
    SCOPED_TRACE(paths.front().string());
    const auto lines = mac::clipboard::file_list_script(paths);
    std::vector<std::string> args;
    for (const auto& line : lines) args.insert(args.end(), {"-e", line});
    auto parsed = parse_osascript(args);
    ASSERT_TRUE(parsed) << parsed.error().text;
    const auto* list = std::get_if<FileListScript>(&*parsed);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->paths, std::vector<std::string>(paths.begin(), paths.end()));

    ASSERT_TRUE(mac::clipboard::set_clipboard_file_list_script(paths, testing::standin_tool_runner()));
    std::vector<std::string> expected;
    for (const auto& p : paths) expected.push_back(platform::file_url_for_path(p.string()));
    EXPECT_EQ(urls(), expected);
  }
  // The escapes as the script holds them.
  EXPECT_EQ(mac::clipboard::file_list_script({"/a \"b\"\\c"})[1], R"(set end of fileList to POSIX file "/a \"b\"\\c")");
}

TEST_F(OsascriptStandIn, AnythingElseFailsWithAMessageAndChangesNothing) {
  const std::string item = "set end of fileList to POSIX file ";
  // A file list script whose one middle line is `line`.
  const auto list_of = [](const std::string& line) {
    return std::vector<std::string>{"-e", "set fileList to {}", "-e", line, "-e", "set the clipboard to fileList"};
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"another language", {"-l", "JavaScript", "-e", "1"}, "unsupported argument: -l"},
      {"a line missing", {"-e"}, "-e without a script line"},
      {"another script", {"-e", "display dialog \"hi\""}, "script not understood by this stand-in"},
      {"no end line", {"-e", "set fileList to {}", "-e", item + "\"/a\""}, "script not understood by this stand-in"},
      {"an unknown escape", list_of(item + "\"/a\\nb\""), "unknown escape in: " + item + "\"/a\\nb\""},
      {"an unterminated string", list_of(item + "\"/a"), "unterminated string in: " + item + "\"/a"},
      {"a quote left unescaped", list_of(item + "\"/a\"b\""), "text after the closing quote: " + item + "\"/a\"b\""},
      {"a relative path", list_of(item + "\"a.txt\""), "not an absolute POSIX path: " + item + "\"a.txt\""},
      {"another list line", list_of("set end of fileList to \"/a\""),
       "script line not understood: set end of fileList to \"/a\""},
  };
  copy_text("kept");
  const auto count = platform::general_pasteboard()->change_count();
  for (const auto& c : cases) {
    std::vector<std::string> argv{"/usr/bin/osascript"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto out = run_osascript_standin(argv);
    EXPECT_EQ(out.exit_status, 1) << c.name;
    EXPECT_EQ(out.stderr_text, "osascript: " + c.message + "\n") << c.name;
    EXPECT_EQ(out.stdout_text, "") << c.name;
  }
  EXPECT_EQ(platform::general_pasteboard()->change_count(), count);
}

const std::vector<std::string_view>& finder_lines() {
  static const std::vector<std::string_view> lines = {
      "try", "set rawItems to the clipboard as list", "on error", "set rawItems to {the clipboard}", "end try",
      "set output to \"\"", "repeat with itemRef in rawItems", "try",
      "set output to output & POSIX path of (itemRef as alias) & linefeed", "end try", "end repeat", "return output"};
  return lines;
}

TEST_F(OsascriptStandIn, TheFinderScriptAnswersTheFileUrlsThatExist) {
  const fs::path file = desk_ / "a b.txt";
  const fs::path folder = desk_ / "folder";
  const fs::path gone = desk_ / "gone.txt";
  std::ofstream(file) << "a";
  fs::create_directories(folder);
  std::ofstream(gone) << "g";
  ASSERT_TRUE(mac::clipboard::set_clipboard_file_list_script({file, folder, gone}, testing::standin_tool_runner()));
  fs::remove(gone);
  auto listed = mac::clipboard::pasteboard_file_paths();  // the file URLs answer before the Finder is asked
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->paths, (std::vector<fs::path>{file, folder}));

  std::vector<std::string> argv{"/usr/bin/osascript"};
  for (auto line : finder_lines()) argv.insert(argv.end(), {"-e", std::string(line)});
  auto out = run_osascript_standin(argv);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.stdout_text, file.string() + "\n" + folder.string() + "/\n\n");
  copy_text("no files");
  EXPECT_EQ(run_osascript_standin(argv).stdout_text, "\n");
}

// The program the core runs: the stand-in under the tool root, which finds
// pondrel-sim on PATH, except for the Finder's items while no file URL is on
// the pasteboard: that answer needs no program. Without pondrel-sim on PATH
// any other script fails with its reason.
TEST_F(OsascriptStandIn, TheToolRootsOsascriptIsTheStandInThroughPondrelSim) {
  const fs::path file = desk_ / "x \"y\".txt";
  std::ofstream(file) << "x";
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (fs::path(PONDREL_BINARY_DIR) / "apps" / "pondrel-sim").string().append(":" + path).c_str(), 1);
  EXPECT_EQ(mac::clipboard::run_osascript(finder_lines()), "");  // the desk has no pasteboard yet
  auto written = mac::clipboard::set_clipboard_file_list_script({file}, platform::default_tool_runner());
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(urls(), std::vector<std::string>{platform::file_url_for_path(file.string())});
  EXPECT_EQ(mac::clipboard::run_osascript(finder_lines()), file.string());
  const std::string_view bad[] = {"return 1"};
  auto refused = mac::clipboard::run_osascript(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "osascript: script not understood by this stand-in");

  ::setenv("PATH", "/usr/bin:/bin", 1);
  auto alone = mac::clipboard::set_clipboard_file_list_script({file}, platform::default_tool_runner());
  auto finder_with_urls = mac::clipboard::run_osascript(finder_lines());
  copy_text("no file");
  auto finder_without_urls = mac::clipboard::run_osascript(finder_lines());
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().text, "osascript: pondrel-sim is not on PATH");
  ASSERT_FALSE(finder_with_urls);
  EXPECT_EQ(finder_without_urls, "");
}

}  // namespace
}  // namespace pondrel::sim_cli
