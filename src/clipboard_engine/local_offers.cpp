#include "clipboard_engine/local_offers.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <numeric>

#include "clipboard_engine/file_manifest.hpp"
#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "wire/codec.hpp"

namespace pondrel::clipboard_engine {

namespace {

namespace fs = std::filesystem;
const log::Logger kLocalOffersLog("pondrel::clipboard");

constexpr clipboard::ImageFormat kDetectedFormats[] = {clipboard::kFormatPng, clipboard::kFormatJpeg,
                                                       clipboard::kFormatTiff, clipboard::kFormatGif};

void sort_unique(std::vector<clipboard::ImageFormat>& formats) {
  std::sort(formats.begin(), formats.end());
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
}

// As numbers: "[1, 3]".
std::vector<unsigned> codes(const std::vector<clipboard::ImageFormat>& formats) {
  return {formats.begin(), formats.end()};
}

}  // namespace

Result<std::vector<clipboard::ImageFormat>> pasteboard_image_formats() {
  std::vector<clipboard::ImageFormat> found;
  for (auto format : kDetectedFormats) {
    auto present = mac::clipboard::pasteboard_has_any_type(clipboard::image_type_names(format));
    if (!present) return unexpected(std::move(present.error()));
    if (*present) found.push_back(format);
  }
  sort_unique(found);
  if (!found.empty())
    kLocalOffersLog.info("[clip:image] macOS image offer available formats={} pasteboard_types={}", codes(found),
              mac::clipboard::pasteboard_types());
  return found;
}

std::vector<clipboard::ImageFormat> copied_image_file_formats(std::span<const fs::path> paths) {
  std::vector<clipboard::ImageFormat> found;
  for (const auto& path : paths)
    if (auto format = clipboard::first_image_file_format(std::span(&path, 1))) found.push_back(*format);
  sort_unique(found);
  if (!found.empty()) {
    std::vector<std::string> files;
    for (const auto& p : paths) files.push_back(p.string());
    kLocalOffersLog.info("[clip:image] macOS image file offer available formats={} files={}", codes(found), files);
  }
  return found;
}

std::uint64_t publish_local_image_offer(OutboundSender& sender, ClipboardShared& shared,
                                        std::vector<clipboard::ImageFormat> formats,
                                        std::optional<std::uint32_t> sequence) {
  const std::uint64_t offer_id = shared.ids->next();
  insert_local_image_offer(shared, offer_id, LocalImageOffer{formats, sequence, std::nullopt});
  kLocalOffersLog.info("[clip:image] local image offer published offer={} formats={}; bytes wait for paste request", offer_id,
            codes(formats));
  (void)sender.send_blocking(wire::ClipImageOffer{offer_id, std::move(formats)});
  return offer_id;
}

FileOfferResult publish_local_file_offer(OutboundSender& sender, ClipboardShared& shared,
                                         std::span<const fs::path> paths, bool cut) {
  auto manifest = build_file_manifest(paths, [&] { return shared.ids->next(); });
  if (!manifest) {
    kLocalOffersLog.warn("[clip:offer] not publishing incomplete directory tree: {}", manifest.error().text);
    return FileOfferResult::ManifestFailed;
  }
  if (manifest->entries.empty()) return FileOfferResult::NothingToOffer;

  const std::uint64_t batch_id = shared.ids->next();
  const bool batch_cut = cut && manifest->folder_count == 0;
  const std::uint64_t total_size =
      std::accumulate(manifest->sources.begin(), manifest->sources.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const auto& s) { return sum + s.second.size; });
  kLocalOffersLog.info(
      "[clip:offer] copied paths={} entries={} files={} dirs={} batch={} total_size={} cut={} "
      "deferred_until_paste=true ids_are_source_path_hashes=true",
      paths.size(), manifest->entries.size(), manifest->sources.size(), manifest->folder_count, batch_id, total_size,
      batch_cut);

  wire::Message offer = wire::ClipFilesOffer{batch_id, std::move(manifest->entries), batch_cut};
  if (wire::encode_message(offer).size() > kFileOfferFrameBudget) {
    kLocalOffersLog.warn("[clip:offer] directory manifest exceeds single routed frame budget; batch={} not published", batch_id);
    return FileOfferResult::OverBudget;
  }
  {
    std::lock_guard lock(shared.local_file_offers->mutex);
    shared.local_file_offers->map.insert_or_assign(
        batch_id, LocalFileOffer{std::make_shared<const FileSources>(std::move(manifest->sources)), batch_cut, false});
  }
  if (sender.send_blocking(std::move(offer)).ok()) {
    kLocalOffersLog.info("[clip:offer] published file promise batch={} (no file bytes sent yet)", batch_id);
    return FileOfferResult::Published;
  }
  {
    std::lock_guard lock(shared.local_file_offers->mutex);
    shared.local_file_offers->map.erase(batch_id);
  }
  kLocalOffersLog.warn("[clip:offer] failed to publish file offer batch={}", batch_id);
  return FileOfferResult::SendFailed;
}

}  // namespace pondrel::clipboard_engine
