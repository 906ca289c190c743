#include "sim_cli/fp_host.hpp"

#include "platform/file_provider.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/extension_process.hpp"
#include "platform/sim/file_provider_desk.hpp"

namespace pondrel::sim_cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::sim::domain_folder;
using platform::sim::ExtensionProcess;
using platform::sim::json_text;

std::optional<json> working_set(ExtensionProcess& ext) {
  auto answer = ext.ask({{"op", "enumerate"}, {"container", platform::kWorkingSetItemIdentifier}});
  if (!answer) return std::nullopt;
  auto items = answer->find("items");
  if (items == answer->end() || !items->is_array()) return std::nullopt;
  return *items;
}

std::string described(const json& error) {
  auto code = error.find("code");
  return "domain=" + json_text(error, "domain") +
         " code=" + (code != error.end() && code->is_number_integer() ? std::to_string(code->get<long>()) : "?") +
         " description=" + json_text(error, "description");
}

// Asks the extension for the item's contents and takes the file over into
// the desk's keeping.
Result<fs::path> fetch(ExtensionProcess& ext, const std::string& name, const std::string& id, const fs::path& kept,
                       std::ostream& notes) {
  const int seq = ext.next_seq();
  if (!ext.send({{"seq", seq}, {"op", "fetch"}, {"id", id}}))
    return fail(ErrorKind::Other, "the extension ended without an answer");
  while (auto answer = ext.next()) {
    auto s = answer->find("seq");
    if (s == answer->end() || !s->is_number_integer() || s->get<int>() != seq) continue;
    if (auto progress = answer->find("progress"); progress != answer->end()) {
      if (progress->is_array() && progress->size() == 2)
        notes << "fp: progress " << (*progress)[0] << "/" << (*progress)[1] << "\n";
      continue;
    }
    if (auto error = answer->find("error"); error != answer->end() && error->is_object())
      return fail(ErrorKind::Other, "fetch failed: " + described(*error));
    const fs::path url = json_text(*answer, "url");
    if (url.empty()) return fail(ErrorKind::Other, "the extension answered without a file");
    std::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    // The system takes the file over: moved into its own store.
    fs::rename(url, kept, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(url, kept, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(ErrorKind::Other, "cannot keep " + url.string() + ": " + ec.message());
    }
    notes << "fp: " << name << " fetched\n";
    return kept;
  }
  return fail(ErrorKind::Other, "the extension ended without an answer");
}

}  // namespace

std::vector<json> registered_domains() {
  std::vector<json> list;
  auto desk = platform::sim::read_desk_json(std::string(platform::sim::kFileProviderDeskFile));
  if (!desk || !desk->is_object()) return list;
  auto domains = desk->find("domains");
  if (domains == desk->end() || !domains->is_array()) return list;
  for (const auto& d : *domains)
    if (d.is_object()) list.push_back(d);
  return list;
}

fs::path fp_kept_copy(const json& domain, const std::string& identifier) {
  std::string hex;
  for (unsigned char c : identifier) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return platform::sim::desk_dir() / "FileProviderStore" / json_text(domain, "identifier") / hex;
}

std::optional<FpItemPath> fp_item_path(const fs::path& path) {
  const std::string wanted = path.lexically_normal().string();
  for (const auto& domain : registered_domains()) {
    const std::string folder = domain_folder(json_text(domain, "displayName")).string() + "/";
    if (!wanted.starts_with(folder)) continue;
    const std::string name = wanted.substr(folder.size());
    if (name.empty() || name.find('/') != std::string::npos) continue;
    return FpItemPath{domain, name};
  }
  return std::nullopt;
}

Result<fs::path> fp_materialize(const FpItemPath& at, std::ostream& notes) {
  auto ext = ExtensionProcess::start(at.domain);
  if (!ext) return fail(ErrorKind::Other, "cannot start the extension of " + json_text(at.domain, "identifier"));
  auto items = working_set(*ext);
  if (!items) return fail(ErrorKind::Other, "the extension gave no listing");
  for (const auto& item : *items) {
    if (json_text(item, "filename") != at.name) continue;
    const std::string id = json_text(item, "identifier");
    const fs::path kept = fp_kept_copy(at.domain, id);
    std::error_code ec;
    if (fs::exists(kept, ec)) {
      notes << "fp: " << at.name << " is materialized\n";
      return kept;
    }
    return fetch(*ext, at.name, id, kept, notes);
  }
  return fail(ErrorKind::NotFound, "no such item: " + (domain_folder(json_text(at.domain, "displayName")) / at.name).string());
}

}  // namespace pondrel::sim_cli
