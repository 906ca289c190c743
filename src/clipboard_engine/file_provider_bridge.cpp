#include "clipboard_engine/file_provider_bridge.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <span>
#include <thread>

#include "clipboard_engine/partial_file.hpp"
#include "common/log.hpp"
#include "common/regular_file.hpp"
#include "common/stale_temp_files.hpp"
#include "common/utf8.hpp"
#include "file_provider/exchange_files.hpp"

namespace pondrel::clipboard_engine {

namespace fs = std::filesystem;
using file_provider::ExchangeFolder;

namespace {

const log::Logger kFileProviderBridgeLog("pondrel::clipboard");

// An output name of the longest kind still has room for its part file's.
static_assert(file_provider::kMaxMaterializedNameBytes + kPartialFileSuffix.size() <= file_provider::kFileNameMaxBytes);

void remove_bridge_file_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// Refused: not a regular file (a link, a FIFO, a device, a folder) or over
// the bound. The extension writes nothing of the kind, so nobody waits for
// an answer to it.
bool refused_request_file(const Error& error) {
  return error.kind == ErrorKind::InvalidInput || error.kind == ErrorKind::InvalidData;
}

Result<void> materialize(const ExchangeFolder& folder, const FileProviderOffers& offers,
                         std::span<const std::uint8_t> bytes, const FetchTimeouts& timeouts) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return fail(ErrorKind::InvalidData, "request is not UTF-8 text");
  auto request = file_provider::parse_request(text);
  if (!request) return unexpected(request.error());
  auto output = file_provider::checked_output_path(request->output_path, folder);
  if (!output) return unexpected(output.error());
  auto entry = offers.find(request->batch_id, request->file_id);
  if (!entry)
    return fail(ErrorKind::NotFound,
                fmt::format("no file provider offer for batch={} file={}", request->batch_id, request->file_id));
  kFileProviderBridgeLog.info("[clip:file:provider] materialize request batch={} file={} path={}", request->batch_id,
            request->file_id, output->string());
  if (auto fetched = fetch_remote_file_to_path(*entry, *output, timeouts); !fetched) return fetched;
  // The peer's success is not taken on trust: what lies there must be what
  // was offered.
  std::error_code ec;
  const auto size = fs::file_size(*output, ec);
  if (ec || size != entry->size) {
    remove_bridge_file_quietly(*output);
    return fail(ErrorKind::InvalidData,
                fmt::format("materialized size {} does not match the offered {}", ec ? 0 : size, entry->size));
  }
  return {};
}

bool older_than(const fs::directory_entry& e, std::chrono::system_clock::duration age) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  if (ec) return false;
  return fs::file_time_type::clock::now() - t > age;
}

}  // namespace

void serve_request(const ExchangeFolder& folder, const FileProviderOffers& offers, const fs::path& request,
                   const FetchTimeouts& timeouts) {
  const std::string stem = request.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) {
    remove_bridge_file_quietly(request);
    return;
  }
  fs::path claimed = request;
  claimed.replace_extension(file_provider::kProcessingExtension);
  std::error_code ec;
  fs::rename(request, claimed, ec);
  if (ec) return;  // another claimant, or the waiter took it back
  // The claim moved whatever stood there, a link as a link; it is read
  // without following one, without waiting on a FIFO, and only up to a bound.
  auto bytes = read_regular_file(claimed, file_provider::kMaxRequestFileBytes, Links::Refuse);
  if (!bytes && refused_request_file(bytes.error())) {
    kFileProviderBridgeLog.warn_limited("[clip:file:provider] refused request file: {}", bytes.error().text);
    remove_bridge_file_quietly(claimed);
    return;
  }
  auto outcome = bytes ? materialize(folder, offers, *bytes, timeouts) : Result<void>(unexpected(bytes.error()));
  // Any process of the user can write requests at will: counted, not each written.
  if (!outcome)
    kFileProviderBridgeLog.warn_limited("[clip:file:provider] materialize failed stem={}: {}", stem, outcome.error().text);
  // The claim goes before the answer, so a waiter that sees the answer
  // finds nothing of its request left.
  remove_bridge_file_quietly(claimed);
  (void)file_provider::write_exchange_file(folder.responses() / (stem + std::string(file_provider::kResponseExtension)),
                                           file_provider::response_text(outcome));
}

void serve_pending_requests(const ExchangeFolder& folder, const FileProviderOffers& offers,
                            const FetchTimeouts& timeouts) {
  std::error_code ec;
  std::vector<fs::path> requests;
  for (const auto& e : fs::directory_iterator(folder.requests(), ec))
    if (e.path().extension() == file_provider::kRequestExtension) requests.push_back(e.path());
  std::sort(requests.begin(), requests.end());
  for (const auto& r : requests) serve_request(folder, offers, r, timeouts);
}

std::size_t sweep_exchange_leftovers(const ExchangeFolder& folder, const LeftoverSweep& sweep) {
  std::size_t removed = 0;
  // `named` says a name is one the exchange uses there; `is_leftover` judges
  // the regular files of such a name. Nothing of the exchange is anything
  // but a regular file, so a link, FIFO, socket or device under such a name
  // was planted and goes at once. Folders are left alone.
  auto sweep_dir = [&](const fs::path& dir, auto&& named, auto&& is_leftover) {
    std::error_code ec;
    std::vector<fs::path> gone;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      std::error_code type_ec;
      const auto status = e.symlink_status(type_ec);
      if (type_ec || fs::is_directory(status) || !named(e.path())) continue;
      if (!fs::is_regular_file(status) || is_leftover(e)) gone.push_back(e.path());
    }
    for (const auto& p : gone) {
      std::error_code rm;
      if (fs::remove(p, rm)) ++removed;
    }
  };
  auto exchange_name = [](const fs::path& p, std::initializer_list<std::string_view> extensions) {
    for (auto extension : extensions)
      if (p.extension() == extension) return true;
    return parse_temp_file_name(p.filename().string()).has_value();
  };
  auto temp_or_old = [&](const fs::directory_entry& e, std::string_view extension,
                         std::chrono::system_clock::duration max_age) {
    if (e.path().extension() == extension) return older_than(e, max_age);
    return parse_temp_file_name(e.path().filename().string()) && older_than(e, sweep.max_age);
  };
  sweep_dir(
      folder.requests(),
      [&](const fs::path& p) {
        return exchange_name(p, {file_provider::kRequestExtension, file_provider::kProcessingExtension});
      },
      [&](const fs::directory_entry& e) {
        if (e.path().extension() == file_provider::kProcessingExtension) return sweep.at_start;
        // Unclaimed, a request waits its turn, however long the fetches
        // before it take, for as long as the extension waits for it.
        return temp_or_old(e, file_provider::kRequestExtension, sweep.request_max_age);
      });
  sweep_dir(
      folder.responses(), [&](const fs::path& p) { return exchange_name(p, {file_provider::kResponseExtension}); },
      [&](const fs::directory_entry& e) { return temp_or_old(e, file_provider::kResponseExtension, sweep.max_age); });
  if (sweep.at_start) {
    sweep_dir(
        folder.materialized(),
        [](const fs::path& p) { return p.filename().string().ends_with(kPartialFileSuffix); },
        [](const fs::directory_entry&) { return true; });
  }
  return removed;
}

void run_materialization_bridge(const FileProviderOffers& offers, std::stop_token stop, const BridgeTiming& timing) {
  auto folder = file_provider::exchange_folder();
  if (!folder) {
    kFileProviderBridgeLog.warn("[clip:file:provider] bridge unavailable: {}", folder.error().text);
    return;
  }
  for (const auto& [dir, what] : {std::pair{folder->requests(), "request"}, std::pair{folder->responses(), "response"}}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      kFileProviderBridgeLog.warn("[clip:file:provider] failed to create {} dir {}: {}", what, dir.string(), ec.message());
      return;
    }
  }
  kFileProviderBridgeLog.info("[clip:file:provider] bridge polling request_dir={} response_dir={}", folder->requests().string(),
            folder->responses().string());
  const LeftoverSweep sweep{.max_age = timing.leftover_age,
                            .request_max_age = timing.unclaimed_limit + timing.leftover_age};
  // Requests that waited while no core ran stay, to be answered by the
  // first pass.
  LeftoverSweep first = sweep;
  first.at_start = true;
  sweep_exchange_leftovers(*folder, first);
  auto next_sweep = std::chrono::steady_clock::now() + timing.sweep_interval;
  while (!stop.stop_requested()) {
    serve_pending_requests(*folder, offers);
    if (std::chrono::steady_clock::now() >= next_sweep) {
      sweep_exchange_leftovers(*folder, sweep);
      next_sweep = std::chrono::steady_clock::now() + timing.sweep_interval;
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

}  // namespace pondrel::clipboard_engine
