#include "file_provider_extension/host_protocol.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "file_provider/exchange_folder.hpp"
#include "file_provider_extension/host_request.hpp"

namespace pondrel::file_provider_extension {

namespace {

using nlohmann::json;

json optional_number(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

json items_json(const std::vector<FileProviderItem>& items) {
  json list = json::array();
  for (const auto& i : items) list.push_back(item_json(i));
  return list;
}

class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  void send(const json& j) {
    std::lock_guard lock(m_);
    out_ << j.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    out_.flush();
  }

 private:
  std::mutex m_;
  std::ostream& out_;
};

}  // namespace

json item_json(const FileProviderItem& item) {
  return {{"identifier", item.identifier},
          {"parentIdentifier", item.parent_identifier},
          {"filename", item.filename()},
          {"contentType", item.content_type},
          {"documentSize", optional_number(item.document_size())},
          {"childItemCount", optional_number(item.child_item_count())},
          {"capabilities", item.capabilities()}};
}

json error_json(const ExtensionError& error) {
  return {{"domain", error.domain}, {"code", error.code}, {"description", error.description}};
}

std::string anchor_hex(const SyncAnchor& anchor) {
  std::string s;
  for (auto b : anchor) s += fmt::format("{:02x}", b);
  return s;
}

int run_extension_host_protocol(PondrelFileProviderExtension& extension, std::istream& in, std::ostream& out) {
  Writer writer(out);
  std::mutex fetches_mutex;
  std::map<std::int64_t, std::weak_ptr<Progress>> fetches;
  std::string line;
  while (std::getline(in, line)) {
    const auto request = parse_host_request(line);
    if (!request) continue;
    const std::int64_t seq = request->seq;
    const std::string& op = request->op;
    const std::string& container = request->container;
    json answer = {{"seq", seq}};
    if (op == "enumerate") {
      extension.enumerator(container)->enumerate_items(
          {[&](const std::vector<FileProviderItem>& items) { answer["items"] = items_json(items); },
           [&](std::optional<std::string> next) { answer["nextPage"] = next ? json(*next) : json(nullptr); }});
    } else if (op == "changes") {
      extension.enumerator(container)->enumerate_changes(
          {[&](const std::vector<FileProviderItem>& items) { answer["updated"] = items_json(items); },
           [&](const std::vector<std::string>& gone) { answer["deleted"] = gone; },
           [&](const SyncAnchor& anchor, bool more) {
             answer["anchor"] = anchor_hex(anchor);
             answer["moreComing"] = more;
             if (!answer.contains("deleted")) answer["deleted"] = json::array();
           }});
    } else if (op == "anchor") {
      extension.enumerator(container)->current_sync_anchor([&](const SyncAnchor& a) { answer["anchor"] = anchor_hex(a); });
    } else if (op == "item") {
      extension.item(request->id, [&](std::optional<FileProviderItem> item,
                                                  std::optional<ExtensionError> error) {
        answer["item"] = item ? item_json(*item) : json(nullptr);
        answer["error"] = error ? error_json(*error) : json(nullptr);
      });
    } else if (op == "fetch") {
      auto progress = extension.fetch_contents(
          request->id, [&writer, seq](std::optional<std::filesystem::path> url,
                                                 std::optional<FileProviderItem> item,
                                                 std::optional<ExtensionError> error) {
            writer.send({{"seq", seq},
                         {"url", url ? json(url->string()) : json(nullptr)},
                         {"item", item ? item_json(*item) : json(nullptr)},
                         {"error", error ? error_json(*error) : json(nullptr)}});
          });
      progress->observe([&writer, seq](std::int64_t done, std::int64_t total) {
        writer.send({{"seq", seq}, {"progress", {done, total}}});
      });
      std::lock_guard lock(fetches_mutex);
      fetches[seq] = progress;
      continue;
    } else if (op == "cancel") {
      std::lock_guard lock(fetches_mutex);
      if (auto it = fetches.find(request->target); it != fetches.end())
        if (auto p = it->second.lock()) p->cancel();
      continue;
    } else if (op == "create" || op == "modify") {
      auto done = [&](std::optional<FileProviderItem> item, bool again, std::optional<ExtensionError> error) {
        answer["item"] = item ? item_json(*item) : json(nullptr);
        answer["fields"] = json::array();
        answer["fetchAgain"] = again;
        answer["error"] = error ? error_json(*error) : json(nullptr);
      };
      op == "create" ? extension.create_item(done) : extension.modify_item(done);
    } else if (op == "delete") {
      extension.delete_item(
          [&](std::optional<ExtensionError> error) { answer["error"] = error ? error_json(*error) : json(nullptr); });
    } else if (op == "invalidate") {
      extension.invalidate();
      continue;
    } else {
      answer["error"] = error_json({"NSCocoaErrorDomain", 3328, "unknown operation " + op});
    }
    writer.send(answer);
  }
  extension.wait_for_fetches();
  return 0;
}

int extension_main() {
  const char* domain = std::getenv("PONDREL_FP_DOMAIN");
  platform::FileProviderDomain d{domain != nullptr ? domain : std::string(file_provider::kDomainIdentifier),
                                 std::string(file_provider::kDomainDisplayName), 1};
  PondrelFileProviderExtension extension(
      d, std::make_shared<Store>(file_provider::exchange_folder, os_random(), extension_wait_timing()));
  return run_extension_host_protocol(extension, std::cin, std::cout);
}

}  // namespace pondrel::file_provider_extension
