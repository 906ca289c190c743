#pragma once
// Pasteboard change counts recorded right after this process put remote
// content (files, a delayed image) on the pasteboard, so the poll thread
// does not offer it back. 0 = none.
#include <atomic>
#include <cstdint>

namespace pondrel::clipboard_engine {

inline std::atomic<std::uint32_t> installed_change_count{0};
inline std::atomic<std::uint32_t> installed_image_change_count{0};
// The batch of the last remote file list put on the pasteboard; 0 = none.
inline std::atomic<std::uint64_t> installed_file_batch{0};

}  // namespace pondrel::clipboard_engine
