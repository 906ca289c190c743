#include "mac/clipboard/file_list.hpp"

#include "platform/pasteboard.hpp"

namespace pondrel::mac::clipboard {

Result<std::int64_t> set_clipboard_file_list(const std::vector<std::filesystem::path>& paths) {
  auto board = platform::general_pasteboard();
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  if (paths.empty()) return board->change_count();
  std::vector<platform::PasteboardItem> items;
  items.reserve(paths.size());
  for (const auto& p : paths) {
    platform::PasteboardItem item;
    item.set_string(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(p.string()));
    items.push_back(std::move(item));
  }
  return board->clear_and_write(std::move(items));
}

}  // namespace pondrel::mac::clipboard
