// `pondrel-sim fp`: the desk plays the system's File Provider host. It knows
// the domains the core registered (file_provider.json), starts the domain's
// extension as a separate process and speaks its host protocol, and keeps
// what it materialised, as the system does, so a second read of an item is
// served without asking the extension again (fp_host.hpp).
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_provider.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/extension_process.hpp"
#include "platform/sim/file_provider_desk.hpp"
#include "sim_cli/cli_verbs.hpp"
#include "sim_cli/fp_host.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::kWorkingSetItemIdentifier;
using platform::sim::desk_dir;
using platform::sim::domain_folder;
using platform::sim::ExtensionProcess;
using platform::sim::json_text;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int fp_error(const std::string& text, int status = 1) {
  std::cerr << "pondrel-sim fp: " << text << "\n";
  return status;
}

int cmd_ls(const CliArgs&) {
  for (const auto& domain : registered_domains()) {
    auto ext = ExtensionProcess::start(domain);
    if (!ext) return fp_error("cannot start the extension of " + json_text(domain, "identifier"));
    auto answer = ext->ask({{"op", "enumerate"}, {"container", kWorkingSetItemIdentifier}});
    if (!answer || !answer->contains("items") || !(*answer)["items"].is_array())
      return fp_error("the extension gave no listing");
    for (const auto& item : (*answer)["items"]) {
      std::error_code ec;
      const bool local = fs::exists(fp_kept_copy(domain, json_text(item, "identifier")), ec);
      std::cout << (domain_folder(json_text(domain, "displayName")) / json_text(item, "filename")).string() << "\t"
                << (item.contains("documentSize") ? item["documentSize"].dump() : "null") << "\t"
                << json_text(item, "contentType") << "\t" << (local ? "materialized" : "cloud") << "\n";
    }
  }
  return 0;
}

int copy_out(const fs::path& from, const std::optional<std::string>& out) {
  if (out) {
    std::error_code ec;
    fs::copy_file(from, *out, fs::copy_options::overwrite_existing, ec);
    if (ec) return fp_error(ec.message());
    return 0;
  }
  std::ifstream in(from, std::ios::binary);
  std::cout << in.rdbuf();
  return 0;
}

// fp read PATH [--out FILE]: PATH below a domain's folder, absolute or
// relative to the desk's FileProvider folder ("Pondrel Clipboard/a.txt").
int cmd_read(const CliArgs& a) {
  if (a.size() != 3 && !(a.size() == 5 && a[3] == "--out")) return fp_error("fp read PATH [--out FILE]", 2);
  std::optional<std::string> out;
  if (a.size() == 5) out = a[4];
  fs::path wanted(a[2]);
  if (wanted.is_relative()) wanted = desk_dir() / "FileProvider" / wanted;
  auto item = fp_item_path(wanted);
  if (!item) return fp_error("no registered domain holds " + wanted.string());
  auto kept = fp_materialize(*item, std::cerr);
  if (!kept) return fp_error(kept.error().text);
  return copy_out(*kept, out);
}

int cmd_domains(const CliArgs&) {
  json list = json::array();
  for (const auto& d : registered_domains()) list.push_back(d);
  std::cout << list.dump(2) << "\n";
  return 0;
}

// fp url-delay MS: every answer to a question for an item's location comes
// that late (0: at once), as from a busy system.
int cmd_url_delay(const CliArgs& a) {
  const auto ms = a.size() == 3 ? parse_number<std::uint64_t>(a[2]) : std::nullopt;
  if (!ms) return fp_error("fp url-delay MS", 2);
  const std::string file(platform::sim::kFileProviderDeskFile);
  auto desk = platform::sim::read_desk_json(file).value_or(json::object());
  if (!desk.is_object()) desk = json::object();
  desk[platform::sim::kVisibleUrlDelayKey] = *ms;
  if (auto r = platform::sim::write_desk_json(file, desk); !r) return fp_error(r.error().text);
  return 0;
}

}  // namespace

int cli_fp(const CliArgs& a) {
  // An extension that ends early must not take the host down with it.
  std::signal(SIGPIPE, SIG_IGN);
  if (a.size() >= 2 && a[1] == "ls") return cmd_ls(a);
  if (a.size() >= 2 && a[1] == "read") return cmd_read(a);
  if (a.size() >= 2 && a[1] == "domains") return cmd_domains(a);
  if (a.size() >= 2 && a[1] == "url-delay") return cmd_url_delay(a);
  return fp_error("fp ls | fp read PATH [--out FILE] | fp domains | fp url-delay MS", 2);
}

}  // namespace pondrel::sim_cli
