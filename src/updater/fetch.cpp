#include "updater/fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/tools.hpp"

namespace pondrel::updater {

namespace {

struct Body {
  std::string data;
  bool too_large = false;
};

std::size_t append_body(char* bytes, std::size_t, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  if (body->data.size() + n > kMaxManifestBytes) {
    body->too_large = true;
    return 0;  // ends the transfer
  }
  body->data.append(bytes, n);
  return n;
}

std::string too_large_text() { return fmt::format("response larger than {} bytes", kMaxManifestBytes); }

std::string seconds(std::chrono::milliseconds ms) { return fmt::format("{:.3f}", ms.count() / 1000.0); }

}  // namespace

Result<std::string> fetch_https(const std::string& url, const UpdateSettings& settings) {
  // The HTTPS client's set-up is the process's, once, before its first use.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return fail(ErrorKind::Other, "update request failed: the HTTPS client could not start");

  Body body;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The manifest and every redirect on the way to it come over TLS only: a
  // plain-HTTP hop would let anyone on the path choose the offer and its URL.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxManifestBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (settings.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());

  CURLcode rc = curl_easy_perform(c);
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return fail(ErrorKind::InvalidData, "update response read failed: " + too_large_text());
  if (rc != CURLE_OK) {
    std::string why = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc);
    return fail(rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Other,
                "update request failed: " + why);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return fail(ErrorKind::Other, fmt::format("update request failed: HTTP status {}", status));
  return utf8_lossy(body.data);
}

Result<std::string> fetch_with_curl_tool(const std::string& program, const std::string& url,
                                         const UpdateSettings& settings) {
  // The same rules as the built-in client: an error status is a failure
  // (not an error page taken for the manifest, which would also keep the
  // fall-back server from being asked), https for the request and every
  // redirect, both time-outs, and the size cap (the tool refuses a declared
  // length above it; the runner cuts off an undeclared one).
  std::vector<std::string> argv = {program,
                                   "-L",
                                   "--silent",
                                   "--show-error",
                                   "--fail",
                                   "--proto",
                                   "=https",
                                   "--proto-redir",
                                   "=https",
                                   "--max-redirs",
                                   "10",
                                   "--connect-timeout",
                                   seconds(settings.connect_timeout),
                                   "--max-time",
                                   seconds(settings.total_timeout),
                                   "--max-filesize",
                                   std::to_string(kMaxManifestBytes)};
  if (settings.ca_file) {
    argv.push_back("--cacert");
    argv.push_back(settings.ca_file->string());
  }
  argv.push_back(url);
  auto out = platform::run_tool(argv, settings.total_timeout + std::chrono::seconds(2), kMaxManifestBytes);
  if (!out) {
    if (out.error().kind == ErrorKind::InvalidData)
      return fail(ErrorKind::InvalidData, fmt::format("{} returned a {}", program, too_large_text()));
    if (out.error().kind == ErrorKind::TimedOut)
      return fail(ErrorKind::TimedOut, fmt::format("{} did not finish in time", program));
    return fail(out.error().kind, fmt::format("failed to start {}: {}", program, out.error().text));
  }
  if (!out->success()) {
    std::string err = lossy_trimmed_text(out->stderr_text);
    if (err.empty()) err = fmt::format("{} exited with {}", program, platform::exit_status_text(*out));
    return fail(ErrorKind::Other, std::move(err));
  }
  if (!is_valid_utf8(out->stdout_text))
    return fail(ErrorKind::InvalidData, fmt::format("{} returned non-UTF8 data: invalid UTF-8 sequence", program));
  return std::move(out->stdout_text);
}

}  // namespace pondrel::updater
