#include "mac/file_provider/domain.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/log.hpp"
#include "file_provider/exchange_folder.hpp"

namespace pondrel::mac::file_provider {

namespace {

const log::Logger kDomainLog("pondrel::clipboard");

using platform::FileProviderService;

// Room for one result; the waiter may be gone by the time it comes.
struct OneSlot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<void>> value;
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
  auto slot = std::make_shared<OneSlot>();
  (service.*call)(make_file_provider_domain(), [slot](std::optional<platform::SystemError> error) {
    std::lock_guard lock(slot->m);
    if (slot->value) return;
    if (error)
      slot->value = fail(ErrorKind::Other, describe_error(*error));
    else
      slot->value = Result<void>{};
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->m);
  if (!slot->cv.wait_for(lock, timeout, [&] { return slot->value.has_value(); }))
    return fail(ErrorKind::TimedOut, fmt::format("{} timed out", name));
  return *slot->value;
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
