#pragma once
// The File Provider domain "pondrel.clipboard" and its registration at core
// start: add it, connect to it, and rebuild it once when connecting fails.
// Every system call here waits for its completion at most `timeout`; one
// that never answers counts as "<call> timed out" and the sequence goes on.
// Also the domain's manager, and the place where the user sees one of its
// items, asked of that manager with a time-out of its own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::mac::file_provider {

inline constexpr std::chrono::seconds kCallTimeout{5};

// The domain with the shared identifier and display name, testing mode on.
platform::FileProviderDomain make_file_provider_domain();

// "domain={} code={} description={}", "<unknown>" for a missing part.
std::string describe_error(const platform::SystemError& error);

using ServiceCall = void (platform::FileProviderService::*)(const platform::FileProviderDomain&,
                                                             platform::FileProviderCompletion);

// Makes the call and waits for its completion; a completion that comes
// after the wait gave up finds nobody and is dropped.
Result<void> blocking_call(platform::FileProviderService& service, ServiceCall call, const char* name,
                           std::chrono::steady_clock::duration timeout = kCallTimeout);

// The whole sequence; it only logs.
void register_file_provider_domain(platform::FileProviderService& service,
                                   std::chrono::steady_clock::duration timeout = kCallTimeout);

inline constexpr std::chrono::seconds kVisibleUrlTimeout{5};

// The manager of the domain, or "NSFileProviderManager managerForDomain
// returned null".
Result<std::shared_ptr<platform::FileProviderManager>> file_provider_manager(platform::FileProviderService& service);

// What one completion of the visible-URL call makes: the URL's path; the
// error, described; or "File Provider returned null URL" when there is
// neither or the URL has no readable path.
Result<std::string> deliver_visible_url(const std::optional<std::string>& url,
                                        const std::optional<platform::SystemError>& error);

// The path at which the user sees the item, waiting at most `timeout` for
// the answer ("File Provider URL timed out", TimedOut); an answer that comes
// later finds nobody and is dropped.
Result<std::string> user_visible_path(platform::FileProviderManager& manager, std::string_view item_identifier,
                                      std::chrono::steady_clock::duration timeout = kVisibleUrlTimeout);

}  // namespace pondrel::mac::file_provider
