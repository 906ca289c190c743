// The desk's pasteboard: the folder "pasteboard" of the desk holds
// state.json ({"change_count", "items": [{"types": [{"type", "file"}],
// "provider_socket"}]}) and one file of bytes per item type. A promised
// type has no file until its provider, reached through the item's provider
// socket (provider_socket.hpp), gave its data; the entry keeps "promised"
// so that a Finder paste into a folder asks the provider again (its answer
// belongs to that folder). The core and pondrel-sim both use it, so
// every access holds a lock on the file "lock" (shared to read, exclusive to
// write); a file "unavailable" in the folder stands for a system that gives
// no pasteboard.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "common/atomic_file.hpp"
#include "common/memory_use.hpp"
#include "platform/pasteboard.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/process_desk.hpp"
#include "platform/sim/provider_socket.hpp"

namespace pondrel::platform {

namespace {

namespace fs = std::filesystem;
using sim::ProvideRequest;
using sim::request_provided_data;
using sim::serve_provider_socket;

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
  std::string file;  // empty: promised, no data yet
  bool promised = false;
};
struct StoredItem {
  std::vector<StoredEntry> entries;
  std::string provider_socket;  // with promised entries
};
struct State {
  std::int64_t change_count = 0;
  std::vector<StoredItem> items;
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
      StoredItem stored;
      for (const auto& t : item.value("types", nlohmann::json::array()))
        stored.entries.push_back(
            {t.at("type").get<std::string>(), t.value("file", std::string()), t.value("promised", false)});
      stored.provider_socket = item.value("provider_socket", std::string());
      s.items.push_back(std::move(stored));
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

nlohmann::json state_json(const State& s) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : s.items) {
    nlohmann::json types = nlohmann::json::array();
    for (const auto& e : item.entries) {
      nlohmann::json t = {{"type", e.type}};
      if (!e.file.empty()) t["file"] = e.file;
      if (e.promised) t["promised"] = true;
      types.push_back(std::move(t));
    }
    nlohmann::json stored = {{"types", types}};
    if (!item.provider_socket.empty()) stored["provider_socket"] = item.provider_socket;
    list.push_back(std::move(stored));
  }
  return {{"change_count", s.change_count}, {"items", list}};
}

Result<void> write_state(const State& s, Durability durability = Durability::Flushed) {
  std::string text = state_json(s).dump(2) + "\n";
  return write_file_atomic(pasteboard_dir() / "state.json",
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), durability);
}

sim::PasteboardProviders& providers() { return sim::process_desk().pasteboard_providers; }

bool provide(const ProvideRequest& request);

class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(std::optional<std::string> paste_location = std::nullopt)
      : paste_location_(std::move(paste_location)) {}

  std::optional<std::string> paste_location() override { return paste_location_; }

  // Polled all the time, so it takes no lock: the state file is replaced
  // whole, never written in place, and a process stopped while reading the
  // count must not hold every writer of the desk back.
  std::int64_t change_count() override { return read_state().change_count; }

  std::optional<std::string> available_type(std::span<const std::string> types) override {
    auto lock = DeskLock::take(false);
    if (!lock) return std::nullopt;
    auto s = read_state();
    for (const auto& t : types)
      for (const auto& item : s.items)
        for (const auto& e : item.entries)
          if (e.type == t) return t;
    return std::nullopt;
  }

  std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) override {
    std::optional<std::size_t> index;
    {
      auto lock = DeskLock::take(false);
      if (!lock) return std::nullopt;
      if (auto found = find_entry(read_state(), type)) index = found->first;
    }
    if (!index) return std::nullopt;
    return item_data_for_type(*index, type);
  }

  // A promised type is asked of its provider with no lock held (the
  // provider's answer takes the lock to store the data), then read again.
  std::optional<std::vector<std::uint8_t>> item_data_for_type(std::size_t index, std::string_view type) override {
    ProvideRequest request;
    std::string socket;
    {
      auto lock = DeskLock::take(false);
      if (!lock) return std::nullopt;
      auto s = read_state();
      if (index >= s.items.size()) return std::nullopt;
      const StoredEntry* entry = nullptr;
      for (const auto& e : s.items[index].entries)
        if (e.type == type) {
          entry = &e;
          break;
        }
      if (entry == nullptr) return std::nullopt;
      if (!entry->file.empty() && !(entry->promised && paste_location_)) return read_entry(*entry);
      socket = s.items[index].provider_socket;
      request = ProvideRequest{s.change_count, index, std::string(type), paste_location_};
    }
    if (socket.empty() || !request_provided_data(socket, request)) return std::nullopt;
    auto lock = DeskLock::take(false);
    if (!lock) return std::nullopt;
    auto s = read_state();
    if (s.change_count != request.change_count || request.item >= s.items.size()) return std::nullopt;
    for (const auto& e : s.items[request.item].entries)
      if (e.type == type && !e.file.empty()) return read_entry(e);
    return std::nullopt;
  }

  Result<std::vector<PasteboardItem>> items() override {
    auto lock = DeskLock::take(false);
    if (!lock) return unexpected(lock.error());
    std::vector<PasteboardItem> out;
    for (const auto& stored : read_state().items) {
      PasteboardItem item;
      for (const auto& e : stored.entries) {
        if (e.file.empty()) {
          item.promised_types.push_back(e.type);
          continue;
        }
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
      for (const auto& e : item.entries) {
        if (e.type != type || e.file.empty()) continue;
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
    std::string socket;
    const bool promises = std::any_of(items.begin(), items.end(), [](const auto& i) { return i.provider != nullptr; });
    if (promises) {
      auto served = serve_provider_socket(provide);
      if (!served) return unexpected(served.error());
      socket = *served;
    }
    auto lock = DeskLock::take(true);
    if (!lock) return unexpected(lock.error());
    auto dir = pasteboard_dir();
    State state;
    state.change_count = read_state().change_count + 1;
    const std::int64_t count = state.change_count;
    // Cleared first, as the system's clearContents does: the count moves as
    // the write starts, so whoever reads it meanwhile (without the lock)
    // knows the pasteboard changed, and a writer that goes by the count
    // does not take a copy in progress for none. A write that fails after
    // this leaves the pasteboard cleared, as the system's does.
    if (auto r = write_state(state, Durability::ReplaceOnly); !r) return unexpected(r.error());
    cleared_.store(count);
    std::vector<std::shared_ptr<PasteboardDataProvider>> item_providers;
    std::set<std::string> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
      StoredItem stored;
      for (std::size_t k = 0; k < items[i].entries.size(); ++k) {
        const auto& e = items[i].entries[k];
        std::string file = std::to_string(count) + "-" + std::to_string(i) + "-" + std::to_string(k) + ".bin";
        if (auto r = write_plain(dir / file, e.data); !r) return unexpected(r.error());
        kept.insert(file);
        stored.entries.push_back({e.type, file});
      }
      if (items[i].provider) {
        for (const auto& t : items[i].promised_types)
          if (!items[i].data_for_type(t)) stored.entries.push_back({t, std::string(), true});
        stored.provider_socket = socket;
      }
      item_providers.push_back(items[i].provider);
      state.items.push_back(std::move(stored));
    }
    {
      auto& p = providers();
      std::lock_guard plock(p.mutex);
      p.change_count = count;
      p.items = std::move(item_providers);
    }
    if (auto r = write_state(state); !r) return unexpected(r.error());
    // The previous contents' data files are no longer named by the state.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec)) {
      auto name = f.path().filename().string();
      if (f.path().extension() == ".bin" && !kept.contains(name)) fs::remove(f.path(), ec);
    }
    return count;
  }

  std::optional<std::int64_t> last_cleared() const override {
    const std::int64_t count = cleared_.load();
    if (count < 0) return std::nullopt;
    return count;
  }

 private:
  static std::optional<std::pair<std::size_t, StoredEntry>> find_entry(const State& s, std::string_view type) {
    for (std::size_t i = 0; i < s.items.size(); ++i)
      for (const auto& e : s.items[i].entries)
        if (e.type == type) return std::pair{i, e};
    return std::nullopt;
  }

  std::optional<std::string> paste_location_;
  std::atomic<std::int64_t> cleared_{-1};
};

// The provider writes into a scratch item; what it wrote for the type is
// stored on the pasteboard, unless the pasteboard changed meanwhile.
bool provide(const ProvideRequest& request) {
  std::shared_ptr<PasteboardDataProvider> provider;
  {
    auto& p = providers();
    std::lock_guard lock(p.mutex);
    if (p.change_count != request.change_count || request.item >= p.items.size()) return false;
    provider = p.items[request.item];
  }
  if (!provider) return false;
  SimPasteboard board(request.paste_location);
  PasteboardItem scratch;
  provider->provide_data(board, scratch, request.type);
  const auto* data = scratch.data_for_type(request.type);
  if (data == nullptr) return false;
  auto lock = DeskLock::take(true);
  if (!lock) return false;
  State s = read_state();
  if (s.change_count != request.change_count || request.item >= s.items.size()) return false;
  for (std::size_t k = 0; k < s.items[request.item].entries.size(); ++k) {
    auto& e = s.items[request.item].entries[k];
    if (e.type != request.type) continue;
    // Another read was answered first; a Finder paste's answer is its own.
    if (!e.file.empty() && !request.paste_location) return true;
    std::string file = std::to_string(s.change_count) + "-" + std::to_string(request.item) + "-p" +
                       std::to_string(k) + "-" + std::to_string(++sim::process_desk().provided_answers) + ".bin";
    if (!write_plain(pasteboard_dir() / file, *data)) return false;
    e.file = file;
    return write_state(s).has_value();
  }
  return false;
}

}  // namespace

std::shared_ptr<Pasteboard> general_pasteboard() {
  std::error_code ec;
  if (fs::exists(pasteboard_dir() / "unavailable", ec)) return nullptr;
  return std::make_shared<SimPasteboard>();
}

std::shared_ptr<Pasteboard> finder_paste_pasteboard(std::string folder) {
  std::error_code ec;
  if (fs::exists(pasteboard_dir() / "unavailable", ec)) return nullptr;
  return std::make_shared<SimPasteboard>(std::move(folder));
}

}  // namespace pondrel::platform
