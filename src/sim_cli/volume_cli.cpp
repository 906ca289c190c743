#include "sim_cli/volume_cli.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "platform/pasteboard.hpp"
#include "sim_cli/cli_verbs.hpp"
#include "sim_cli/fp_host.hpp"
#include "sim_cli/webdav_fs.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::file_url_path;
using platform::finder_paste_pasteboard;
using platform::general_pasteboard;
using platform::property_list_strings;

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

constexpr std::string_view kPromisedFileUrl = "com.apple.pasteboard.promised-file-url";
constexpr std::string_view kPromiseList = "NSFilesPromisePboardType";

// File promises kept into `dest` as the Finder keeps them: every item that
// promises a file URL is asked for it once for this paste, or once per
// file its promise list names (a promise owner answers each request with
// its next file). What the writer put there is the paste's result.
int keep_file_promises(const fs::path& dest) {
  auto board = finder_paste_pasteboard(dest.string());
  if (!board) return report("the desk has no pasteboard", 1);
  auto items = board->items();
  if (!items) return report(items.error().text, 1);
  int status = 0;
  std::size_t promised = 0;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const auto& item = (*items)[i];
    // A paste before this one may have left its answer on the item; this
    // paste asks again all the same.
    if (std::find(item.promised_types.begin(), item.promised_types.end(), kPromisedFileUrl) ==
            item.promised_types.end() &&
        item.data_for_type(kPromisedFileUrl) == nullptr)
      continue;
    std::size_t files = 1;
    if (const auto* list = item.data_for_type(kPromiseList))
      if (auto names = property_list_strings(*list); names && !names->empty()) files = names->size();
    for (std::size_t k = 0; k < files; ++k) {
      ++promised;
      auto url = board->item_data_for_type(i, kPromisedFileUrl);
      auto path = url ? file_url_path(std::string(url->begin(), url->end())) : std::nullopt;
      if (!path) {
        status = report("a promised file was not delivered", 1);
        continue;
      }
      std::cout << *path << "\n";
    }
  }
  if (promised == 0) return report("no files on the pasteboard", 1);
  return status;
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
  if (paths.empty()) return keep_file_promises(fs::absolute(dest));
  int status = 0;
  for (const auto& path : paths) {
    const fs::path to = dest / path.filename();
    Result<void> copied;
    if (auto url = volume_url_for(path)) {
      auto item = volume_stat(*url);
      copied = item ? volume_copy(*item, to) : unexpected(item.error());
    } else if (auto item = fp_item_path(path)) {
      auto kept = fp_materialize(*item, std::cerr);
      copied = kept ? copy_local(*kept, to) : unexpected(kept.error());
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

}  // namespace pondrel::sim_cli
