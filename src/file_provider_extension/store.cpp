#include "file_provider_extension/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "common/regular_file.hpp"
#include "common/utf8.hpp"
#include "file_provider/exchange_files.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {

namespace fs = std::filesystem;
using file_provider::ExchangeFolder;

namespace {

std::optional<std::uintmax_t> size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

unexpected<ExtensionError> file_error(const std::error_code& ec) {
  return ext_fail(kCocoaErrorDomain, kCocoaFileWriteUnknown, ec.message());
}

// What moves while the core works: the claim of the request, and the bytes
// arriving in the part file and then at the output.
struct Observed {
  bool request_there = true;
  std::optional<std::uintmax_t> part_size;
  std::optional<std::uintmax_t> output_size;
  bool operator==(const Observed&) const = default;
};

fs::path part_path(const fs::path& output) {
  fs::path p = output;
  p += ".pondrel-part";
  return p;
}

}  // namespace

WaitTiming extension_wait_timing() {
  WaitTiming timing;
  if (const char* silence = std::getenv("PONDREL_TEST_FP_SILENCE_MS"); silence != nullptr && silence[0] != '\0')
    timing.silence_limit = std::chrono::milliseconds(std::strtoull(silence, nullptr, 10));
  return timing;
}

Store::Store(FolderLookup folder, RandomSource& random, WaitTiming timing)
    : folder_(std::move(folder)), random_(random), timing_(timing) {}

file_provider::OfferManifest Store::manifest() const {
  auto folder = folder_();
  if (!folder) return {};
  auto bytes = read_regular_file(folder->manifest(), file_provider::kMaxManifestBytes, Links::Refuse);
  if (!bytes) return {};
  auto m = file_provider::decode_manifest(std::span<const std::uint8_t>(*bytes));
  if (!m) return {};
  return *m;
}

std::optional<FileProviderItem> Store::item_for(std::string_view identifier) const {
  if (identifier == platform::kRootContainerItemIdentifier || identifier == platform::kWorkingSetItemIdentifier)
    return FileProviderItem::root();
  for (const auto& offer : manifest().items)
    if (offer.id == identifier) return FileProviderItem::from(offer);
  return std::nullopt;
}

std::vector<FileProviderItem> Store::root_items() const {
  std::vector<FileProviderItem> items;
  for (const auto& offer : manifest().items) items.push_back(FileProviderItem::from(offer));
  return items;
}

std::array<std::uint8_t, 8> Store::sync_anchor() const {
  const auto g = manifest().generation;
  std::array<std::uint8_t, 8> anchor{};
  for (std::size_t i = 0; i < anchor.size(); ++i) anchor[i] = static_cast<std::uint8_t>(g >> (8 * i));
  return anchor;
}

ExtResult<fs::path> Store::materialize_content(const FileProviderItem& item, Progress& progress) const {
  auto folder = folder_();
  if (!folder) return ext_fail(kCocoaErrorDomain, kCocoaFileNoSuchFile, folder.error().text);
  std::error_code ec;
  fs::create_directories(folder->materialized(), ec);
  if (ec) return file_error(ec);
  if (!item.offer || !item.offer->batch_id || !item.offer->file_id)
    return ext_fail(kCocoaErrorDomain, kCocoaFileNoSuchFile);
  const auto batch = *item.offer->batch_id;
  const auto file = *item.offer->file_id;
  const fs::path output = folder->materialized() / file_provider::materialized_name(batch, file, item.filename());
  if (auto r = request_materialization(*folder, batch, file, output, progress); !r) return unexpected(r.error());
  // The core's word alone is not enough: what lies there must be the offer.
  const auto size = size_of(output);
  if (item.offer->size >= 0 && size != static_cast<std::uintmax_t>(item.offer->size))
    return ext_fail(kExtensionErrorDomain, kTransferFailedCode,
                    fmt::format("materialized size {} does not match the offered {}", size.value_or(0),
                                item.offer->size));
  progress.set_completed(progress.total());
  return output;
}

ExtResult<void> Store::request_materialization(const ExchangeFolder& folder, std::uint64_t batch_id,
                                               std::uint64_t file_id, const fs::path& output,
                                               Progress& progress) const {
  for (const auto& dir : {folder.requests(), folder.responses()}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return file_error(ec);
  }
  const std::string stem = file_provider::request_stem(batch_id, file_id, random_);
  const fs::path request = folder.requests() / (stem + std::string(file_provider::kRequestExtension));
  const fs::path response = folder.responses() / (stem + std::string(file_provider::kResponseExtension));
  if (auto w = file_provider::write_exchange_file(request, file_provider::request_text({batch_id, file_id, output.string()}));
      !w)
    return ext_fail(kCocoaErrorDomain, kCocoaFileWriteUnknown, w.error().text);

  auto take_back = [&] {
    std::error_code ignored;
    fs::remove(request, ignored);
  };
  Observed last;
  const auto written_at = std::chrono::steady_clock::now();
  auto last_moved = written_at;
  for (;;) {
    if (progress.cancelled()) {
      take_back();
      return ext_fail(kCocoaErrorDomain, kCocoaUserCancelled);
    }
    std::error_code ec;
    Observed now_seen{fs::exists(request, ec), size_of(part_path(output)), size_of(output)};
    if (auto arrived = std::max(now_seen.part_size.value_or(0), now_seen.output_size.value_or(0)); arrived > 0)
      progress.set_completed(std::min<std::int64_t>(static_cast<std::int64_t>(arrived), progress.total()));
    if (auto bytes = read_regular_file(response, file_provider::kMaxResponseFileBytes, Links::Refuse)) {
      std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (is_valid_utf8(text)) {
        std::error_code ignored;
        fs::remove(response, ignored);
        if (auto outcome = file_provider::parse_response(text); !outcome)
          return ext_fail(kExtensionErrorDomain, kTransferFailedCode, outcome.error().text);
        return {};
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now_seen != last) {
      last = now_seen;
      last_moved = now;  // the claim itself counts as news
    }
    // Unclaimed, the request only waits its turn behind the core's other
    // fetches; claimed, its own silence is what counts.
    const bool timed_out = now_seen.request_there ? now - written_at >= timing_.unclaimed_limit
                                                  : now - last_moved >= timing_.silence_limit;
    if (timed_out) {
      take_back();
      return ext_fail(kExtensionErrorDomain, kTransferTimedOutCode, "Pondrel transfer timed out");
    }
    std::this_thread::sleep_for(timing_.poll);
  }
}

}  // namespace pondrel::file_provider_extension
