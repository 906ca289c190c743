// The desk's File Provider service as the core meets it: the domain and its
// extension recorded, the manager's signals, and where the user sees an
// item, which the desk learns from the domain's extension (a process of its
// own) and may answer late.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "file_provider/exchange_folder.hpp"
#include "file_provider/offer_manifest.hpp"
#include "mac/file_provider/domain.hpp"
#include "platform/file_provider.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/file_provider_desk.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::file_provider {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

nlohmann::json desk_record() {
  return *platform::sim::read_desk_json(std::string(platform::sim::kFileProviderDeskFile));
}

TEST(SimFileProviderService, RecordsTheDomainItsExtensionAndItsSignals) {
  pondrel::testing::SimDesk desk;
  auto service = platform::file_provider_service();
  ASSERT_TRUE(service);
  EXPECT_FALSE(blocking_call(*service, &platform::FileProviderService::reconnect, "reconnectWithCompletionHandler"));
  EXPECT_FALSE(file_provider_manager(*service)) << "no manager for a domain the system does not know";
  register_file_provider_domain(*service);
  auto record = desk_record();
  ASSERT_EQ(record["domains"].size(), 1u);
  const auto& d = record["domains"][0];
  EXPECT_EQ(d["identifier"], "pondrel.clipboard");
  EXPECT_EQ(d["displayName"], "Pondrel Clipboard");
  EXPECT_EQ(d["testingModes"], 1);
  EXPECT_TRUE(std::string(d["extension"]).ends_with("PlugIns/PondrelFileProvider.appex"));
  auto manager = file_provider_manager(*service);
  ASSERT_TRUE(manager);
  (*manager)->signal_enumerator(platform::kWorkingSetItemIdentifier, [](auto e) { EXPECT_FALSE(e); });
  EXPECT_EQ(desk_record()["domains"][0]["signals"], 1);
  EXPECT_TRUE(blocking_call(*service, &platform::FileProviderService::remove_domain, "removeDomain"));
  EXPECT_EQ(desk_record()["domains"].size(), 0u);
  EXPECT_EQ(platform::app_group_container("group.com.pondrel.shared"),
            desk.dir() / "GroupContainers" / "group.com.pondrel.shared");
}

// The item's place in the desk's folder of the domain, by the name the
// extension gives it; an unknown item, a domain gone since and a slow
// answer each end as the system's would.
TEST(SimFileProviderService, NamesWhereTheUserSeesAnItemThroughTheExtension) {
  pondrel::testing::SimDesk desk;
  auto service = platform::file_provider_service();
  register_file_provider_domain(*service);
  auto record = desk_record();
  record["domains"][0]["extension"] =
      (fs::path(PONDREL_BINARY_DIR) / "apps" / "PlugIns" / "PondrelFileProvider.appex").string();
  ASSERT_TRUE(platform::sim::write_desk_json(std::string(platform::sim::kFileProviderDeskFile), record));
  const auto folder = *pondrel::file_provider::exchange_folder();
  fs::create_directories(folder.root);
  std::ofstream(folder.manifest()) << pondrel::file_provider::manifest_text(
      {7, {{"clip-7-3", "Résumé \"final\".pdf", 5, "com.adobe.pdf", 7, 3, std::nullopt}}});

  auto manager = file_provider_manager(*service);
  ASSERT_TRUE(manager);
  auto path = user_visible_path(**manager, "clip-7-3");
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, (desk.dir() / "FileProvider" / "Pondrel Clipboard" / "Résumé \"final\".pdf").string());

  auto unknown = user_visible_path(**manager, "clip-7-4");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "domain=NSFileProviderErrorDomain code=-1005 description=The file doesn't exist.");

  record = desk_record();
  record[platform::sim::kVisibleUrlDelayKey] = 400;
  ASSERT_TRUE(platform::sim::write_desk_json(std::string(platform::sim::kFileProviderDeskFile), record));
  auto slow = user_visible_path(**manager, "clip-7-3", 100ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text, "File Provider URL timed out");
  record.erase(platform::sim::kVisibleUrlDelayKey);
  ASSERT_TRUE(platform::sim::write_desk_json(std::string(platform::sim::kFileProviderDeskFile), record));

  ASSERT_TRUE(blocking_call(*service, &platform::FileProviderService::remove_domain, "removeDomain"));
  auto gone = user_visible_path(**manager, "clip-7-3");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "domain=NSFileProviderErrorDomain code=-2001 description=The domain is not registered.");
}

}  // namespace
}  // namespace pondrel::mac::file_provider
