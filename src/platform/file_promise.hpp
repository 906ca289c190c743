#pragma once
// File promises, shaped after the system's file promise provider: a
// pasteboard item that names a file's type and, when an application pastes
// or drops it into a folder, has the system ask the writing process's
// delegate for the file's name and then to write the file there. The
// system calls the delegate on a queue of its own and waits for the
// completion; the delegate may block that queue while it fetches.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_provider.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::platform {

// The type under which a promise names its file's uniform type.
inline constexpr std::string_view kPromisedFileContentType = "com.apple.pasteboard.promised-file-content-type";
// The type a paste into a folder reads to get the promised file's URL.
inline constexpr std::string_view kPromisedFileUrl = "com.apple.pasteboard.promised-file-url";

// Called exactly once: nothing on success, else the delegate's error.
using FilePromiseCompletion = std::function<void(std::optional<SystemError>)>;

class FilePromiseDelegate {
 public:
  virtual ~FilePromiseDelegate() = default;
  // The file's name in the destination folder; nothing when none can be made.
  virtual std::optional<std::string> file_name(std::string_view file_type) = 0;
  // Writes the whole file at `destination`.
  virtual void write_promise(const std::filesystem::path& destination, FilePromiseCompletion done) = 0;
};

// The pasteboard item of one promised file; null delegate: nothing.
std::optional<PasteboardItem> file_promise_item(std::string file_type, std::shared_ptr<FilePromiseDelegate> delegate);

}  // namespace pondrel::platform
