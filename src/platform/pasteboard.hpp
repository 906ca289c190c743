#pragma once
// The general pasteboard, shaped after the system's: a change count, items
// that each carry data under one or more type strings, and one call that
// clears the pasteboard and writes new items (so a reader sees the old or the
// new contents, never a mix). An item may also promise types whose data a
// provider of the writing process gives only when an application reads one
// of them (a late data provider); reading a promised type calls that
// provider, listing the types never does.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace pondrel::platform {

// The system's type strings for text and file URLs.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeFileUrl = "public.file-url";
// The older file list type, a property list of path strings.
inline constexpr std::string_view kPasteboardTypeFilenames = "NSFilenamesPboardType";

struct PasteboardEntry {
  std::string type;
  std::vector<std::uint8_t> data;
};

class Pasteboard;
struct PasteboardItem;

// Gives the data of a promised type when an application reads it, by
// writing it into the item with set_data; writing nothing means the read
// finds no data. Called on a thread of the pasteboard's own, which it may
// block while it fetches the bytes.
class PasteboardDataProvider {
 public:
  virtual ~PasteboardDataProvider() = default;
  virtual void provide_data(Pasteboard& pasteboard, PasteboardItem& item, std::string_view type) = 0;
};

struct PasteboardItem {
  std::vector<PasteboardEntry> entries;  // in the order the writer gave them
  // Types without data yet, given by `provider` when first read. An item
  // read back lists them without the provider, which stays with its writer.
  std::vector<std::string> promised_types;
  std::shared_ptr<PasteboardDataProvider> provider;

  const std::vector<std::uint8_t>* data_for_type(std::string_view type) const;
  // The types with data, then the promised ones.
  std::vector<std::string> types() const;
  void set_data(std::string_view type, std::vector<std::uint8_t> data);
  void set_string(std::string_view type, std::string_view text);
  // False (and the item unchanged) without a provider or a type.
  bool set_data_provider(std::shared_ptr<PasteboardDataProvider> provider, std::vector<std::string> types);
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The system's count is a signed integer; the caller clamps it.
  virtual std::int64_t change_count() = 0;
  // The first of the given types that some item carries.
  virtual std::optional<std::string> available_type(std::span<const std::string> types) = 0;
  // The data of the first item that carries the type.
  virtual std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) = 0;
  // The data of one item under the type, running its provider for a
  // promised type as data_for_type does.
  virtual std::optional<std::vector<std::uint8_t>> item_data_for_type(std::size_t item, std::string_view type) = 0;
  virtual Result<std::vector<PasteboardItem>> items() = 0;
  // The data of the type from every item that carries it, in item order, as
  // unchecked text bytes: a large text read once, without a copy. Empty
  // when the items cannot be read.
  virtual std::vector<std::string> strings_for_type(std::string_view type) = 0;
  // The URLs the items carry (file URLs and others), as URL strings.
  virtual std::vector<std::string> urls() = 0;
  // Clears the pasteboard, then writes the items; the change count moves by
  // one as the write starts, as the system's clearContents moves it, and
  // readers of the items see the old or the new ones. Returns the new change
  // count.
  virtual Result<std::int64_t> clear_and_write(std::vector<PasteboardItem> items) = 0;
  // The change count the latest clear_and_write through this object left
  // as it cleared, also when its write failed after the clear (the system's
  // clearContents gives it); nothing before one got that far.
  virtual std::optional<std::int64_t> last_cleared() const { return std::nullopt; }
  // The folder a Finder paste is about to put files in, while a paste
  // there reads the pasteboard; nothing otherwise.
  virtual std::optional<std::string> paste_location() { return std::nullopt; }
};

// The general pasteboard, or null when the system gives none.
std::shared_ptr<Pasteboard> general_pasteboard();
// The general pasteboard as a Finder paste into `folder` reads it: it shows
// that folder as its paste location, and every promised file is asked of
// its provider anew for this paste.
std::shared_ptr<Pasteboard> finder_paste_pasteboard(std::string folder);

// "file:///a%20b" -> "/a b"; nothing for other URLs or a bad escape.
std::optional<std::string> file_url_path(std::string_view url);
// "/a b" -> "file:///a%20b".
std::string file_url_for_path(std::string_view path);

// The strings of a property list that is an array of strings (the older file
// list type), or nothing when the data is not one.
std::optional<std::vector<std::string>> property_list_strings(std::span<const std::uint8_t> data);
// The property list of an array of these strings.
std::vector<std::uint8_t> property_list_from_strings(std::span<const std::string> strings);

}  // namespace pondrel::platform
