// libFuzzer target: the lines the File Provider host sends the extension.
// Each line of the input is read as a request; the lines that are requests
// (fetches left out: they wait for a core) are then served by an extension
// over an empty exchange folder, whose answers must be one JSON object a
// line, each with the seq it answers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "file_provider_extension/extension.hpp"
#include "file_provider_extension/host_protocol.hpp"
#include "file_provider_extension/host_request.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::file_provider_extension;
namespace fs = std::filesystem;

PondrelFileProviderExtension& fuzzed_extension() {
  static const file_provider::ExchangeFolder folder{fs::temp_directory_path() /
                                                    ("pondrel-fuzz-extension-" + std::to_string(::getpid()))};
  static PondrelFileProviderExtension* made = [] {
    fs::create_directories(folder.materialized());
    auto store = std::make_shared<Store>([] { return Result<file_provider::ExchangeFolder>(folder); });
    return new PondrelFileProviderExtension({"pondrel.clipboard", "Pondrel Clipboard", 1}, std::move(store));
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string served;
  std::multiset<std::int64_t> asked;
  for (std::string line; std::getline(lines, line);) {
    const auto request = parse_host_request(line);
    if (!request || request->op == "fetch") continue;
    served += line + "\n";
    if (request->op != "cancel" && request->op != "invalidate") asked.insert(request->seq);
  }
  std::istringstream in(served);
  std::ostringstream out;
  if (run_extension_host_protocol(fuzzed_extension(), in, out) != 0) std::abort();
  std::istringstream answers(out.str());
  std::multiset<std::int64_t> answered;
  for (std::string line; std::getline(answers, line);) {
    const auto answer = nlohmann::json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("seq")) std::abort();
    answered.insert(answer["seq"].get<std::int64_t>());
  }
  if (answered != asked) std::abort();
  return 0;
}
