#pragma once
// A received file being written beside its destination as
// "<name>.pondrel-part", so the destination only ever appears whole, by one
// rename. The object owns the open file: letting it go closes the file and
// keeps it (a newer start under the same key replaced it); discard() closes
// and deletes it; commit() closes it and renames it into place.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::string_view kPartialFileSuffix = ".pondrel-part";

// x.txt -> x.txt.pondrel-part in the same folder; "clipboard-file" stands
// in for a path without a last component.
std::filesystem::path partial_file_path(const std::filesystem::path& final_path);

class PartialFile {
 public:
  // Removes an old partial file there, then creates it empty (0666 before
  // the umask).
  static Result<PartialFile> create(std::filesystem::path path);

  PartialFile(PartialFile&& o) noexcept;
  PartialFile& operator=(PartialFile&& o) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  Result<void> write_all(std::span<const std::uint8_t> data);
  // The pieces one after the other, gathered into as few writes as the
  // system takes: a run of received chunks costs one call, not one each.
  Result<void> write_all(std::span<const std::vector<std::uint8_t>> pieces);
  // Closes and deletes the file; errors are of no use to anyone here.
  void discard();
  // Closes the file and renames it to `destination`.
  Result<void> commit(const std::filesystem::path& destination);
  const std::filesystem::path& path() const { return path_; }

 private:
  PartialFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void close();
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace pondrel::clipboard_engine
