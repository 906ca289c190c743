#pragma once
// What this process put on the general pasteboard from its peers, in one
// record that the clipboard's record holds and hands to whoever installs
// (the engine, the WebDAV volume):
// - the pasteboard's change count right after it wrote remote files or a
//   delayed image, so the poll thread does not offer them back, and the
//   batch of the last remote file list and the offer of the last delayed
//   image put there (0 = none for each);
// - the objects behind the pasteboard's promises and late data providers,
//   kept beyond the pasteboard's own hold on them in bounded lists;
// - which mechanism the last file list install used, for tests and logs;
// - the pasteboard's change count when this machine last looked at it or
//   wrote it, which every write of a peer's content goes by (last_look.hpp);
// - the image data this machine put on the pasteboard for the last peer's
//   image (ReceivedImageData).
//
// What a caller may rely on: the counts are atomics; every list, and the
// last mechanism, sits behind a mutex of its own, held for one change or
// one copy.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mac/clipboard/last_look.hpp"

namespace pondrel::clipboard_engine {

class ImagePasteboardProvider;  // clipboard_engine/image_provider.hpp

enum class FileListMechanism { WebDav, FileProvider, NativePromise, OwnerPromise, DelayedItems };

inline constexpr std::size_t kMaxNativePromiseObjects = 128;
inline constexpr std::size_t kMaxPromiseOwners = 32;
inline constexpr std::size_t kMaxDelayedFileProviders = 64;
// The providers of the newest image installs stay alive beyond the
// pasteboard's own hold on them.
inline constexpr std::size_t kInstalledImageProviderLimit = 16;

// Dropping an object from the list only lets go of this reference; the
// pasteboard keeps its own while the object is still on it.
template <class T>
class KeptObjects {
 public:
  explicit KeptObjects(std::size_t limit) : limit_(limit) {}

  // Appends them, then lets go of the oldest beyond the limit.
  void keep(std::vector<std::shared_ptr<T>> added) {
    std::lock_guard lock(mutex_);
    for (auto& o : added) objects_.push_back(std::move(o));
    while (objects_.size() > limit_) objects_.pop_front();
  }
  // Oldest first.
  std::vector<std::shared_ptr<T>> list() const {
    std::lock_guard lock(mutex_);
    return {objects_.begin(), objects_.end()};
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<T>> objects_;  // guarded by mutex_, oldest first
};

// The data this machine put on the pasteboard for the last peer's image:
// the bytes each paste of its promise was handed, and the PNG and TIFF it
// wrote of an image received whole, each by its content_hash_image_data
// (the signature the poll takes of a copied image). The user who copies
// that very image again copies the peer's content, not new content of this
// desk's. Each image is known by the number remember_remote_content gave
// it, so the poll can tell whether it is still the newest peer content.
// What a caller may rely on: safe from any thread; at most
// kReceivedImageDataLimit signatures, the newest kept.
inline constexpr std::size_t kReceivedImageDataLimit = 8;
class ReceivedImageData {
 public:
  // A peer's image went on (`offer` 0: written whole), remembered as
  // `remembered`; what was noted of the one before goes.
  void began(std::uint64_t offer, std::uint64_t remembered) {
    std::lock_guard lock(mutex_);
    offer_ = offer;
    remembered_ = remembered;
    signatures_.clear();
  }
  // Data handed out or written for the image of that offer; data of an
  // earlier offer's promise (a late paste) is not the last image's.
  void add(std::uint64_t offer, std::uint64_t signature) {
    std::lock_guard lock(mutex_);
    if (remembered_ == 0 || offer != offer_) return;
    if (std::find(signatures_.begin(), signatures_.end(), signature) != signatures_.end()) return;
    signatures_.push_back(signature);
    if (signatures_.size() > kReceivedImageDataLimit) signatures_.erase(signatures_.begin());
  }
  // The number of the peer's image whose data has this signature; nothing
  // for other data.
  std::optional<std::uint64_t> remembered_as(std::uint64_t signature) const {
    std::lock_guard lock(mutex_);
    if (std::find(signatures_.begin(), signatures_.end(), signature) == signatures_.end()) return std::nullopt;
    return remembered_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t offer_ = 0;       // guarded by mutex_
  std::uint64_t remembered_ = 0;  // guarded by mutex_; 0: no peer image yet
  std::vector<std::uint64_t> signatures_;  // guarded by mutex_, oldest first
};

struct PasteboardInstalls {
  std::atomic<std::uint32_t> change_count{0};
  std::atomic<std::uint32_t> image_change_count{0};
  // The remote image offer that install put there.
  std::atomic<std::uint64_t> image_offer{0};
  std::atomic<std::uint64_t> file_batch{0};
  mac::clipboard::LastLook last_look;
  ReceivedImageData received_image;

  KeptObjects<void> native_promise_objects{kMaxNativePromiseObjects};
  KeptObjects<void> promise_owners{kMaxPromiseOwners};
  KeptObjects<void> delayed_file_providers{kMaxDelayedFileProviders};
  KeptObjects<ImagePasteboardProvider> image_providers{kInstalledImageProviderLimit};

  std::optional<FileListMechanism> last_mechanism() const {
    std::lock_guard lock(last_mutex_);
    return last_;
  }
  void set_last_mechanism(FileListMechanism how) {
    std::lock_guard lock(last_mutex_);
    last_ = how;
  }

 private:
  mutable std::mutex last_mutex_;
  std::optional<FileListMechanism> last_;  // guarded by last_mutex_
};

}  // namespace pondrel::clipboard_engine
