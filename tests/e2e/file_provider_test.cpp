// pondrel-core with the File Provider switch on registers its domain with
// the desk's File Provider service, naming the extension that the build laid
// out beside it, and the desk's host reaches that extension as a process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

TEST(FileProviderDomain, TheCoreRegistersItAndTheHostStartsTheExtension) {
  Machine m;
  auto core = m.start_core({}, {{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"}});
  ASSERT_TRUE(core.started());
  const fs::path record = m.desk / "file_provider.json";
  ASSERT_TRUE(wait_until([&] { return read_text(record).find("pondrel.clipboard") != std::string::npos; }))
      << core.stderr_text();
  auto domains = nlohmann::json::parse(m.sim({"fp", "domains"}).stdout_text);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0]["displayName"], "Pondrel Clipboard");
  EXPECT_EQ(fs::path(domains[0]["extension"].get<std::string>()),
            core_program().parent_path().parent_path() / "PlugIns" / "PondrelFileProvider.appex");

  // Nothing offered yet: the extension lists an empty folder.
  auto ls = m.sim({"fp", "ls"});
  EXPECT_EQ(ls.status.code, 0) << ls.stderr_text;
  EXPECT_EQ(ls.stdout_text, "");
}

}  // namespace
}  // namespace pondrel::e2e
