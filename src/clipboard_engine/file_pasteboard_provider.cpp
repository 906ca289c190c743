#include "clipboard_engine/file_pasteboard_provider.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "clipboard/file_names.hpp"
#include "common/log.hpp"
#include "common/printable.hpp"
#include "mac/clipboard/paste_gate.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFilePasteboardProviderLog("pondrel::clipboard::platform");

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The answers that need only the offer: the type, what is written, and the
// info line that names it.
struct OfferAnswer {
  std::string_view type;
  Bytes (*data)(const RemoteFileEntry&);
  std::string_view what;  // in "[clip:file] macOS provided {what} batch=..."
  bool names_extension = false;  // the line also says which extension it promised
};

Bytes legacy_promise_list(const RemoteFileEntry& e) {
  const std::string ext[] = {clipboard::extension_or_data(e.name)};
  return platform::property_list_from_strings(ext);
}

const std::array kOfferAnswers = {
    OfferAnswer{"com.apple.pasteboard.promised-file-content-type",
                [](const RemoteFileEntry& e) { return text_bytes(clipboard::promise_file_type(e.name)); },
                "promised content type"},
    OfferAnswer{"com.apple.pasteboard.promised-file-name",
                [](const RemoteFileEntry& e) { return text_bytes(clipboard::sanitize_file_name(e.name)); },
                "promised file name"},
    OfferAnswer{"com.apple.pasteboard.promised-suggested-file-name",
                [](const RemoteFileEntry& e) { return text_bytes(clipboard::sanitize_file_name(e.name)); },
                "promised file name"},
    OfferAnswer{"com.apple.pasteboard.NSFilePromiseID",
                [](const RemoteFileEntry& e) { return text_bytes(fmt::format("pondrel-{}-{}", e.batch_id, e.file_id)); },
                "promise id"},
    OfferAnswer{"NSFilesPromisePboardType", legacy_promise_list, "legacy file promise", true},
    OfferAnswer{"Apple files promise pasteboard type", legacy_promise_list, "legacy file promise", true},
};

constexpr std::string_view kPromisedFileUrl = "com.apple.pasteboard.promised-file-url";

}  // namespace

Result<std::filesystem::path> local_copy_for_paste(RemoteFileEntry& e, const FileFetch& fetch,
                                                   platform::Pasteboard& pasteboard, std::string_view type) {
  const auto location = type == kPromisedFileUrl ? mac::clipboard::paste_location_path(pasteboard) : std::nullopt;
  if (!location) return fetch.materialize(e);
  const auto destination = unique_destination_path(*location, e.name, [&] { return e.ids->next(); });
  if (auto fetched = fetch.fetch_to(e, destination); !fetched) return unexpected(std::move(fetched.error()));
  return destination;
}

void FilePasteboardProvider::provide_data(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                                          std::string_view type) {
  if (type.empty()) {
    kFilePasteboardProviderLog.warn("[clip:file] macOS data provider missing requested type");
    return;
  }
  for (const auto& answer : kOfferAnswers) {
    if (answer.type != type) continue;
    item.set_data(type, answer.data(*entry_));
    if (answer.names_extension)
      kFilePasteboardProviderLog.info("[clip:file] macOS provided {} batch={} file={} ext={} type={}", answer.what,
                                      entry_->batch_id, entry_->file_id, clipboard::extension_or_data(entry_->name),
                                      type);
    else
      kFilePasteboardProviderLog.info("[clip:file] macOS provided {} batch={} file={} type={}", answer.what,
                                      entry_->batch_id, entry_->file_id, type);
    return;
  }
  if (type == kPromisedFileUrl || type == platform::kPasteboardTypeFileUrl) {
    provide_file_url(pasteboard, item, type);
    return;
  }
  kFilePasteboardProviderLog.warn("[clip:file] macOS data provider unsupported type {} batch={} file={}", type,
                                  entry_->batch_id, entry_->file_id);
}

void FilePasteboardProvider::provide_file_url(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                                              std::string_view type) {
  auto& e = *entry_;
  if (!mac::clipboard::has_paste_intent(pasteboard, *intent_, clock_)) {
    kFilePasteboardProviderLog.warn(
        "[clip:file] macOS refused early file data request batch={} file={} type={} reason=no_paste_intent", e.batch_id,
        e.file_id, type);
    return;
  }
  auto local = local_copy_for_paste(e, fetch_, pasteboard, type);
  if (!local) {
    kFilePasteboardProviderLog.warn("[clip:file] macOS failed delayed file request batch={} file={} name=\"{}\": {}",
                                    e.batch_id, e.file_id, printable(e.name), local.error().text);
    return;
  }
  item.set_data(type, text_bytes(platform::file_url_for_path(local->string())));
  kFilePasteboardProviderLog.info("[clip:file] macOS provided delayed file URL batch={} file={} path={}", e.batch_id,
                                  e.file_id, local->string());
}

}  // namespace pondrel::clipboard_engine
