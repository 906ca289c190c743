#pragma once
// The File Provider domain "pondrel.clipboard" and its registration at core
// start: add it, connect to it, and rebuild it once when connecting fails.
// Every system call here waits for its completion at most `timeout`; one
// that never answers counts as "<call> timed out" and the sequence goes on.
#include <chrono>
#include <string>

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

}  // namespace pondrel::mac::file_provider
