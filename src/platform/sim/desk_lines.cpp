#include "platform/sim/desk_lines.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pondrel::platform::sim {

namespace {

// Floating-point numbers go through the library's own serializer, so their
// shortest form and the ".0" of whole numbers stay exactly its own.
void add_number(std::string& out, double v) { out += nlohmann::json(v).dump(); }

// Names and sources are the desk's own words; anything that would need
// escaping is left to the library.
void add_string(std::string& out, const char* s) {
  const std::size_t n = std::strlen(s);
  if (std::all_of(s, s + n, [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; })) {
    out += '"';
    out.append(s, n);
    out += '"';
  } else {
    out += nlohmann::json(s).dump();
  }
}

void add_key(std::string& out, const char* key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// JSON objects keep their members sorted by name, and numeric keys are
// names like any other: "100" sorts before "87".
template <class Map>
std::vector<std::pair<std::string, typename Map::mapped_type>> by_name(const Map& m) {
  std::vector<std::pair<std::string, typename Map::mapped_type>> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.emplace_back(std::to_string(k), v);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace

std::string cursor_state_text(const CursorState& s) {
  std::string out;
  out.reserve(160);
  out += "{\n  \"caps_lock\": ";
  out += s.caps_lock ? "true" : "false";
  out += ",\n  \"held_modifiers\": [";
  bool first = true;
  for (auto code : s.held_modifiers) {
    out += first ? "\n    " : ",\n    ";
    out += std::to_string(code);
    first = false;
  }
  out += first ? "]" : "\n  ]";
  out += ",\n  \"hidden\": {";
  first = true;
  for (const auto& [id, hidden] : by_name(s.hidden)) {
    out += first ? "\n    \"" : ",\n    \"";
    out += id;
    out += "\": ";
    out += hidden ? "true" : "false";
    first = false;
  }
  out += first ? "}" : "\n  }";
  out += ",\n  \"x\": ";
  add_number(out, s.x);
  out += ",\n  \"y\": ";
  add_number(out, s.y);
  out += "\n}\n";
  return out;
}

std::string event_line(const Event& e, const char* source, const char* kind, std::optional<std::int64_t> at_ms) {
  std::string out;
  out.reserve(128);
  out += '{';
  if (at_ms) {
    add_key(out, "at_ms", true);
    out += std::to_string(*at_ms);
  }
  add_key(out, "fields", !at_ms);
  out += '{';
  bool first = true;
  for (const auto& [field, value] : by_name(e.fields)) {
    add_key(out, field.c_str(), first);
    out += std::to_string(value);
    first = false;
  }
  out += '}';
  add_key(out, "flags");
  out += std::to_string(e.flags);
  if (kind != nullptr) {
    add_key(out, "kind");
    add_string(out, kind);
  }
  add_key(out, "source");
  add_string(out, source);
  if (e.timestamp != 0) {
    add_key(out, "timestamp");
    out += std::to_string(e.timestamp);
  }
  add_key(out, "type");
  out += std::to_string(e.type);
  add_key(out, "x");
  add_number(out, e.x);
  add_key(out, "y");
  add_number(out, e.y);
  out += '}';
  return out;
}

std::string warp_line(double x, double y) {
  std::string out = "{\"kind\":\"warp\",\"x\":";
  add_number(out, x);
  out += ",\"y\":";
  add_number(out, y);
  out += '}';
  return out;
}

}  // namespace pondrel::platform::sim
