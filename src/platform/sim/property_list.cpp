// The desk's stand-in for the system's property-list reader and writer: the
// XML form of an array of strings, which is what the older file list and
// file promise types hold.
#include <string>

#include "platform/pasteboard.hpp"

namespace pondrel::platform {

namespace {

std::optional<std::string> decode_entities(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    auto end = s.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    auto name = s.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (!name.empty() && name[0] == '#') {
      unsigned long cp = 0;
      try {
        cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                 ? std::stoul(std::string(name.substr(2)), nullptr, 16)
                 : std::stoul(std::string(name.substr(1)), nullptr, 10);
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> property_list_strings(std::span<const std::uint8_t> data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  auto open = text.find("<array>");
  auto close = text.rfind("</array>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view body = text.substr(open + 7, close - open - 7);
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    auto tag = body.find('<', at);
    if (tag == std::string_view::npos) break;
    if (body.substr(tag, 9) == "<string/>") {
      out.emplace_back();
      at = tag + 9;
      continue;
    }
    if (body.substr(tag, 8) != "<string>") return std::nullopt;  // only strings belong in this array
    auto end = body.find("</string>", tag + 8);
    if (end == std::string_view::npos) return std::nullopt;
    auto value = decode_entities(body.substr(tag + 8, end - tag - 8));
    if (!value) return std::nullopt;
    out.push_back(std::move(*value));
    at = end + 9;
  }
  return out;
}

std::vector<std::uint8_t> property_list_from_strings(std::span<const std::string> strings) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<array>\n";
  for (const auto& s : strings) {
    text += "\t<string>";
    for (char c : s) {
      if (c == '&') text += "&amp;";
      else if (c == '<') text += "&lt;";
      else if (c == '>') text += "&gt;";
      else text += c;
    }
    text += "</string>\n";
  }
  text += "</array>\n</plist>\n";
  return {text.begin(), text.end()};
}

}  // namespace pondrel::platform
