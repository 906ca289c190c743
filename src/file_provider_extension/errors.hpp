#pragma once
// Errors as the extension hands them to the system: a domain, a code and a
// description, as the platform's error objects carry them.
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace pondrel::file_provider_extension {

inline constexpr std::string_view kExtensionErrorDomain = "PondrelFileProvider";
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view kFileProviderErrorDomain = "NSFileProviderErrorDomain";

inline constexpr long kTransferFailedCode = 1;
inline constexpr long kTransferTimedOutCode = 2;
inline constexpr long kCocoaFileNoSuchFile = 4;
inline constexpr long kCocoaFileWriteUnknown = 512;
inline constexpr long kCocoaUserCancelled = 3072;
inline constexpr long kNoSuchItem = -1005;
inline constexpr long kCannotSynchronize = -2005;

struct ExtensionError {
  std::string domain;
  long code = 0;
  std::string description;
  bool operator==(const ExtensionError&) const = default;
};

template <class T>
using ExtResult = expected<T, ExtensionError>;

inline unexpected<ExtensionError> ext_fail(std::string_view domain, long code, std::string description = {}) {
  return unexpected<ExtensionError>(ExtensionError{std::string(domain), code, std::move(description)});
}

}  // namespace pondrel::file_provider_extension
