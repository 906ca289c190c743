// The desk's pasteboard: the folder "pasteboard" of the desk holds
// state.json ({"change_count", "items": [{"types": [{"type", "file"}]}]}) and
// one file of bytes per item type. The core and pondrel-sim both use it, so
// every access holds a lock on the file "lock" (shared to read, exclusive to
// write); a file "unavailable" in the folder stands for a system that gives
// no pasteboard.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/memory_use.hpp"
#include "platform/pasteboard.hpp"
#include "platform/sim/desk.hpp"

namespace pondrel::platform {

namespace {

namespace fs = std::filesystem;

fs::path pasteboard_dir() { return sim::desk_dir() / "pasteboard"; }

class DeskLock {
 public:
  static Result<DeskLock> take(bool exclusive) {
    auto dir = pasteboard_dir();
    if (auto r = create_private_dirs(dir); !r) return unexpected(r.error());
    int fd = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return unexpected(errno_error(errno, "open pasteboard lock"));
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return unexpected(errno_error(err, "lock pasteboard"));
    }
    return DeskLock(fd);
  }
  DeskLock(DeskLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DeskLock& operator=(DeskLock&&) = delete;
  ~DeskLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit DeskLock(int fd) : fd_(fd) {}
  int fd_;
};

struct StoredEntry {
  std::string type;
  std::string file;
};
struct State {
  std::int64_t change_count = 0;
  std::vector<std::vector<StoredEntry>> items;
};

// A missing or unreadable state is an empty pasteboard that never changed.
State read_state() {
  State s;
  auto bytes = read_file(pasteboard_dir() / "state.json");
  if (!bytes) return s;
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return s;
  try {
    s.change_count = j.value("change_count", std::int64_t{0});
    for (const auto& item : j.value("items", nlohmann::json::array())) {
      std::vector<StoredEntry> entries;
      for (const auto& t : item.value("types", nlohmann::json::array()))
        entries.push_back({t.at("type").get<std::string>(), t.at("file").get<std::string>()});
      s.items.push_back(std::move(entries));
    }
  } catch (const nlohmann::json::exception&) {
    return State{s.change_count, {}};
  }
  return s;
}

// Data files are named by the desk, never by what is in the state file, so a
// hand-edited state cannot point a read elsewhere.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::optional<std::vector<std::uint8_t>> read_entry(const StoredEntry& e) {
  if (!plain_file_name(e.file)) return std::nullopt;
  auto bytes = read_file(pasteboard_dir() / e.file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> read_entry_text(const StoredEntry& e) {
  if (!plain_file_name(e.file)) return std::nullopt;
  int fd = ::open((pasteboard_dir() / e.file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) reserve_large(out, static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_plain(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The lock keeps readers away until the state names this file, so the
  // bytes need no atomic replace of their own.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(errno_error(errno, "create " + path.string()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return unexpected(errno_error(err, "write " + path.string()));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return unexpected(errno_error(errno, "close " + path.string()));
  return {};
}

class SimPasteboard final : public Pasteboard {
 public:
  std::int64_t change_count() override {
    auto lock = DeskLock::take(false);
    if (!lock) return 0;
    return read_state().change_count;
  }

  std::optional<std::string> available_type(std::span<const std::string> types) override {
    auto lock = DeskLock::take(false);
    if (!lock) return std::nullopt;
    auto s = read_state();
    for (const auto& t : types)
      for (const auto& item : s.items)
        for (const auto& e : item)
          if (e.type == t) return t;
    return std::nullopt;
  }

  std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) override {
    auto lock = DeskLock::take(false);
    if (!lock) return std::nullopt;
    for (const auto& item : read_state().items)
      for (const auto& e : item)
        if (e.type == type) return read_entry(e);
    return std::nullopt;
  }

  Result<std::vector<PasteboardItem>> items() override {
    auto lock = DeskLock::take(false);
    if (!lock) return unexpected(lock.error());
    std::vector<PasteboardItem> out;
    for (const auto& stored : read_state().items) {
      PasteboardItem item;
      for (const auto& e : stored) {
        auto data = read_entry(e);
        if (!data) return fail(ErrorKind::InvalidData, "pasteboard data missing for type " + e.type);
        item.entries.push_back({e.type, std::move(*data)});
      }
      out.push_back(std::move(item));
    }
    return out;
  }

  std::vector<std::string> strings_for_type(std::string_view type) override {
    auto lock = DeskLock::take(false);
    if (!lock) return {};
    std::vector<std::string> out;
    for (const auto& item : read_state().items)
      for (const auto& e : item) {
        if (e.type != type) continue;
        // As items(): data missing for an entry makes the whole read fail.
        auto text = read_entry_text(e);
        if (!text) return {};
        out.push_back(std::move(*text));
        break;
      }
    return out;
  }

  std::vector<std::string> urls() override {
    auto all = items();
    std::vector<std::string> out;
    if (!all) return out;
    for (const auto& item : *all) {
      const auto* url = item.data_for_type(kPasteboardTypeFileUrl);
      if (url == nullptr) url = item.data_for_type("public.url");
      if (url != nullptr) out.emplace_back(url->begin(), url->end());
    }
    return out;
  }

  Result<std::int64_t> clear_and_write(std::vector<PasteboardItem> items) override {
    auto lock = DeskLock::take(true);
    if (!lock) return unexpected(lock.error());
    auto dir = pasteboard_dir();
    const std::int64_t count = read_state().change_count + 1;
    nlohmann::json list = nlohmann::json::array();
    std::set<std::string> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
      nlohmann::json types = nlohmann::json::array();
      for (std::size_t k = 0; k < items[i].entries.size(); ++k) {
        const auto& e = items[i].entries[k];
        std::string file = std::to_string(count) + "-" + std::to_string(i) + "-" + std::to_string(k) + ".bin";
        if (auto r = write_plain(dir / file, e.data); !r) return unexpected(r.error());
        kept.insert(file);
        types.push_back({{"type", e.type}, {"file", file}});
      }
      list.push_back({{"types", types}});
    }
    nlohmann::json state = {{"change_count", count}, {"items", list}};
    std::string text = state.dump(2) + "\n";
    if (auto r = write_file_atomic(dir / "state.json",
                                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !r)
      return unexpected(r.error());
    // The previous contents' data files are no longer named by the state.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec)) {
      auto name = f.path().filename().string();
      if (f.path().extension() == ".bin" && !kept.contains(name)) fs::remove(f.path(), ec);
    }
    return count;
  }
};

}  // namespace

std::shared_ptr<Pasteboard> general_pasteboard() {
  std::error_code ec;
  if (fs::exists(pasteboard_dir() / "unavailable", ec)) return nullptr;
  return std::make_shared<SimPasteboard>();
}

}  // namespace pondrel::platform
