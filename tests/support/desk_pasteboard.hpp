#pragma once
// A user's copy of a text on the desk's pasteboard, for tests that need the
// pasteboard to hold something newer than what they put there. Needs the
// platform library.
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pasteboard.hpp"

namespace pondrel::testing {

// True once the text is the pasteboard's only item.
inline bool copy_text_on_desk(std::string_view text) {
  auto board = platform::general_pasteboard();
  if (!board) return false;
  platform::PasteboardItem item;
  item.set_string(platform::kPasteboardTypeString, text);
  std::vector<platform::PasteboardItem> items;
  items.push_back(std::move(item));
  return board->clear_and_write(std::move(items)).has_value();
}

}  // namespace pondrel::testing
