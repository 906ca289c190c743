#include "updater/manifest.hpp"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pondrel::updater {

namespace {

using nlohmann::json;

// Builds the document like the reader's own DOM parser does, but stops at
// the first key that its object already holds: the DOM parser would keep
// the last value without a word.
class StrictDom : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    json& object = *stack_.back();
    if (object.contains(k)) {
      error = fmt::format("duplicate key \"{}\"", k);
      return false;
    }
    key_ = &object[k];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *key_ = std::move(value);
    return key_;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json value) {
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  json* key_ = nullptr;
};

enum class Key { ver, text, url, height, force, use_browser };
constexpr std::string_view kKeys[] = {"ver", "text", "url", "height", "force", "use_browser"};

unexpected<Error> wrong_type(Key key, std::string_view expected) {
  return fail(ErrorKind::InvalidData,
              fmt::format("invalid type for \"{}\": expected {}", kKeys[static_cast<int>(key)], expected));
}

Result<void> take(UpdateManifest& m, Key key, const json& v) {
  const bool optional_key = key != Key::force && key != Key::use_browser;
  if (v.is_null() && optional_key) return {};
  switch (key) {
    case Key::ver:
    case Key::url:
      if (!v.is_string()) return wrong_type(key, "a string");
      (key == Key::ver ? m.ver : m.url) = v.get<std::string>();
      return {};
    case Key::text:
      if (v.is_string()) {
        m.text = v.get<std::string>();
        return {};
      }
      if (v.is_object()) {
        std::map<std::string, std::string> texts;
        for (const auto& [k, t] : v.items()) {
          if (!t.is_string()) break;
          texts.emplace(k, t.get<std::string>());
        }
        if (texts.size() == v.size()) {
          m.text = std::move(texts);
          return {};
        }
      }
      return fail(ErrorKind::InvalidData, "data did not match any variant of untagged enum LocalizedText");
    case Key::height:
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return wrong_type(key, "an unsigned 32-bit integer");
      m.height = static_cast<std::uint32_t>(v.get<std::uint64_t>());
      return {};
    case Key::force:
    case Key::use_browser:
      if (!v.is_boolean()) return wrong_type(key, "a boolean");
      (key == Key::force ? m.force : m.use_browser) = v.get<bool>();
      return {};
  }
  return {};
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  StrictDom dom;
  if (!json::sax_parse(body.begin(), body.end(), &dom)) return fail(ErrorKind::InvalidData, dom.error);
  UpdateManifest m;
  if (dom.root.is_object()) {
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      auto it = dom.root.find(kKeys[i]);
      if (it == dom.root.end()) continue;
      if (auto r = take(m, static_cast<Key>(i), *it); !r) return unexpected(r.error());
    }
    return m;
  }
  if (dom.root.is_array()) {
    const std::size_t n = dom.root.size();
    if (n < 4 || n > std::size(kKeys))
      return fail(ErrorKind::InvalidData,
                  fmt::format("invalid length {}, expected an array of 4 to {} values", n, std::size(kKeys)));
    for (std::size_t i = 0; i < n; ++i)
      if (auto r = take(m, static_cast<Key>(i), dom.root[i]); !r) return unexpected(r.error());
    return m;
  }
  return fail(ErrorKind::InvalidData, "invalid type: expected an object or an array");
}

}  // namespace pondrel::updater
