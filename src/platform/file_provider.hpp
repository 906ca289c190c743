#pragma once
// The system's File Provider service, as the core uses it: domains added,
// removed and reconnected, a domain's manager (which signals enumerators and
// tells where the user sees an item), and the app group's shared container.
// Every call answers through a completion that the system may run on any
// thread, late, or never; callers bound their waits.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::platform {

struct FileProviderDomain {
  std::string identifier;
  std::string display_name;
  unsigned testing_modes = 0;  // 1: always enabled
};

// An error object as the system hands it over; any part may be missing.
struct SystemError {
  std::optional<std::string> domain;
  long code = 0;
  std::optional<std::string> description;
};

using FileProviderCompletion = std::function<void(std::optional<SystemError>)>;

inline constexpr std::string_view kRootContainerItemIdentifier = "NSFileProviderRootContainerItemIdentifier";
inline constexpr std::string_view kWorkingSetItemIdentifier = "NSFileProviderWorkingSetContainerItemIdentifier";

// What the system hands the completion of an item's visible-URL call: the
// item's file URL as text, an error, or (at its worst) neither.
using VisibleUrlCompletion = std::function<void(std::optional<std::string> url, std::optional<SystemError> error)>;

// The manager of one domain.
class FileProviderManager {
 public:
  virtual ~FileProviderManager() = default;
  virtual void signal_enumerator(std::string_view container, FileProviderCompletion done) = 0;
  // Where the user sees the item: its location in the domain's folder.
  virtual void get_user_visible_url(std::string_view item_identifier, VisibleUrlCompletion done) = 0;
};

class FileProviderService {
 public:
  virtual ~FileProviderService() = default;
  virtual void add_domain(const FileProviderDomain& domain, FileProviderCompletion done) = 0;
  virtual void remove_domain(const FileProviderDomain& domain, FileProviderCompletion done) = 0;
  // The domain's manager reconnecting; null manager is the caller's error.
  virtual void reconnect(const FileProviderDomain& domain, FileProviderCompletion done) = 0;
  // The domain's manager; null when the system gives none.
  virtual std::shared_ptr<FileProviderManager> manager_for_domain(const FileProviderDomain& domain) = 0;
};

// The system's service; null when there is none.
std::shared_ptr<FileProviderService> file_provider_service();

// The container of an application group, when the system gives one.
std::optional<std::filesystem::path> app_group_container(std::string_view group);

}  // namespace pondrel::platform
