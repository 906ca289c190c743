// The system's side of a file promise on the simulated desk: the item
// carries the file's type and promises its URL; a paste into a folder that
// reads the URL has the delegate name and write the file in that folder
// (numbered "name 2", "name 3", ... when the name is taken, as the Finder
// does), and gets the URL of what was written. A read without a folder gets
// nothing: a promise is only ever kept into a place.
#include <fmt/format.h>

#include <future>

#include "platform/file_promise.hpp"

namespace pondrel::platform {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxNumberedName = 999;

std::optional<fs::path> free_destination(const fs::path& folder, const std::string& name) {
  const auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  if (!taken(folder / name)) return folder / name;
  const fs::path plain(name);
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  for (int n = 2; n <= kMaxNumberedName; ++n)
    if (auto candidate = folder / fmt::format("{} {}{}", stem, n, ext); !taken(candidate)) return candidate;
  return std::nullopt;
}

class PromiseKeeper final : public PasteboardDataProvider {
 public:
  PromiseKeeper(std::string file_type, std::shared_ptr<FilePromiseDelegate> delegate)
      : file_type_(std::move(file_type)), delegate_(std::move(delegate)) {}

  void provide_data(Pasteboard& pasteboard, PasteboardItem& item, std::string_view type) override {
    if (type != kPromisedFileUrl) return;
    const auto folder = pasteboard.paste_location();
    if (!folder) return;
    const auto name = delegate_->file_name(file_type_);
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") return;
    const auto destination = free_destination(*folder, *name);
    if (!destination) return;
    std::promise<bool> written;
    auto result = written.get_future();
    delegate_->write_promise(*destination, [&written, once = std::make_shared<std::once_flag>()](
                                               std::optional<SystemError> error) {
      std::call_once(*once, [&] { written.set_value(!error); });
    });
    if (result.get()) item.set_string(type, file_url_for_path(destination->string()));
  }

 private:
  const std::string file_type_;
  const std::shared_ptr<FilePromiseDelegate> delegate_;
};

}  // namespace

std::optional<PasteboardItem> file_promise_item(std::string file_type, std::shared_ptr<FilePromiseDelegate> delegate) {
  if (!delegate) return std::nullopt;
  PasteboardItem item;
  item.set_string(kPromisedFileContentType, file_type);
  if (!item.set_data_provider(std::make_shared<PromiseKeeper>(std::move(file_type), std::move(delegate)),
                              {std::string(kPromisedFileUrl)}))
    return std::nullopt;
  return item;
}

}  // namespace pondrel::platform
