#include "platform/uniform_types.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"

namespace pondrel::platform {

namespace {

struct TypeEntry {
  std::string_view identifier;
  std::string_view extensions;  // blank-separated; empty for abstract types
};

// A small part of the registry: the types the clipboard writes and common
// document types, every one of them conforming to public.data except the
// folder and the abstract item.
constexpr std::array kTypes = {
    TypeEntry{"public.item", ""},
    TypeEntry{"public.data", ""},
    TypeEntry{"public.content", ""},
    TypeEntry{"public.folder", ""},
    TypeEntry{"public.text", ""},
    TypeEntry{"public.plain-text", "txt text log"},
    TypeEntry{"public.utf8-plain-text", ""},
    TypeEntry{"public.rtf", "rtf"},
    TypeEntry{"public.html", "html htm"},
    TypeEntry{"public.json", "json"},
    TypeEntry{"public.comma-separated-values-text", "csv"},
    TypeEntry{"net.daringfireball.markdown", "md markdown"},
    TypeEntry{"public.png", "png"},
    TypeEntry{"public.jpeg", "jpg jpeg"},
    TypeEntry{"com.compuserve.gif", "gif"},
    TypeEntry{"public.tiff", "tif tiff"},
    TypeEntry{"com.microsoft.bmp", "bmp"},
    TypeEntry{"public.heic", "heic heif"},
    TypeEntry{"com.adobe.pdf", "pdf"},
    TypeEntry{"public.zip-archive", "zip"},
    TypeEntry{"public.mpeg-4", "mp4 m4v"},
    TypeEntry{"com.apple.quicktime-movie", "mov"},
    TypeEntry{"public.mp3", "mp3"},
    TypeEntry{"com.microsoft.waveform-audio", "wav"},
    TypeEntry{"com.microsoft.word.doc", "doc"},
    TypeEntry{"org.openxmlformats.wordprocessingml.document", "docx"},
    TypeEntry{"com.microsoft.excel.xls", "xls"},
    TypeEntry{"org.openxmlformats.spreadsheetml.sheet", "xlsx"},
    TypeEntry{"com.microsoft.powerpoint.ppt", "ppt"},
    TypeEntry{"org.openxmlformats.presentationml.presentation", "pptx"},
};

bool has_extension(std::string_view list, std::string_view ext) {
  while (!list.empty()) {
    auto at = list.find(' ');
    if (list.substr(0, at) == ext) return true;
    if (at == std::string_view::npos) break;
    list.remove_prefix(at + 1);
  }
  return false;
}

}  // namespace

bool is_known_type(std::string_view identifier) {
  return std::any_of(kTypes.begin(), kTypes.end(), [&](const TypeEntry& t) { return t.identifier == identifier; });
}

std::optional<std::string> data_type_for_extension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  auto lower = ascii_lowercase(extension);
  for (const auto& t : kTypes)
    if (has_extension(t.extensions, lower)) return std::string(t.identifier);
  return std::nullopt;
}

}  // namespace pondrel::platform
