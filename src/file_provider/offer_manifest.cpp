#include "file_provider/offer_manifest.hpp"

#include <fmt/format.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace pondrel::file_provider {

namespace {

using nlohmann::json;

std::optional<std::uint64_t> as_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Missing or null: absent. Otherwise it must convert.
template <class T, class Convert>
bool optional_member(const json& obj, const char* key, std::optional<T>& out, Convert convert) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto v = convert(*it);
  if (!v) return false;
  out = std::move(*v);
  return true;
}

std::optional<std::string> as_string(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

unexpected<Error> invalid(std::string what) { return fail(ErrorKind::InvalidData, std::move(what)); }

Result<FileOffer> decode_offer(const json& obj) {
  if (!obj.is_object()) return invalid("item is not an object");
  FileOffer offer;
  auto id = obj.find("id");
  auto name = obj.find("name");
  auto size = obj.find("size");
  if (id == obj.end() || !id->is_string()) return invalid("item id");
  if (name == obj.end() || !name->is_string()) return invalid("item name");
  if (size == obj.end()) return invalid("item size");
  auto s = as_i64(*size);
  if (!s) return invalid("item size");
  offer.id = id->get<std::string>();
  offer.name = name->get<std::string>();
  offer.size = *s;
  if (!optional_member(obj, "contentType", offer.content_type, as_string)) return invalid("item contentType");
  if (!optional_member(obj, "peerId", offer.peer_id, as_string)) return invalid("item peerId");
  if (!optional_member(obj, "batchId", offer.batch_id, as_u64)) return invalid("item batchId");
  if (!optional_member(obj, "fileId", offer.file_id, as_u64)) return invalid("item fileId");
  return offer;
}

}  // namespace

std::string offer_id(std::uint64_t batch_id, std::uint64_t file_id) {
  return fmt::format("clip-{}-{}", batch_id, file_id);
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
          out += c;
    }
  }
  return out;
}

std::string manifest_text(const OfferManifest& manifest) {
  std::string out = fmt::format("{{\n  \"generation\": {},\n  \"items\": [\n", manifest.generation);
  bool first = true;
  for (const auto& item : manifest.items) {
    if (!first) out += ",\n";
    first = false;
    out += fmt::format("    {{\"id\":\"{}\",\"name\":\"{}\",\"size\":{}", json_escape(item.id), json_escape(item.name),
                       item.size);
    if (item.content_type) out += fmt::format(",\"contentType\":\"{}\"", json_escape(*item.content_type));
    if (item.batch_id) out += fmt::format(",\"batchId\":{}", *item.batch_id);
    if (item.file_id) out += fmt::format(",\"fileId\":{}", *item.file_id);
    out += "}";
  }
  out += "\n  ]\n}\n";
  return out;
}

Result<OfferManifest> decode_manifest(std::string_view text) {
  auto root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return invalid("offers.json is not JSON");
  if (!root.is_object()) return invalid("offers.json root is not an object");
  auto generation = root.find("generation");
  if (generation == root.end()) return invalid("generation missing");
  auto g = as_u64(*generation);
  if (!g) return invalid("generation");
  auto items = root.find("items");
  if (items == root.end() || !items->is_array()) return invalid("items");
  OfferManifest manifest;
  manifest.generation = *g;
  for (const auto& element : *items) {
    auto offer = decode_offer(element);
    if (!offer) return unexpected(offer.error());
    manifest.items.push_back(std::move(*offer));
  }
  return manifest;
}

Result<OfferManifest> decode_manifest(std::span<const std::uint8_t> bytes) {
  return decode_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace pondrel::file_provider
