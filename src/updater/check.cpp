#include "updater/check.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "updater/version.hpp"

namespace pondrel::updater {

namespace {

const log::Logger kCheckLog("pondrel::updater");

Result<std::string> fetch_one(const std::string& url, const CheckContext& ctx) {
  auto body = ctx.fetchers.builtin(url, ctx.settings);
  if (body) return body;
  kCheckLog.warn("[update] built-in HTTP fetch failed; trying system curl fallback url={} error={}", url,
            body.error().text);
  auto tool = fetch_with_curl_tool(ctx.fetchers.curl_program, url, ctx.settings);
  if (tool) return tool;
  return fail(ErrorKind::Other, fmt::format("{}; curl fallback failed: {}", body.error().text, tool.error().text));
}

}  // namespace

UpdateCheckOutcome decide_offer(const UpdateManifest& m, bool manual, const std::optional<std::string>& dismissed,
                                UiLanguage language) {
  // A manifest that names no version offers nothing: taken as an offer it
  // would come back at every check, since there is no version to dismiss.
  if (!m.ver || is_blank(*m.ver)) return NotNewer{};
  std::string version(trim_white_space(*m.ver));
  if (!is_newer_version(version)) return NotNewer{};
  if (!manual && !m.force && dismissed == version) return NotNewer{};
  if (!m.url || is_blank(*m.url)) return CheckFailed{"update JSON missing url"};

  UpdateInfo info;
  info.version = std::move(version);
  if (!m.text) {
    info.message = std::string(default_update_title(language));
  } else if (const auto* plain = std::get_if<std::string>(&*m.text)) {
    info.message = *plain;
  } else {
    const auto& map = std::get<std::map<std::string, std::string>>(*m.text);
    info.message = localized_text_for(map, language);
    info.message_map = map;
  }
  info.url = *m.url;
  if (!m.force) info.height = m.height;
  info.force = m.force;
  info.use_browser = m.use_browser;
  return Available{std::move(info)};
}

UpdateCheckOutcome check_for_update(bool manual, UiLanguage language, const CheckContext& ctx) {
  if (!manual) {
    UpdateState state = load_update_state(ctx.state_file);
    std::int64_t now = ctx.clock->unix_millis();
    record::u128 elapsed = now < 0 || static_cast<record::u128>(now) < state.last_check_ms
                               ? 0
                               : static_cast<record::u128>(now) - state.last_check_ms;
    if (elapsed < static_cast<record::u128>(kCheckIntervalMs)) return Skipped{};
  }

  std::optional<std::string> body;
  std::vector<std::string> errors;
  const auto urls = update_urls(ctx.settings);
  for (std::size_t i = 0; i < urls.size() && !body; ++i) {
    if (i > 0) kCheckLog.warn("[update] trying fallback update URL: {}", urls[i]);
    auto got = fetch_one(urls[i], ctx);
    if (got) {
      body = std::move(*got);
      break;
    }
    kCheckLog.warn("[update] update URL failed url={} error={}", urls[i], got.error().text);
    errors.push_back(fmt::format("{}: {}", urls[i], got.error().text));
  }
  if (!body) return CheckFailed{fmt::format("all update URLs failed: {}", fmt::join(errors, " | "))};

  auto manifest = parse_update_manifest(*body);
  if (!manifest) return CheckFailed{"update JSON parse failed: " + manifest.error().text};

  UpdateState state = load_update_state(ctx.state_file);
  state.last_check_ms = unix_time_ms(*ctx.clock);
  (void)save_update_state(ctx.state_file, state);  // a lost save only means an earlier next check
  return decide_offer(*manifest, manual, state.dismissed_version, language);
}

}  // namespace pondrel::updater
