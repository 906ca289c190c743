#include "clipboard_engine/file_promises.hpp"

#include <fmt/format.h>

#include "clipboard/file_names.hpp"
#include "common/log.hpp"
#include "common/printable.hpp"
#include "mac/clipboard/paste_gate.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kFilePromisesLog("pondrel::clipboard::platform");

constexpr std::string_view kFallbackName = "clipboard-file";

platform::SystemError promise_error() { return {std::string(kPromiseErrorDomain), kPromiseErrorCode, std::nullopt}; }

}  // namespace

const std::vector<std::string> kPromisePasteboardTypes = {
    "com.apple.pasteboard.promised-file-content-type",
    "com.apple.pasteboard.promised-file-name",
    "com.apple.pasteboard.promised-suggested-file-name",
    "com.apple.pasteboard.NSFilePromiseID",
    "NSFilesPromisePboardType",
    "Apple files promise pasteboard type",
    "com.apple.pasteboard.promised-file-url",
};

std::optional<std::string> FilePromiseDelegate::file_name(std::string_view) {
  if (!entry_) return std::string(kFallbackName);
  return clipboard::sanitize_file_name(entry_->name);
}

void FilePromiseDelegate::write_promise(const std::filesystem::path& destination,
                                        platform::FilePromiseCompletion done) {
  if (!done) return;
  if (!entry_) {
    kFilePromisesLog.warn("[clip:file] promise delegate missing state");
    done(promise_error());
    return;
  }
  auto& e = *entry_;
  if (destination.empty()) {
    kFilePromisesLog.warn("[clip:file] promise delegate missing destination batch={} file={}", e.batch_id, e.file_id);
    done(promise_error());
    return;
  }
  writes_->acquire();
  auto fetched = fetch_.fetch_to(e, destination);
  writes_->release();
  if (!fetched) {
    kFilePromisesLog.warn("[clip:file] NSFilePromiseProvider failed batch={} file={} path={}: {}", e.batch_id, e.file_id,
              destination.string(), fetched.error().text);
    done(promise_error());
    return;
  }
  kFilePromisesLog.info("[clip:file] NSFilePromiseProvider wrote batch={} file={} path={}", e.batch_id, e.file_id,
            destination.string());
  done(std::nullopt);
}

std::vector<std::string> FilePromiseOwner::extensions() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(clipboard::extension_or_data(e->name));
  return out;
}

void FilePromiseOwner::provide_data(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                                    std::string_view type) {
  if (type.empty()) {
    kFilePromisesLog.warn("[clip:file] macOS pasteboard owner missing requested type");
    return;
  }
  const auto* first = entries_.empty() ? nullptr : entries_.front().get();
  if (type == kPromisePasteboardTypes[0]) {
    item.set_string(type, first ? clipboard::promise_file_type(first->name) : std::string_view("public.data"));
  } else if (type == kPromisePasteboardTypes[1] || type == kPromisePasteboardTypes[2]) {
    item.set_string(type, first ? clipboard::sanitize_file_name(first->name) : std::string(kFallbackName));
  } else if (type == kPromisePasteboardTypes[3]) {
    item.set_string(type, fmt::format("pondrel-{}", batch_id_));
  } else if (type == kPromisePasteboardTypes[4] || type == kPromisePasteboardTypes[5]) {
    const auto exts = extensions();
    item.set_data(type, platform::property_list_from_strings(exts));
  } else if (type == platform::kPromisedFileUrl || type == platform::kPasteboardTypeFileUrl) {
    provide_file_url(pasteboard, item, type);
  } else {
    kFilePromisesLog.warn("[clip:file] macOS pasteboard owner unsupported type {} batch={}", type, batch_id_);
  }
}

void FilePromiseOwner::provide_file_url(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                                        std::string_view type) {
  if (!mac::clipboard::has_paste_intent(pasteboard, *intent_, clock_)) {
    kFilePromisesLog.warn("[clip:file] macOS refused early owner file data request batch={} type={} reason=no_paste_intent",
              batch_id_, type);
    return;
  }
  if (entries_.empty()) {
    kFilePromisesLog.warn("[clip:file] macOS pasteboard owner has no files batch={}", batch_id_);
    return;
  }
  const auto location = mac::clipboard::paste_location_path(pasteboard);
  std::uint64_t index = 0;
  {
    std::lock_guard lock(next_mutex_);
    auto& next = next_[type == platform::kPromisedFileUrl ? location.value_or(std::string()) : std::string()];
    index = next;
    if (index + 1 < entries_.size()) next = index + 1;
  }
  auto& e = *entries_[std::min<std::uint64_t>(index, entries_.size() - 1)];
  auto local = local_copy_for_paste(e, fetch_, pasteboard, type);
  if (!local) {
    kFilePromisesLog.warn("[clip:file] macOS owner failed promised file request batch={} name=\"{}\": {}", batch_id_,
              printable(e.name), local.error().text);
    return;
  }
  item.set_string(type, platform::file_url_for_path(local->string()));
  kFilePromisesLog.info("[clip:file] macOS owner provided promised file URL batch={} file={} path={}", batch_id_, e.file_id,
            local->string());
}

}  // namespace pondrel::clipboard_engine
