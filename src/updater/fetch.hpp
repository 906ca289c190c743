#pragma once
// Fetching the manifest over HTTPS: the built-in client (libcurl) and the
// system's curl tool as the fall-back. Both follow redirects to https only,
// give up after the settings' connect and total time-outs, and refuse a
// body larger than kMaxManifestBytes. Error texts are the ones the check
// reports ("update request failed: ...", "update response read failed:
// ...", and the tool's own).
#include <functional>
#include <string>

#include "common/error.hpp"
#include "updater/update_settings.hpp"

namespace pondrel::updater {

// The body as text (invalid UTF-8 replaced).
Result<std::string> fetch_https(const std::string& url, const UpdateSettings& settings);

// The body from running program (normally "curl", searched on PATH).
Result<std::string> fetch_with_curl_tool(const std::string& program, const std::string& url,
                                         const UpdateSettings& settings);

// The two clients as values, so a check can be run against others.
struct Fetchers {
  std::function<Result<std::string>(const std::string& url, const UpdateSettings&)> builtin = fetch_https;
  std::string curl_program = "curl";
};

}  // namespace pondrel::updater
