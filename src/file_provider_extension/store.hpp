#pragma once
// The extension's only link to the core: it reads offers.json afresh for
// every lookup, listing and anchor (caching nothing), and has a file
// materialised by writing a request and waiting for the core's response.
//
// What a caller may rely on: the wait ends when the core answers, when the
// progress is cancelled, or when nothing has moved for no_progress_limit
// (the request not yet claimed and no byte arrived): a core that is gone
// never holds a caller longer. A request given up on is taken back. A
// success is reported only when the file at the output has the offered
// size. Each materialisation has its own output name.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/random.hpp"
#include "file_provider/exchange_folder.hpp"
#include "file_provider/offer_manifest.hpp"
#include "file_provider_extension/errors.hpp"
#include "file_provider_extension/item.hpp"
#include "file_provider_extension/progress.hpp"

namespace pondrel::file_provider_extension {

struct WaitTiming {
  std::chrono::milliseconds poll{100};
  std::chrono::steady_clock::duration no_progress_limit = std::chrono::seconds(60);
};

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
