#include "mac/input_devices/hid_devices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/siphash.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/tools.hpp"
#include "wire/message_text.hpp"

namespace pondrel::mac::input_devices {

namespace {

const log::Logger kHidDevicesLog("pondrel::input_devices::mac_input_devices");

constexpr std::string_view kSpace = " \t\r\n\v\f";

// The rest of the line after `"Key" =`, or none when the key isn't there.
std::optional<std::string_view> after_key(std::string_view line, std::string_view key) {
  std::string pattern = fmt::format("\"{}\" =", key);
  auto at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  return trim_ascii_space(line.substr(at + pattern.size()));
}

std::optional<std::string> text_value(std::string_view rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  rest.remove_prefix(1);
  auto end = rest.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, end));
}

std::optional<std::uint64_t> number_value(std::string_view rest) {
  auto is_stop = [](char c) { return kSpace.find(c) != std::string_view::npos || c == '}' || c == ','; };
  std::size_t b = 0;
  while (b < rest.size() && is_stop(rest[b])) ++b;
  std::size_t e = b;
  while (e < rest.size() && !is_stop(rest[e])) ++e;
  std::string_view token = rest.substr(b, e - b);
  if (token.empty()) return std::nullopt;
  int base = 10;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    token.remove_prefix(2);
    base = 16;
  }
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v, base);
  if (ec != std::errc() || p != token.data() + token.size()) return std::nullopt;
  return v;
}

struct TextProperty {
  std::string_view key;
  std::optional<std::string> HidRegistryEntry::*field;
};
struct NumberProperty {
  std::string_view key;
  std::optional<std::uint64_t> HidRegistryEntry::*field;
};
// The order in which a line is tested; the first readable one wins.
constexpr TextProperty kTextProperties[] = {
    {"Product", &HidRegistryEntry::product},
    {"Transport", &HidRegistryEntry::transport},
};
constexpr NumberProperty kNumberProperties[] = {
    {"VendorID", &HidRegistryEntry::vendor_id},
    {"ProductID", &HidRegistryEntry::product_id},
    {"LocationID", &HidRegistryEntry::location_id},
    {"PrimaryUsagePage", &HidRegistryEntry::usage_page},
    {"PrimaryUsage", &HidRegistryEntry::usage},
};

void read_property(std::string_view line, HidRegistryEntry& entry) {
  for (const auto& p : kTextProperties) {
    auto rest = after_key(line, p.key);
    if (!rest) continue;
    if (auto v = text_value(*rest)) {
      entry.*p.field = std::move(*v);
      return;
    }
  }
  for (const auto& p : kNumberProperties) {
    auto rest = after_key(line, p.key);
    if (!rest) continue;
    if (auto v = number_value(*rest)) {
      entry.*p.field = *v;
      return;
    }
  }
}

// The transport as identity texts quote it, escapes and all.
std::string quoted(const std::string& text) {
  std::string out;
  wire::append_quoted(out, text);
  return out;
}

std::string normalised_name(const std::string& name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && kSpace.find(name[i]) != std::string_view::npos) ++i;
    std::size_t b = i;
    while (i < name.size() && kSpace.find(name[i]) == std::string_view::npos) ++i;
    if (i > b) {
      if (!out.empty()) out += ' ';
      out.append(name, b, i - b);
    }
  }
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_generic_name(const std::string& normalised) {
  for (std::string_view word : {"receiver", "hid-compliant", "hid keyboard", "hid mouse", "wireless"})
    if (normalised.find(word) != std::string::npos) return true;
  return false;
}

InputDeviceInfo synthetic(InputDeviceKind kind) {
  return kind == InputDeviceKind::Keyboard
             ? InputDeviceInfo{"system-keyboard", "System Keyboard", InputDeviceKind::Keyboard, true}
             : InputDeviceInfo{"system-mouse", "System Mouse", InputDeviceKind::Mouse, true};
}

}  // namespace

std::vector<HidRegistryEntry> parse_ioreg_output(std::string_view raw) {
  std::string text = utf8_lossy(raw);
  std::vector<HidRegistryEntry> entries;
  HidRegistryEntry current;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.find("+-o ") != std::string_view::npos || line.find("|-o ") != std::string_view::npos) {
      entries.push_back(std::move(current));
      current = {};
      continue;
    }
    read_property(line, current);
  }
  entries.push_back(std::move(current));
  return entries;
}

std::string hid_device_id(const HidRegistryEntry& e, const std::string& name) {
  std::string identity = fmt::format("mac:{}:{}:{}:{}:{}", debug_optional(e.vendor_id), debug_optional(e.product_id),
                                     debug_optional(e.location_id), debug_optional(e.transport.transform(quoted)), name);
  SipHasher13 h;
  h.write(identity);
  h.write_u8(0xFF);
  return fmt::format("{:016x}", h.finish());
}

std::optional<InputDeviceInfo> device_from_entry(const HidRegistryEntry& e) {
  if (e.usage_page != 1u) return std::nullopt;
  InputDeviceKind kind;
  if (e.usage == 6u) {
    kind = InputDeviceKind::Keyboard;
  } else if (e.usage == 2u) {
    kind = InputDeviceKind::Mouse;
  } else {
    return std::nullopt;
  }
  std::string name;
  if (e.product && !is_ascii_blank(*e.product)) {
    name = *e.product;
  } else {
    name = kind == InputDeviceKind::Keyboard ? "Keyboard" : "Mouse";
  }
  std::string id = hid_device_id(e, name);
  return InputDeviceInfo{std::move(id), std::move(name), kind, true};
}

std::vector<InputDeviceInfo> finish_device_list(std::vector<InputDeviceInfo> list,
                                                const std::set<std::string>& unshared) {
  auto has_kind = [&](InputDeviceKind k) {
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.kind == k; });
  };
  if (list.empty()) {
    list = {synthetic(InputDeviceKind::Keyboard), synthetic(InputDeviceKind::Mouse)};
  }
  if (!has_kind(InputDeviceKind::Keyboard)) list.push_back(synthetic(InputDeviceKind::Keyboard));
  if (!has_kind(InputDeviceKind::Mouse)) list.push_back(synthetic(InputDeviceKind::Mouse));

  // A receiver shows up once per interface it exposes; one per kind is enough.
  std::vector<InputDeviceInfo> merged;
  std::set<std::pair<InputDeviceKind, std::string>> generic_seen;
  for (auto& d : list) {
    std::string norm = normalised_name(d.name);
    if (is_generic_name(norm) && !generic_seen.insert({d.kind, norm}).second) continue;
    merged.push_back(std::move(d));
  }

  std::vector<InputDeviceInfo> unique;
  std::set<std::string> ids;
  for (auto& d : merged)
    if (ids.insert(d.id).second) unique.push_back(std::move(d));

  std::map<std::string, int> name_count;
  for (const auto& d : unique) ++name_count[d.name];
  std::map<std::string, int> name_seen;
  for (auto& d : unique) {
    if (name_count[d.name] < 2) continue;
    int position = ++name_seen[d.name];
    d.name = fmt::format("{} ({})", d.name, position);
  }

  std::stable_sort(unique.begin(), unique.end(), [](const auto& a, const auto& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  for (auto& d : unique) d.shared = unshared.count(d.id) == 0;
  return unique;
}

std::vector<InputDeviceInfo> HidDeviceLister::list(const std::set<std::string>& unshared) {
  auto out = platform::run_tool({"/usr/sbin/ioreg", "-r", "-c", "IOHIDDevice", "-l"});
  std::string_view text;
  if (out && !out->success())
    kHidDevicesLog.debug("ioreg IOHIDDevice failed: status={}", out->exit_status);
  else if (out)
    text = out->stdout_text;
  std::lock_guard lock(mutex_);
  if (key_ && key_->first == text && key_->second == unshared) return list_;
  std::vector<InputDeviceInfo> parsed;
  for (const auto& entry : parse_ioreg_output(text))
    if (auto d = device_from_entry(entry)) parsed.push_back(std::move(*d));
  list_ = finish_device_list(std::move(parsed), unshared);
  key_.emplace(std::string(text), unshared);
  return list_;
}

bool has_shared_device_of_kind(const std::vector<InputDeviceInfo>& devices, InputDeviceKind kind) {
  return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.kind == kind && d.shared; });
}

}  // namespace pondrel::mac::input_devices
