#pragma once
// The request and response files of a materialisation, and the one name the
// output may have. A request "<batch>-<file>-<UUID>.request" holds three
// lines: batch id, file id, output path. The core claims it by renaming it
// to ".processing" and answers "<stem>.response": "OK\n", or "ERR\t<text>\n".
//
// Anyone who can write into the shared folder can write a request, so the
// output path is trusted only as a single safe name directly inside
// Materialized; both sides build it as "<batch>-<file>-<sanitised name>",
// so two materialisations never share an output file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/random.hpp"
#include "file_provider/exchange_folder.hpp"

namespace pondrel::file_provider {

inline constexpr std::string_view kRequestExtension = ".request";
inline constexpr std::string_view kProcessingExtension = ".processing";
inline constexpr std::string_view kResponseExtension = ".response";
inline constexpr std::string_view kTransferFailed = "Pondrel transfer failed";

// The core serves one request at a time, so a request may wait its turn
// unclaimed behind another's long fetch: the extension waits that long for
// the claim, and the core keeps an unclaimed request at least as long.
inline constexpr std::chrono::seconds kUnclaimedRequestLimit{3600};

// A request holds two numbers and one path (at most 1,024 bytes on a Mac);
// the core reads no more of a request file than this.
inline constexpr std::size_t kMaxRequestFileBytes = 16 * 1024;
// A response is "OK" or one error line; the extension reads no more of it.
inline constexpr std::size_t kMaxResponseFileBytes = 16 * 1024;

struct MaterializationRequest {
  std::uint64_t batch_id = 0;
  std::uint64_t file_id = 0;
  std::string output_path;  // as written; see checked_output_path
};

// "<batch>-<file>-<UUID v4, upper case>".
std::string request_stem(std::uint64_t batch_id, std::uint64_t file_id, RandomSource& random);

std::string request_text(const MaterializationRequest& request);
// Errors (kind InvalidData): "missing batch id", "invalid batch id",
// "missing file id", "invalid file id", "missing output path".
Result<MaterializationRequest> parse_request(std::string_view text);

// The longest name a Mac's file systems (and this one's) take, in bytes.
inline constexpr std::size_t kFileNameMaxBytes = 255;
// An output name leaves room for the suffix of the part file the core
// fetches into beside it.
inline constexpr std::size_t kMaxMaterializedNameBytes = kFileNameMaxBytes - 16;

// "<batch>-<file>-<name made safe by the clipboard's sanitizer>", at most
// kMaxMaterializedNameBytes: a name too long for that is cut short on a
// character boundary, keeping a short extension, so it stays readable and
// the ids in front keep it apart from every other file's.
std::string materialized_name(std::uint64_t batch_id, std::uint64_t file_id, std::string_view name);

// The output path of a request as a path the core may write: absolute, its
// folder exactly Materialized (a real folder, not a link), its name one
// component the sanitizer leaves unchanged, and nothing but a regular file
// there already. Anything else is refused (InvalidInput).
Result<std::filesystem::path> checked_output_path(std::string_view output_path, const ExchangeFolder& folder);

// "OK\n" or "ERR\t<text, line feeds as blanks>\n".
std::string response_text(const Result<void>& outcome);
// What the extension reads: success for a text beginning with "OK"; else the
// text after its first three characters, trimmed, or "Pondrel transfer
// failed" when that is empty.
Result<void> parse_response(std::string_view text);

// Replaces a file of the exchange whole (temporary file, then rename), so
// the other side never reads a partial one.
Result<void> write_exchange_file(const std::filesystem::path& path, std::string_view text);

}  // namespace pondrel::file_provider
