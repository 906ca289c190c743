#include "sim_cli/pasteboard_cli.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clipboard/image_codec.hpp"
#include "common/regular_file.hpp"
#include "platform/pasteboard.hpp"
#include "sim_cli/cli_verbs.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::PasteboardItem;
using platform::file_url_for_path;
using platform::general_pasteboard;
using platform::kPasteboardTypeFileUrl;
using platform::kPasteboardTypeString;

int report(const std::string& text, int status) {
  std::cerr << "pondrel-sim: " << text << "\n";
  return status;
}

namespace {

// The system's type for BMP images.
constexpr std::string_view kBmpType = "com.microsoft.bmp";

int write_items(std::vector<PasteboardItem> items) {
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  if (auto r = board->clear_and_write(std::move(items)); !r) return report(r.error().text, 1);
  return 0;
}

// One item per path, each carrying its file URL, as the Finder writes a
// selection. The pasteboard has no mark for a cut: the Finder decides to
// move only when the user pastes, so a cut leaves the same items as a copy.
int copy_paths(const std::vector<std::string>& args, std::string_view usage) {
  if (args.size() < 2) return report(std::string(usage), 2);
  std::vector<PasteboardItem> items;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    const auto path = std::filesystem::absolute(args[i], ec);
    if (ec) return report(args[i] + ": " + ec.message(), 1);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return report(args[i] + ": no such file", 1);
    PasteboardItem item;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // a folder's URL path has no trailing "/"
    item.set_string(kPasteboardTypeFileUrl, file_url_for_path(text));
    items.push_back(std::move(item));
  }
  return write_items(std::move(items));
}

}  // namespace

int cmd_copy_image(const std::vector<std::string>& args) {
  if (args.size() != 2) return report("copy-image FILE", 2);
  namespace cb = pondrel::clipboard;
  auto bytes = read_regular_file(args[1], cb::kImageDecodeLimit, Links::Follow);
  if (!bytes) return report(args[1] + ": " + bytes.error().text, 1);
  PasteboardItem item;
  if (auto format = cb::image_format_of_signature(*bytes); format && *format == cb::kFormatTiff) {
    item.set_data("public.tiff", std::move(*bytes));
  } else {
    // A BMP has no format code of the clipboard's: only its TIFF is read.
    const bool bmp = !format && bytes->size() >= 2 && (*bytes)[0] == 'B' && (*bytes)[1] == 'M';
    if (!format && !bmp) return report(args[1] + ": not a PNG, JPEG, TIFF, GIF or BMP image", 1);
    Result<std::optional<cb::RgbaImage>> image = std::optional<cb::RgbaImage>();
    if (format) {
      image = cb::decode_image_data(*format, *bytes);
    } else if (auto decoded = cb::decode_image_bytes(cb::ImageFileFormat::Bmp, *bytes)) {
      image = std::optional<cb::RgbaImage>(std::move(*decoded));
    } else {
      image = unexpected(std::move(decoded.error()));
    }
    if (!image) return report(args[1] + ": " + image.error().text, 1);
    if (!*image) return report(args[1] + ": not a PNG, JPEG, TIFF, GIF or BMP image", 1);
    auto tiff = cb::encode_tiff((*image)->width, (*image)->height, (*image)->pixels);
    if (!tiff) return report(args[1] + ": " + tiff.error().text, 1);
    item.set_data(format ? cb::image_type_names(*format).front() : std::string_view(kBmpType), std::move(*bytes));
    item.set_data("public.tiff", std::move(*tiff));
  }
  std::vector<PasteboardItem> items;
  items.push_back(std::move(item));
  return write_items(std::move(items));
}

int cmd_copy_files(const std::vector<std::string>& args) { return copy_paths(args, "copy-files PATH..."); }
int cmd_cut_files(const std::vector<std::string>& args) { return copy_paths(args, "cut-files PATH..."); }

namespace {

// The whole of standard input, a block at a time: a character at a time, a
// text of 60 MiB took 2-3 s of CPU, and on a busy machine many times that.
std::string read_standard_input() {
  std::string all;
  std::vector<char> block(1 << 20);
  while (const auto n = std::cin.rdbuf()->sgetn(block.data(), static_cast<std::streamsize>(block.size())))
    all.append(block.data(), static_cast<std::size_t>(n));
  return all;
}

}  // namespace

int cmd_copy_text(const std::vector<std::string>& args) {
  if (args.size() != 2) return report("copy-text TEXT | copy-text -", 2);
  std::string text = args[1] == "-" ? read_standard_input() : args[1];
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  PasteboardItem item;
  item.set_string(kPasteboardTypeString, text);
  std::vector<PasteboardItem> items;
  items.push_back(std::move(item));
  if (auto r = board->clear_and_write(std::move(items)); !r) return report(r.error().text, 1);
  return 0;
}

namespace {

// The user's Command+V on the desk's event tap, as the keys would arrive.
int press_command_v() {
  static constexpr std::pair<const char*, const char*> kKeys[] = {{"down", "55"}, {"down", "9"}, {"up", "9"}, {"up", "55"}};
  for (const auto& [dir, code] : kKeys)
    if (int r = cli_key({"key", dir, code}); r != 0) return r;
  return 0;
}

bool write_out(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

// An application reading one type: a promised one runs its provider.
int paste_type(const std::string& type, const std::optional<std::string>& out) {
  auto board = general_pasteboard();
  if (!board) return report("the desk has no pasteboard", 1);
  if (int r = press_command_v(); r != 0) return r;
  auto data = board->data_for_type(type);
  if (!data) return report("no data for " + type + " on the pasteboard", 1);
  if (out) {
    if (!write_out(*out, *data)) return report("cannot write " + *out, 1);
    return 0;
  }
  std::cout.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
  std::cout.flush();
  return 0;
}

}  // namespace

int cmd_paste(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::optional<std::string> type, out;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
      if (args[i] == "--type") type = args[i + 1];
      else if (args[i] == "--out") out = args[i + 1];
      else return report("paste [--type TYPE [--out FILE]]", 2);
    }
    if (!type || args.size() % 2 == 0) return report("paste [--type TYPE [--out FILE]]", 2);
    return paste_type(*type, out);
  }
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
    for (const auto& t : item.promised_types) types.push_back({{"type", t}, {"promised", true}});
    list.push_back({{"types", types}});
  }
  std::cout << nlohmann::json{{"change_count", count}, {"items", list}}.dump(2) << "\n";
  return 0;
}

}  // namespace pondrel::sim_cli
