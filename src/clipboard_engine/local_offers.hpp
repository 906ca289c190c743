#pragma once
// The poll thread's image and file publication: what it finds of copied
// images and files on the pasteboard, and how it announces them. Only the
// announcement travels at copy time (a format list, a file manifest); the
// bytes are read when a peer asks, from the records kept here in
// local_image_offers and local_file_offers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "clipboard/image_format.hpp"
#include "clipboard_engine/shared.hpp"
#include "common/error.hpp"

namespace pondrel::clipboard_engine {

// An encoded ClipFilesOffer longer than this would not fit one routed frame.
inline constexpr std::size_t kFileOfferFrameBudget = 917504;

// The image formats (1 to 4) whose pasteboard types are present, ascending;
// an error when the pasteboard cannot be asked.
Result<std::vector<clipboard::ImageFormat>> pasteboard_image_formats();

// The formats of the copied paths that are regular image files, ascending
// and without repeats.
std::vector<clipboard::ImageFormat> copied_image_file_formats(std::span<const std::filesystem::path> paths);

// Records the offer (dropping the oldest beyond the limit) and announces it;
// a failed send is not undone. Returns the offer id.
std::uint64_t publish_local_image_offer(OutboundSender& sender, ClipboardShared& shared,
                                        std::vector<clipboard::ImageFormat> formats,
                                        std::optional<std::uint32_t> sequence);

enum class FileOfferResult { Published, ManifestFailed, NothingToOffer, OverBudget, SendFailed };

// Builds the manifest of the copied paths and announces it as one batch,
// kept in local_file_offers while the announcement stands. A cut stays a cut
// only for files alone: a folder is never moved.
FileOfferResult publish_local_file_offer(OutboundSender& sender, ClipboardShared& shared,
                                         std::span<const std::filesystem::path> paths, bool cut);

}  // namespace pondrel::clipboard_engine
