#pragma once
// Remote files on the pasteboard as file promises, in the two forms the
// pasteboard install may choose: one delegate per file behind the system's
// file promise provider, which writes the file into the folder a paste
// names; or one owner per batch that declares the promise types itself and
// answers each request for a file URL with the next file of the batch.
// An owner counts its files per paste folder: a later paste into another
// folder gets the whole batch again instead of its last file over and over.
// Both fetch the bytes through the file request broker, so what a caller
// may rely on is the broker's: no partial file is ever left at a
// destination, and no byte moves before a paste asks. The delegates write
// two files at a time, through the clipboard record's one write queue.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard_engine/file_pasteboard_provider.hpp"
#include "platform/file_promise.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::clipboard_engine {

inline constexpr std::string_view kPromiseErrorDomain = "PondrelFilePromiseErrorDomain";
inline constexpr long kPromiseErrorCode = 1;

// The seven types a promise of files answers, in the order they are declared.
extern const std::vector<std::string> kPromisePasteboardTypes;

// The queue the system writes promises on runs two at a time.
using PromiseWriteQueue = std::counting_semaphore<2>;

class FilePromiseDelegate final : public platform::FilePromiseDelegate {
 public:
  FilePromiseDelegate(std::shared_ptr<RemoteFileEntry> entry, std::shared_ptr<PromiseWriteQueue> writes,
                      FileFetch fetch = {})
      : entry_(std::move(entry)), writes_(std::move(writes)), fetch_(std::move(fetch)) {}
  std::optional<std::string> file_name(std::string_view file_type) override;
  void write_promise(const std::filesystem::path& destination, platform::FilePromiseCompletion done) override;

 private:
  const std::shared_ptr<RemoteFileEntry> entry_;
  const std::shared_ptr<PromiseWriteQueue> writes_;
  const FileFetch fetch_;
};

class FilePromiseOwner final : public platform::PasteboardDataProvider {
 public:
  FilePromiseOwner(std::vector<std::shared_ptr<RemoteFileEntry>> entries, std::uint64_t batch_id,
                   std::shared_ptr<const input::PasteIntent> intent, FileFetch fetch = {},
                   const Clock& clock = system_clock())
      : entries_(std::move(entries)),
        batch_id_(batch_id),
        intent_(std::move(intent)),
        fetch_(std::move(fetch)),
        clock_(clock) {}
  void provide_data(platform::Pasteboard& pasteboard, platform::PasteboardItem& item, std::string_view type) override;

  // The extensions of the batch's files, in order, as the promise lists them.
  std::vector<std::string> extensions() const;

 private:
  void provide_file_url(platform::Pasteboard& pasteboard, platform::PasteboardItem& item, std::string_view type);

  const std::vector<std::shared_ptr<RemoteFileEntry>> entries_;
  const std::uint64_t batch_id_;
  const std::shared_ptr<const input::PasteIntent> intent_;
  const FileFetch fetch_;
  const Clock& clock_;
  std::mutex next_mutex_;
  // The next file's index per paste folder ("" without one); guarded by
  // next_mutex_.
  std::map<std::string, std::uint64_t> next_;
};

}  // namespace pondrel::clipboard_engine
