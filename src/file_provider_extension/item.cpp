#include "file_provider_extension/item.hpp"

#include "file_provider/exchange_folder.hpp"
#include "platform/file_provider.hpp"
#include "platform/uniform_types.hpp"

namespace pondrel::file_provider_extension {

namespace {

// The extension as the platform's path functions take it: after the last
// "." of the last component, and none for a leading-dot name.
std::string_view name_extension(std::string_view name) {
  auto slash = name.rfind('/');
  auto last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

}  // namespace

std::string item_content_type(const file_provider::FileOffer& offer) {
  if (offer.content_type && platform::is_known_type(*offer.content_type)) return *offer.content_type;
  if (auto t = platform::data_type_for_extension(name_extension(offer.name))) return *t;
  return std::string(platform::kTypeData);
}

FileProviderItem FileProviderItem::root() {
  FileProviderItem item;
  item.identifier = std::string(platform::kRootContainerItemIdentifier);
  item.parent_identifier = item.identifier;
  item.display_name = std::string(file_provider::kRootDisplayName);
  item.content_type = std::string(platform::kTypeFolder);
  item.folder = true;
  return item;
}

FileProviderItem FileProviderItem::from(const file_provider::FileOffer& offer) {
  FileProviderItem item;
  item.identifier = offer.id;
  item.parent_identifier = std::string(platform::kRootContainerItemIdentifier);
  item.display_name = offer.name;
  item.content_type = item_content_type(offer);
  item.byte_size = offer.size;
  item.offer = offer;
  return item;
}

}  // namespace pondrel::file_provider_extension
