#include "platform/languages.hpp"

#include "platform/sim/desk.hpp"

namespace pondrel::platform {

// languages.json: {"languages": ["zh-Hant-TW", ...]}. A desk without the file
// prefers "en-US".
std::vector<std::string> preferred_languages() {
  auto j = sim::read_desk_json("languages.json");
  if (!j) return {"en-US"};
  std::vector<std::string> out;
  if (!j->is_object() || !j->contains("languages") || !(*j)["languages"].is_array()) return out;
  for (const auto& tag : (*j)["languages"])
    if (tag.is_string()) out.push_back(tag.get<std::string>());
  return out;
}

}  // namespace pondrel::platform
