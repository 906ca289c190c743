#pragma once
// Whether anything may have arrived in a folder since the last look, so a
// poller that looks ten times a second lists an unchanged folder not at all.
// It errs one way only: when the watch can't be set up, lost its folder or
// dropped events, it answers "maybe" every time, so a caller never misses a
// file — it only lists more often.
#include <filesystem>

namespace pondrel::platform {

class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True when an entry may have been created, renamed or moved into the
  // folder since the previous call (and always on the first call). Takes
  // what the system queued, so ask before listing, never after.
  bool maybe_changed();

  // False once the watch answers "maybe" for good.
  bool watching() const { return fd_ >= 0; }

 private:
  void give_up();

  int fd_ = -1;
  bool first_ = true;
};

}  // namespace pondrel::platform
