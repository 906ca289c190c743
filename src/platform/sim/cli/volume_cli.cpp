#include "platform/sim/cli/volume_cli.hpp"

#include <filesystem>
#include <iostream>

#include "platform/pasteboard.hpp"
#include "platform/sim/cli/cli_verbs.hpp"
#include "platform/sim/cli/webdav_fs.hpp"

namespace pondrel::platform::sim::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommandKey = "55";
constexpr const char* kVKey = "9";

// The keys a user presses to paste, so the core sees the intent.
int press_paste_keys() {
  for (const auto& step : std::vector<std::vector<std::string>>{{"key", "down", kCommandKey},
                                                               {"key", "down", kVKey},
                                                               {"key", "up", kVKey},
                                                               {"key", "up", kCommandKey}})
    if (int status = cli_key(step); status != 0) return status;
  return 0;
}

Result<void> copy_local(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return fail(ErrorKind::AlreadyExists, to.string() + " already exists");
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    fs::remove_all(to, ec);
    return fail(ErrorKind::Other, from.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

int cmd_paste_files(const std::vector<std::string>& args) {
  if (args.size() != 2) return report("paste-files DEST", 2);
  const fs::path dest = args[1];
  std::error_code ec;
  if (!fs::is_directory(dest, ec)) return report(args[1] + ": not a folder", 1);
  if (int status = press_paste_keys(); status != 0) return status;
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  std::vector<fs::path> paths;
  for (const auto& url : board->urls())
    if (auto path = file_url_path(url)) paths.emplace_back(*path);
  if (paths.empty()) return report("no files on the pasteboard", 1);
  int status = 0;
  for (const auto& path : paths) {
    const fs::path to = dest / path.filename();
    Result<void> copied;
    if (auto url = volume_url_for(path)) {
      auto item = volume_stat(*url);
      copied = item ? volume_copy(*item, to) : unexpected(item.error());
    } else {
      copied = copy_local(path, to);
    }
    if (!copied) status = report(path.string() + ": " + copied.error().text, 1);
    else std::cout << to.string() << "\n";
  }
  return status;
}

int cmd_volume(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[1] != "ls" && args[1] != "cat")) return report("volume ls|cat PATH", 2);
  auto url = volume_url_for(fs::absolute(args[2]));
  if (!url) return report(args[2] + ": not on a mounted volume", 1);
  if (args[1] == "cat") {
    if (auto r = volume_cat(*url); !r) return report(r.error().text, 1);
    return 0;
  }
  auto item = volume_stat(*url);
  if (!item) return report(item.error().text, 1);
  if (!item->directory) {
    std::cout << item->name << "\t" << item->size << "\n";
    return 0;
  }
  auto children = volume_list(item->url);
  if (!children) return report(children.error().text, 1);
  for (const auto& c : *children) std::cout << c.name << (c.directory ? "/" : "") << "\t" << c.size << "\n";
  return 0;
}

}  // namespace pondrel::platform::sim::cli
