// The desk plays the File Provider service: registered domains live in
// file_provider.json, each with the extension bundle of the program that
// registered it (as the system knows the extension from the registering
// application's bundle), so `pondrel-sim fp` can start that extension. A
// domain's manager learns an item's name from that extension, as the system
// learns it, and answers with the item's place in the desk's folder of the
// domain; it answers on a thread of its own, so a caller's time-out holds.
#include "platform/file_provider.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "common/paths.hpp"
#include "platform/pasteboard.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/extension_process.hpp"
#include "platform/sim/file_provider_desk.hpp"
#include "platform/sim/process_desk.hpp"

namespace pondrel::platform {

namespace sim {

namespace {

std::mutex& desk_file_mutex() { return process_desk().file_provider_domains; }

nlohmann::json load() {
  auto j = read_desk_json(std::string(kFileProviderDeskFile));
  if (!j || !j->is_object() || !j->contains("domains") || !(*j)["domains"].is_array())
    return {{"domains", nlohmann::json::array()}};
  return *j;
}

nlohmann::json* find_domain(nlohmann::json& desk, std::string_view identifier) {
  for (auto& d : desk["domains"])
    if (d.value("identifier", "") == identifier) return &d;
  return nullptr;
}

std::optional<SystemError> store(const nlohmann::json& desk) {
  if (auto r = write_desk_json(std::string(kFileProviderDeskFile), desk); !r)
    return SystemError{"NSCocoaErrorDomain", 512, r.error().text};
  return std::nullopt;
}

SystemError no_domain() { return SystemError{"NSFileProviderErrorDomain", -2001, "The domain is not registered."}; }
SystemError no_item() { return SystemError{"NSFileProviderErrorDomain", -1005, "The file doesn't exist."}; }
SystemError no_extension() {
  return SystemError{"NSFileProviderErrorDomain", -2014, "The application cannot be used right now."};
}

// The domain's record, read afresh: a domain removed since the manager was
// made answers as unregistered.
std::optional<nlohmann::json> domain_record(const std::string& identifier) {
  std::lock_guard lock(desk_file_mutex());
  auto desk = load();
  if (auto* d = find_domain(desk, identifier)) return *d;
  return std::nullopt;
}

std::chrono::milliseconds visible_url_delay() {
  std::lock_guard lock(desk_file_mutex());
  const auto desk = load();
  auto it = desk.find(kVisibleUrlDelayKey);
  if (it == desk.end() || !it->is_number_unsigned()) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(it->get<std::uint64_t>());
}

class DeskFileProviderManager final : public FileProviderManager {
 public:
  explicit DeskFileProviderManager(std::string identifier)
      : identifier_(std::move(identifier)), worker_([this](std::stop_token stop) { run(stop); }) {}
  ~DeskFileProviderManager() override {
    worker_.request_stop();
    worker_.join();  // before the members it uses go
  }

  void signal_enumerator(std::string_view, FileProviderCompletion done) override {
    std::optional<SystemError> result;
    {
      std::lock_guard lock(desk_file_mutex());
      auto desk = load();
      if (auto* d = find_domain(desk, identifier_)) {
        (*d)["signals"] = d->value("signals", 0) + 1;
        result = store(desk);
      } else {
        result = no_domain();
      }
    }
    done(result);
  }

  void get_user_visible_url(std::string_view item_identifier, VisibleUrlCompletion done) override {
    {
      std::lock_guard lock(mutex_);
      questions_.emplace_back(std::string(item_identifier), std::move(done));
    }
    wake_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    for (;;) {
      std::pair<std::string, VisibleUrlCompletion> question;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [&] { return !questions_.empty(); })) return;
        question = std::move(questions_.front());
        questions_.pop_front();
        // A busy system answers late; one that goes away never does.
        if (const auto delay = visible_url_delay(); delay.count() > 0) {
          wake_.wait_for(lock, stop, delay, [] { return false; });
          if (stop.stop_requested()) return;
        }
      }
      answer(question.first, question.second);
    }
  }

  void answer(const std::string& item_identifier, const VisibleUrlCompletion& done) {
    const auto domain = domain_record(identifier_);
    if (!domain) return done(std::nullopt, no_domain());
    if (!extension_)
      if (auto started = ExtensionProcess::start(*domain)) extension_.emplace(std::move(*started));
    auto reply = extension_ ? extension_->ask({{"op", "item"}, {"id", item_identifier}}) : std::nullopt;
    if (!reply) {
      extension_.reset();  // gone: the next question starts it again
      return done(std::nullopt, no_extension());
    }
    auto item = reply->find("item");
    if (item == reply->end() || !item->is_object()) return done(std::nullopt, no_item());
    const std::string name = json_text(*item, "filename");
    if (name.empty() || name.find('/') != std::string::npos) return done(std::nullopt, no_item());
    done(file_url_for_path((domain_folder(json_text(*domain, "displayName")) / name).string()), std::nullopt);
  }

  const std::string identifier_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::pair<std::string, VisibleUrlCompletion>> questions_;  // guarded by mutex_
  std::optional<ExtensionProcess> extension_;                           // the worker's alone
  std::jthread worker_;                                                 // last: it uses the rest
};

class DeskFileProviderService final : public FileProviderService {
 public:
  void add_domain(const FileProviderDomain& domain, FileProviderCompletion done) override {
    std::optional<SystemError> result;
    {
      std::lock_guard lock(desk_file_mutex());
      auto desk = load();
      nlohmann::json record = {{"identifier", domain.identifier},
                               {"displayName", domain.display_name},
                               {"testingModes", domain.testing_modes},
                               {"extension", registering_extension().string()},
                               {"signals", 0}};
      if (auto* d = find_domain(desk, domain.identifier))
        *d = record;
      else
        desk["domains"].push_back(record);
      result = store(desk);
    }
    done(result);
  }

  void remove_domain(const FileProviderDomain& domain, FileProviderCompletion done) override {
    std::optional<SystemError> result;
    {
      std::lock_guard lock(desk_file_mutex());
      auto desk = load();
      auto& list = desk["domains"];
      bool found = false;
      for (auto it = list.begin(); it != list.end();) {
        if (it->value("identifier", "") == domain.identifier) {
          it = list.erase(it);
          found = true;
        } else {
          ++it;
        }
      }
      result = found ? store(desk) : std::optional(no_domain());
    }
    done(result);
  }

  void reconnect(const FileProviderDomain& domain, FileProviderCompletion done) override {
    std::optional<SystemError> result;
    {
      std::lock_guard lock(desk_file_mutex());
      auto desk = load();
      if (find_domain(desk, domain.identifier) == nullptr) result = no_domain();
    }
    done(result);
  }

  // The system gives a manager only for a domain it knows.
  std::shared_ptr<FileProviderManager> manager_for_domain(const FileProviderDomain& domain) override {
    if (!domain_record(domain.identifier)) return nullptr;
    return std::make_shared<DeskFileProviderManager>(domain.identifier);
  }
};

}  // namespace

std::filesystem::path domain_folder(std::string_view display_name) {
  return desk_dir() / "FileProvider" / std::string(display_name);
}

std::filesystem::path registering_extension() {
  auto exe = paths::executable_path();
  if (!exe || !exe->has_parent_path()) return {};
  return exe->parent_path().parent_path() / "PlugIns" / "PondrelFileProvider.appex";
}

}  // namespace sim

std::shared_ptr<FileProviderService> file_provider_service() {
  // The service keeps nothing of its own: the domains are the desk's.
  return std::make_shared<sim::DeskFileProviderService>();
}

std::optional<std::filesystem::path> app_group_container(std::string_view group) {
  return sim::desk_dir() / "GroupContainers" / std::string(group);
}

}  // namespace pondrel::platform
