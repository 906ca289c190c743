#pragma once
// The core's end of the materialisation exchange: requests in "Requests"
// are claimed by renaming them to ".processing" (so each is served once),
// checked (the output must be one safe name inside Materialized), fetched
// from the peer through the broker, checked against the offered size, and
// answered in "Responses" through a rename; then the claim is deleted.
//
// Anyone who can write into the shared folder can plant a request, so a
// claimed request is read as the command files are: only a regular file,
// never through a link, without waiting on a FIFO, and at most
// file_provider::kMaxRequestFileBytes. Anything else is refused with one
// limited log line, deleted and not answered: the extension writes no such
// file, so nobody waits for it, and the next request is served at once.
//
// Requests are served one at a time, so one may wait unclaimed behind a
// long fetch for as long as the extension waits for its claim; it is kept
// that long and served in its turn. Requests written while no core ran are
// answered when it starts, from its empty offer table.
//
// Leftovers of parties that are gone are removed: at start, the claims of
// a core that died and the part files of its fetches; at start and then
// now and again, requests older than the extension waits for a claim,
// responses older than any live waiter could be (a waiter reads its
// response within a poll), and temporary files of writes that never ended.
// Whatever bears an exchange name but is not a regular file goes at every
// sweep.
#include <chrono>
#include <filesystem>
#include <stop_token>

#include "clipboard_engine/file_broker.hpp"
#include "clipboard_engine/file_provider_offers.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider/exchange_folder.hpp"

namespace pondrel::clipboard_engine {

// A waiter's response read within a poll, plus slack: older responses and
// temporary files have nobody waiting; a request, nobody once it is this
// much older than the extension waits for its claim.
inline constexpr std::chrono::seconds kExchangeLeftoverAge{120};

// One claimed request, served and answered. `request` is the ".request" file.
void serve_request(const file_provider::ExchangeFolder& folder, const FileProviderOffers& offers,
                   const std::filesystem::path& request, const FetchTimeouts& timeouts = {});

// One pass over "Requests".
void serve_pending_requests(const file_provider::ExchangeFolder& folder, const FileProviderOffers& offers,
                            const FetchTimeouts& timeouts = {});

struct LeftoverSweep {
  bool at_start = false;  // claims and part files are leftovers only then
  std::chrono::system_clock::duration max_age = kExchangeLeftoverAge;
  std::chrono::system_clock::duration request_max_age = file_provider::kUnclaimedRequestLimit + kExchangeLeftoverAge;
};
// Returns how many files went.
std::size_t sweep_exchange_leftovers(const file_provider::ExchangeFolder& folder, const LeftoverSweep& sweep);

// The bridge's pace and its bounds; tests shorten them together.
struct BridgeTiming {
  std::chrono::milliseconds poll{100};
  std::chrono::steady_clock::duration sweep_interval = std::chrono::seconds(30);
  std::chrono::system_clock::duration leftover_age = kExchangeLeftoverAge;
  // What the extension waits for a claim (its WaitTiming::unclaimed_limit).
  std::chrono::system_clock::duration unclaimed_limit = file_provider::kUnclaimedRequestLimit;
};

// The bridge thread's body; returns only when its folders are unusable, or
// once `stop` is requested (the core never does: the bridge lives as long
// as the process).
void run_materialization_bridge(const FileProviderOffers& offers, std::stop_token stop = {},
                                const BridgeTiming& timing = {});

}  // namespace pondrel::clipboard_engine
