#include "clipboard/file_names.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace pondrel::clipboard {

namespace {

bool is_reserved_name_char(char32_t c) {
  constexpr std::u32string_view reserved = U"\"*/:<>?\\|";
  return reserved.find(c) != std::u32string_view::npos;
}

constexpr std::string_view kFallbackName = "clipboard-file";

struct TypeRow {
  std::string_view extension;
  std::string_view type;
};

// Offer items call text files plain text; promises call them text and know a
// few more extensions. The two tables are deliberately separate.
constexpr std::array kOfferTypes = {
    TypeRow{"png", "public.png"},
    TypeRow{"jpg", "public.jpeg"},
    TypeRow{"jpeg", "public.jpeg"},
    TypeRow{"gif", "com.compuserve.gif"},
    TypeRow{"tif", "public.tiff"},
    TypeRow{"tiff", "public.tiff"},
    TypeRow{"bmp", "com.microsoft.bmp"},
    TypeRow{"heic", "public.heic"},
    TypeRow{"txt", "public.plain-text"},
    TypeRow{"log", "public.plain-text"},
    TypeRow{"pdf", "com.adobe.pdf"},
    TypeRow{"zip", "public.zip-archive"},
    TypeRow{"mp4", "public.mpeg-4"},
    TypeRow{"m4v", "public.mpeg-4"},
    TypeRow{"mov", "com.apple.quicktime-movie"},
    TypeRow{"mp3", "public.mp3"},
    TypeRow{"wav", "com.microsoft.waveform-audio"},
    TypeRow{"doc", "com.microsoft.word.doc"},
    TypeRow{"docx", "org.openxmlformats.wordprocessingml.document"},
    TypeRow{"xls", "com.microsoft.excel.xls"},
    TypeRow{"xlsx", "org.openxmlformats.spreadsheetml.sheet"},
    TypeRow{"ppt", "com.microsoft.powerpoint.ppt"},
    TypeRow{"pptx", "org.openxmlformats.presentationml.presentation"},
};

constexpr std::array kPromiseTypes = {
    TypeRow{"app", "com.apple.application-bundle"},
    TypeRow{"bmp", "com.microsoft.bmp"},
    TypeRow{"gif", "com.compuserve.gif"},
    TypeRow{"heic", "public.heic"},
    TypeRow{"heif", "public.heic"},
    TypeRow{"jpeg", "public.jpeg"},
    TypeRow{"jpg", "public.jpeg"},
    TypeRow{"pdf", "com.adobe.pdf"},
    TypeRow{"png", "public.png"},
    TypeRow{"rtf", "public.rtf"},
    TypeRow{"tif", "public.tiff"},
    TypeRow{"tiff", "public.tiff"},
    TypeRow{"mov", "com.apple.quicktime-movie"},
    TypeRow{"mp4", "public.mpeg-4"},
    TypeRow{"m4v", "public.mpeg-4"},
    TypeRow{"mp3", "public.mp3"},
    TypeRow{"wav", "com.microsoft.waveform-audio"},
    TypeRow{"zip", "public.zip-archive"},
    TypeRow{"doc", "com.microsoft.word.doc"},
    TypeRow{"docx", "org.openxmlformats.wordprocessingml.document"},
    TypeRow{"xls", "com.microsoft.excel.xls"},
    TypeRow{"xlsx", "org.openxmlformats.spreadsheetml.sheet"},
    TypeRow{"ppt", "com.microsoft.powerpoint.ppt"},
    TypeRow{"pptx", "org.openxmlformats.presentationml.presentation"},
    TypeRow{"txt", "public.text"},
    TypeRow{"log", "public.text"},
    TypeRow{"md", "public.text"},
    TypeRow{"toml", "public.text"},
    TypeRow{"json", "public.text"},
    TypeRow{"csv", "public.text"},
};

constexpr std::string_view kDataType = "public.data";

template <std::size_t N>
std::string_view look_up_type(const std::array<TypeRow, N>& table, std::string_view extension) {
  auto lower = ascii_lowercase(extension);
  auto it = std::find_if(table.begin(), table.end(), [&](const TypeRow& r) { return r.extension == lower; });
  return it == table.end() ? kDataType : it->type;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    auto u = next_utf8_unit(name, i);
    bool replace = u.code_point && (is_reserved_name_char(*u.code_point) || *u.code_point < 32 ||
                                    (*u.code_point >= 127 && *u.code_point <= 159));
    if (replace)
      out += '_';
    else
      out.append(name.substr(i, u.length));
    i += u.length;
  }
  // "." and ".." pass the character rule but would name the folder itself or
  // its parent once joined to a path.
  if (is_blank(out) || out == "." || out == "..") return std::string(kFallbackName);
  return out;
}

std::string sanitize_path_component(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    auto u = next_utf8_unit(name, i);
    bool replace = u.code_point && (*u.code_point == 0 || is_reserved_name_char(*u.code_point));
    if (replace)
      replaced += '_';
    else
      replaced.append(name.substr(i, u.length));
    i += u.length;
  }
  auto kept = trim_white_space(replaced);
  while (!kept.empty() && kept.back() == '.') kept.remove_suffix(1);
  if (kept.empty()) return std::string(kFallbackName);
  return std::string(kept);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string extension_or_data(std::string_view name) {
  auto ext = path_extension(name);
  if (!ext || !is_valid_utf8(*ext)) return "data";
  auto e = *ext;
  while (!e.empty() && e.front() == '.') e.remove_prefix(1);
  if (e.empty()) return "data";
  return ascii_lowercase(e);
}

std::string_view offer_content_type(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kDataType;
  return look_up_type(kOfferTypes, name.substr(dot + 1));
}

std::string_view promise_file_type(std::string_view name) {
  auto ext = path_extension(name);
  if (!ext || !is_valid_utf8(*ext)) return kDataType;
  return look_up_type(kPromiseTypes, *ext);
}

std::optional<std::string_view> TextSplitter::next() {
  if (done) return std::nullopt;
  auto at = rest.find(separator);
  if (at == std::string_view::npos) {
    done = true;
    return rest;
  }
  auto piece = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return piece;
}

std::optional<std::string> next_path_component(TextSplitter& pieces) {
  while (auto piece = pieces.next())
    if (!piece->empty()) return sanitize_file_name(*piece);
  return std::nullopt;
}

std::optional<std::string> next_nonblank_line(TextSplitter& lines) {
  while (auto line = lines.next()) {
    auto t = trim_white_space(*line);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

}  // namespace pondrel::clipboard
