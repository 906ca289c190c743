// libFuzzer target: the files of the File Provider exchange, which anyone
// who can write into the shared folder can plant. The input is read as
// offers.json, as a request file and as a response file. A manifest that
// decodes is written back in the core's own form and decodes to the same
// offers; a request's ids survive being written again, and its output path
// is accepted only as a plain name directly inside Materialized, and the
// output name made of any offered name fits and is accepted; a response is
// success or an error with a text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "clipboard/file_names.hpp"
#include "common/utf8.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider/offer_manifest.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::file_provider;
namespace fs = std::filesystem;

// One exchange folder for the whole run, with its Materialized folder and a
// file and a folder inside it, so the path checks look at real entries.
const ExchangeFolder& folder() {
  static const ExchangeFolder f = [] {
    ExchangeFolder made{fs::temp_directory_path() / ("pondrel-fuzz-exchange-" + std::to_string(::getpid()))};
    fs::create_directories(made.materialized() / "a-folder");
    (void)write_exchange_file(made.materialized() / "1-2-file.txt", "x");
    return made;
  }();
  return f;
}

void check_manifest(std::string_view text) {
  auto manifest = decode_manifest(text);
  if (!manifest) return;
  for (auto& item : manifest->items) item.peer_id.reset();  // the core never writes it
  auto again = decode_manifest(manifest_text(*manifest));
  if (!again || !(*again == *manifest)) std::abort();
}

void check_request(std::string_view text) {
  auto request = parse_request(text);
  if (!request) return;
  auto again = parse_request(request_text(*request));
  if (!again || again->batch_id != request->batch_id || again->file_id != request->file_id) std::abort();
  auto path = checked_output_path(request->output_path, folder());
  if (!path) return;
  if (path->parent_path() != folder().materialized()) std::abort();
  const std::string name = path->filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      clipboard::sanitize_file_name(name) != name)
    std::abort();
}

// The output name the extension makes of an offered name: within the
// limit, with room for the part file, and one the core's check accepts.
void check_output_name(std::string_view offered) {
  const std::string name = materialized_name(18446744073709551615u, 2, offered);
  if (name.size() > kMaxMaterializedNameBytes) std::abort();
  if (is_valid_utf8(offered) && !is_valid_utf8(name)) std::abort();
  if (!checked_output_path((folder().materialized() / name).string(), folder())) std::abort();
}

void check_response(std::string_view text) {
  auto outcome = parse_response(text);
  if (!outcome && outcome.error().text.empty()) std::abort();
  // What the core writes for an error reads back as an error.
  if (!outcome && parse_response(response_text(outcome))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_manifest(text);
  check_request(text);
  // A request whose path is the input, as a planted one would name anything.
  check_request("1\n2\n" + (folder().materialized() / "").string() + std::string(text));
  check_output_name(text);
  check_response(text);
  return 0;
}
