#pragma once
// The extension's only link to the core: it reads offers.json afresh for
// every lookup, listing and anchor (caching nothing), and has a file
// materialised by writing a request and waiting for the core's response.
//
// What a caller may rely on: the wait ends when the core answers, when the
// progress is cancelled, or when it times out. The core serves requests one
// at a time, so a request may wait unclaimed behind another's long fetch:
// that wait is bounded only by unclaimed_limit. Once the core has claimed
// the request, only its own silence counts: no byte arriving for
// silence_limit means the core or its peer is gone. A request given up on
// is taken back. A success is reported only when the file at the output
// has the offered size. Each materialisation has its own output name.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/random.hpp"
#include "file_provider/exchange_files.hpp"
#include "file_provider/exchange_folder.hpp"
#include "file_provider/offer_manifest.hpp"
#include "file_provider_extension/errors.hpp"
#include "file_provider_extension/item.hpp"
#include "file_provider_extension/progress.hpp"

namespace pondrel::file_provider_extension {

struct WaitTiming {
  std::chrono::milliseconds poll{100};
  // A claimed request with no byte arriving for this long has failed.
  std::chrono::steady_clock::duration silence_limit = std::chrono::seconds(60);
  // How long a request may wait for the core to claim it.
  std::chrono::steady_clock::duration unclaimed_limit = file_provider::kUnclaimedRequestLimit;
};

// The timing the extension runs with: the defaults, or for end-to-end tests
// a shorter silence limit from PONDREL_TEST_FP_SILENCE_MS.
WaitTiming extension_wait_timing();

class Store {
 public:
  using FolderLookup = std::function<Result<file_provider::ExchangeFolder>()>;
  explicit Store(FolderLookup folder = file_provider::exchange_folder, RandomSource& random = os_random(),
                 WaitTiming timing = {});

  file_provider::OfferManifest manifest() const;
  std::optional<FileProviderItem> item_for(std::string_view identifier) const;
  std::vector<FileProviderItem> root_items() const;
  std::array<std::uint8_t, 8> sync_anchor() const;

  // Blocks until the file is there, or fails with the errors of errors.hpp.
  ExtResult<std::filesystem::path> materialize_content(const FileProviderItem& item, Progress& progress) const;

 private:
  ExtResult<void> request_materialization(const file_provider::ExchangeFolder& folder, std::uint64_t batch_id,
                                          std::uint64_t file_id, const std::filesystem::path& output,
                                          Progress& progress) const;

  FolderLookup folder_;
  RandomSource& random_;
  WaitTiming timing_;
};

}  // namespace pondrel::file_provider_extension
