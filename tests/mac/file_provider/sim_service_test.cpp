#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mac/file_provider/domain.hpp"
#include "platform/file_provider.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/file_provider_desk.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::mac::file_provider {
namespace {

TEST(SimFileProviderService, RecordsTheDomainItsExtensionAndItsSignals) {
  pondrel::testing::SimDesk desk;
  auto service = platform::file_provider_service();
  ASSERT_TRUE(service);
  EXPECT_FALSE(blocking_call(*service, &platform::FileProviderService::reconnect, "reconnectWithCompletionHandler"));
  register_file_provider_domain(*service);
  auto record = platform::sim::read_desk_json(std::string(platform::sim::kFileProviderDeskFile));
  ASSERT_TRUE(record);
  ASSERT_EQ((*record)["domains"].size(), 1u);
  const auto& d = (*record)["domains"][0];
  EXPECT_EQ(d["identifier"], "pondrel.clipboard");
  EXPECT_EQ(d["displayName"], "Pondrel Clipboard");
  EXPECT_EQ(d["testingModes"], 1);
  EXPECT_TRUE(std::string(d["extension"]).ends_with("PlugIns/PondrelFileProvider.appex"));
  service->signal_enumerator(make_file_provider_domain(), platform::kWorkingSetItemIdentifier, [](auto e) {
    EXPECT_FALSE(e);
  });
  EXPECT_EQ((*platform::sim::read_desk_json(std::string(platform::sim::kFileProviderDeskFile)))["domains"][0]["signals"], 1);
  EXPECT_TRUE(blocking_call(*service, &platform::FileProviderService::remove_domain, "removeDomain"));
  EXPECT_EQ((*platform::sim::read_desk_json(std::string(platform::sim::kFileProviderDeskFile)))["domains"].size(), 0u);
  EXPECT_EQ(platform::app_group_container("group.com.pondrel.shared"),
            desk.dir() / "GroupContainers" / "group.com.pondrel.shared");
}

}  // namespace
}  // namespace pondrel::mac::file_provider
