// The desk plays the File Provider service: registered domains live in
// file_provider.json, each with the extension bundle of the program that
// registered it (as the system knows the extension from the registering
// application's bundle), so `pondrel-sim fp` can start that extension.
#include "platform/file_provider.hpp"

#include <mutex>

#include "common/paths.hpp"
#include "platform/sim/desk.hpp"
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

  void signal_enumerator(const FileProviderDomain& domain, std::string_view, FileProviderCompletion done) override {
    std::optional<SystemError> result;
    {
      std::lock_guard lock(desk_file_mutex());
      auto desk = load();
      if (auto* d = find_domain(desk, domain.identifier)) {
        (*d)["signals"] = d->value("signals", 0) + 1;
        result = store(desk);
      } else {
        result = no_domain();
      }
    }
    done(result);
  }
};

}  // namespace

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
