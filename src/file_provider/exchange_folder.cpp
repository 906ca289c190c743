#include "file_provider/exchange_folder.hpp"

#include "common/paths.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::file_provider {

Result<ExchangeFolder> exchange_folder_from(const std::optional<std::filesystem::path>& group_container,
                                            const std::optional<std::filesystem::path>& home) {
  if (group_container) return ExchangeFolder{*group_container / "FileProvider"};
  if (!home) return fail(ErrorKind::NotFound, "application support directory");
  return ExchangeFolder{*home / "Library" / "Application Support" / kFallbackSupportDirectory};
}

Result<ExchangeFolder> exchange_folder() {
  return exchange_folder_from(platform::app_group_container(kAppGroup), paths::home_dir());
}

}  // namespace pondrel::file_provider
