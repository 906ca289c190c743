#include "platform/sim/cli/pasteboard_cli.hpp"

#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/pasteboard.hpp"

namespace pondrel::platform::sim::cli {

namespace {

int report(const std::string& text, int status) {
  std::cerr << "pondrel-sim: " << text << "\n";
  return status;
}

}  // namespace

int cmd_copy_text(const std::vector<std::string>& args) {
  if (args.size() != 2) return report("copy-text TEXT | copy-text -", 2);
  std::string text = args[1];
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  PasteboardItem item;
  item.set_string(kPasteboardTypeString, text);
  std::vector<PasteboardItem> items;
  items.push_back(std::move(item));
  if (auto r = board->clear_and_write(std::move(items)); !r) return report(r.error().text, 1);
  return 0;
}

int cmd_paste(const std::vector<std::string>& args) {
  if (args.size() != 1) return report("paste takes no arguments", 2);
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  auto items = board->items();
  if (!items) return report(items.error().text, 1);
  for (const auto& item : *items) {
    if (const auto* data = item.data_for_type(kPasteboardTypeString)) {
      std::cout.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
      std::cout.flush();
      return 0;
    }
  }
  return report("no text on the pasteboard", 1);
}

int cmd_pasteboard(const std::vector<std::string>& args) {
  if (args.size() != 1) return report("pasteboard takes no arguments", 2);
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  auto count = board->change_count();
  auto items = board->items();
  if (!items) return report(items.error().text, 1);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : *items) {
    nlohmann::json types = nlohmann::json::array();
    for (const auto& e : item.entries) types.push_back({{"type", e.type}, {"size", e.data.size()}});
    list.push_back({{"types", types}});
  }
  std::cout << nlohmann::json{{"change_count", count}, {"items", list}}.dump(2) << "\n";
  return 0;
}

}  // namespace pondrel::platform::sim::cli
