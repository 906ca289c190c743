#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "file_provider_extension/enumerator.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::file_provider_extension {
namespace {

using namespace testing;

TEST(Items, RootAndFilesCarryTheirFixedProperties) {
  auto root = FileProviderItem::root();
  EXPECT_EQ(root.identifier, platform::kRootContainerItemIdentifier);
  EXPECT_EQ(root.parent_identifier, root.identifier);
  EXPECT_EQ(root.content_type, "public.folder");
  EXPECT_EQ(root.child_item_count(), std::optional<std::int64_t>(0));
  EXPECT_FALSE(root.document_size());
  EXPECT_EQ(root.capabilities(), 1u);

  auto file = FileProviderItem::from(offer_of("clip-1-2", "dir/a.txt", 0));
  EXPECT_EQ(file.identifier, "clip-1-2");
  EXPECT_EQ(file.parent_identifier, platform::kRootContainerItemIdentifier);
  EXPECT_EQ(file.filename(), "dir/a.txt");  // the "/" is kept in the display name
  EXPECT_EQ(file.document_size(), std::optional<std::int64_t>(0));
  EXPECT_FALSE(file.child_item_count());
  EXPECT_FALSE(file.folder);
  EXPECT_EQ(file.capabilities(), 1u);
}

TEST(Items, AUsableContentTypeWinsOverTheExtension) {
  struct Case {
    const char* name;
    std::optional<std::string> type;
    const char* expected;
  };
  const Case cases[] = {
      {"notes.txt", "public.png", "public.png"},
      {"notes.txt", std::nullopt, "public.plain-text"},
      {"notes.TXT", "com.example.unknown", "public.plain-text"},
      {"archive.unknownext", std::nullopt, "public.data"},
      {"no-extension", "not a type", "public.data"},
      {".bashrc", std::nullopt, "public.data"},
      {"Report.PDF", std::nullopt, "com.adobe.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileProviderItem::from(offer_of("i", c.name, 1, 1, 1, c.type)).content_type, c.expected) << c.name;
}

struct Listing {
  std::vector<std::string> ids;
  std::optional<std::string> next_page = "unset";
};

Listing list(const Enumerator& e) {
  Listing l;
  int calls = 0;
  e.enumerate_items({[&](const std::vector<FileProviderItem>& items) {
                       ++calls;
                       for (const auto& i : items) l.ids.push_back(i.identifier);
                     },
                     [&](std::optional<std::string> next) { l.next_page = next; }});
  EXPECT_EQ(calls, 1);
  return l;
}

TEST(Enumerator, ListsEveryOfferForTheRootAndTheWorkingSetAndNothingElse) {
  SharedFolder shared;
  auto store = shared.store();
  Enumerator root(store, std::string(platform::kRootContainerItemIdentifier));
  EXPECT_TRUE(list(root).ids.empty());
  shared.offer({offer_of("a", "1", 1), offer_of("b", "2", 2), offer_of("a", "3", 3)});
  const std::vector<std::string> all = {"a", "b", "a"};
  EXPECT_EQ(list(root).ids, all);
  EXPECT_FALSE(list(root).next_page);
  EXPECT_EQ(list(Enumerator(store, std::string(platform::kWorkingSetItemIdentifier))).ids, all);
  EXPECT_TRUE(list(Enumerator(store, "a")).ids.empty());
  EXPECT_TRUE(list(Enumerator(store, "nowhere")).ids.empty());
}

TEST(Enumerator, ReportsEveryOfferAsChangedWithTheNewAnchorForAnyContainer) {
  SharedFolder shared;
  auto store = shared.store();
  shared.offer({offer_of("a", "1", 1), offer_of("b", "2", 2)}, 1);
  for (std::string container : {std::string("nowhere"), std::string(platform::kRootContainerItemIdentifier)}) {
    Enumerator e(store, container);
    std::vector<std::string> updated;
    std::optional<std::vector<std::string>> deleted;
    std::optional<SyncAnchor> anchor;
    bool more = true;
    e.enumerate_changes({[&](const std::vector<FileProviderItem>& items) {
                           for (const auto& i : items) updated.push_back(i.identifier);
                         },
                         [&](const std::vector<std::string>& d) { deleted = d; },
                         [&](const SyncAnchor& a, bool m) {
                           anchor = a;
                           more = m;
                         }});
    EXPECT_EQ(updated, (std::vector<std::string>{"a", "b"})) << container;
    EXPECT_FALSE(deleted && !deleted->empty()) << container;
    EXPECT_EQ(anchor, (SyncAnchor{1, 0, 0, 0, 0, 0, 0, 0})) << container;
    EXPECT_FALSE(more);
    std::optional<SyncAnchor> current;
    e.current_sync_anchor([&](const SyncAnchor& a) { current = a; });
    EXPECT_EQ(current, anchor);
  }
}

}  // namespace
}  // namespace pondrel::file_provider_extension
