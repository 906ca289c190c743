#pragma once
// Whether anything may have arrived in a folder since the last look, so a
// poller that looks ten times a second lists an unchanged folder not at all.
// It errs one way only: while the folder is missing, was replaced or events
// were dropped, it answers "maybe", so a caller never misses a file — it
// only lists more often. A folder that appears (again) under the path is
// watched from then on: a core started before its inbox was made would
// otherwise list it ten times a second for the rest of its run.
#include <filesystem>

namespace pondrel::platform {

class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True when an entry may have been created, renamed or moved into the
  // folder since the previous call (and always on the first call, and on
  // the first after the watch took hold of a new folder). Takes what the
  // system queued, so ask before listing, never after.
  bool maybe_changed();

  // Whether a folder at the path is watched right now.
  bool watching() const { return wd_ >= 0; }

 private:
  void arm();
  void lose_folder();

  std::filesystem::path dir_;
  int fd_ = -1;  // the inotify instance; none: "maybe" for good
  int wd_ = -1;  // the folder's watch; none while there is no folder
  bool first_ = true;
};

}  // namespace pondrel::platform
