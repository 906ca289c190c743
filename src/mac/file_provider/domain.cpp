#include "mac/file_provider/domain.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "file_provider/exchange_folder.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::mac::file_provider {

namespace {

const log::Logger kDomainLog("pondrel::clipboard");

using platform::FileProviderService;

// Room for one result; the waiter may be gone by the time it comes.
template <class T>
struct OneSlot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<T>> value;

  // The first result stays; later ones are dropped.
  void deliver(Result<T> result) {
    std::lock_guard lock(m);
    if (value) return;
    value = std::move(result);
    cv.notify_all();
  }
  std::optional<Result<T>> wait(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return value.has_value(); })) return std::nullopt;
    return value;
  }
};

}  // namespace

platform::FileProviderDomain make_file_provider_domain() {
  return {std::string(pondrel::file_provider::kDomainIdentifier),
          std::string(pondrel::file_provider::kDomainDisplayName), 1};
}

std::string describe_error(const platform::SystemError& error) {
  return fmt::format("domain={} code={} description={}", error.domain.value_or("<unknown>"), error.code,
                     error.description.value_or("<unknown>"));
}

Result<void> blocking_call(FileProviderService& service, ServiceCall call, const char* name,
                           std::chrono::steady_clock::duration timeout) {
  auto slot = std::make_shared<OneSlot<void>>();
  (service.*call)(make_file_provider_domain(), [slot](std::optional<platform::SystemError> error) {
    slot->deliver(error ? Result<void>(fail(ErrorKind::Other, describe_error(*error))) : Result<void>{});
  });
  auto result = slot->wait(timeout);
  if (!result) return fail(ErrorKind::TimedOut, fmt::format("{} timed out", name));
  return *result;
}

Result<std::shared_ptr<platform::FileProviderManager>> file_provider_manager(FileProviderService& service) {
  auto manager = service.manager_for_domain(make_file_provider_domain());
  if (!manager) return fail(ErrorKind::Other, "NSFileProviderManager managerForDomain returned null");
  return manager;
}

Result<std::string> deliver_visible_url(const std::optional<std::string>& url,
                                        const std::optional<platform::SystemError>& error) {
  if (url)
    if (auto path = platform::file_url_path(*url)) return std::move(*path);
  if (error && !url) return fail(ErrorKind::Other, describe_error(*error));
  return fail(ErrorKind::Other, "File Provider returned null URL");
}

Result<std::string> user_visible_path(platform::FileProviderManager& manager, std::string_view item_identifier,
                                      std::chrono::steady_clock::duration timeout) {
  // The system makes the identifier a string from UTF-8.
  if (!is_valid_utf8(item_identifier)) return fail(ErrorKind::Other, "failed to create File Provider item identifier");
  auto slot = std::make_shared<OneSlot<std::string>>();
  manager.get_user_visible_url(item_identifier,
                               [slot](std::optional<std::string> url, std::optional<platform::SystemError> error) {
                                 slot->deliver(deliver_visible_url(url, error));
                               });
  auto result = slot->wait(timeout);
  if (!result) return fail(ErrorKind::TimedOut, "File Provider URL timed out");
  return *result;
}

void register_file_provider_domain(FileProviderService& service, std::chrono::steady_clock::duration timeout) {
  auto add = [&] { return blocking_call(service, &FileProviderService::add_domain, "addDomain", timeout); };
  auto reconnect = [&] {
    return blocking_call(service, &FileProviderService::reconnect, "reconnectWithCompletionHandler", timeout);
  };
  if (auto r = add(); !r)
    kDomainLog.warn("[clip:file:provider] File Provider domain registration returned error: {}", r.error().text);
  else
    kDomainLog.info("[clip:file:provider] File Provider domain registered");
  auto connected = reconnect();
  if (connected) {
    kDomainLog.info("[clip:file:provider] File Provider domain connected");
    return;
  }
  kDomainLog.warn("[clip:file:provider] File Provider reconnect failed: {}; rebuilding domain", connected.error().text);
  if (auto r = blocking_call(service, &FileProviderService::remove_domain, "removeDomain", timeout); !r)
    kDomainLog.warn("[clip:file:provider] File Provider domain remove failed: {}", r.error().text);
  if (auto r = add(); !r) {
    kDomainLog.warn("[clip:file:provider] File Provider domain rebuild add failed: {}", r.error().text);
    return;
  }
  if (auto r = reconnect(); r)
    kDomainLog.info("[clip:file:provider] File Provider domain rebuilt and connected");
  else
    kDomainLog.warn("[clip:file:provider] File Provider reconnect still failed after rebuild: {}", r.error().text);
}

}  // namespace pondrel::mac::file_provider
