#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sstream>

#include "fake_core.hpp"
#include "file_provider_extension/extension.hpp"
#include "file_provider_extension/host_protocol.hpp"
#include "file_provider_extension/host_request.hpp"

namespace pondrel::file_provider_extension {
namespace {

using namespace testing;

struct FetchOutcome {
  std::optional<fs::path> url;
  std::optional<FileProviderItem> item;
  std::optional<ExtensionError> error;
};

class PrincipalClassTest : public ::testing::Test {
 protected:
  std::future<FetchOutcome> fetch(const std::string& id, std::shared_ptr<Progress>* progress = nullptr) {
    auto promise = std::make_shared<std::promise<FetchOutcome>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto p = extension_.fetch_contents(id, [promise, calls](auto url, auto item, auto error) {
      if (++*calls == 1) promise->set_value({std::move(url), std::move(item), std::move(error)});
    });
    if (progress) *progress = p;
    return promise->get_future();
  }

  SharedFolder shared_;
  PondrelFileProviderExtension extension_{{"pondrel.clipboard", "Pondrel Clipboard", 1}, shared_.store()};
};

TEST_F(PrincipalClassTest, FoldersAndUnknownItemsAreNoSuchItemAtOnce) {
  shared_.offer({offer_of("clip-7-3", "x", 1)});
  for (std::string id : {std::string(platform::kRootContainerItemIdentifier),
                         std::string(platform::kWorkingSetItemIdentifier), std::string("gone")}) {
    std::shared_ptr<Progress> progress;
    auto outcome = fetch(id, &progress);
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready) << id;
    auto o = outcome.get();
    EXPECT_FALSE(o.url || o.item) << id;
    ASSERT_TRUE(o.error) << id;
    EXPECT_EQ(*o.error, (ExtensionError{"NSFileProviderErrorDomain", -1005, ""})) << id;
    EXPECT_EQ(progress->total(), 1);
    EXPECT_EQ(progress->completed(), 1);
  }
  EXPECT_TRUE(files_in(shared_.folder.requests()).empty());
}

TEST_F(PrincipalClassTest, ChangesAreRefusedAndLookupsNeverFail) {
  int calls = 0;
  auto change = [&](std::optional<FileProviderItem> item, bool again, std::optional<ExtensionError> error) {
    ++calls;
    EXPECT_FALSE(item);
    EXPECT_FALSE(again);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (ExtensionError{"NSFileProviderErrorDomain", -2005, ""}));
  };
  EXPECT_EQ(extension_.create_item(change)->completed(), 1);
  EXPECT_EQ(extension_.modify_item(change)->completed(), 1);
  EXPECT_EQ(extension_.delete_item([&](const std::optional<ExtensionError>& error) {
    ++calls;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -2005);
  })->completed(), 1);
  extension_.item("gone", [&](std::optional<FileProviderItem> item, std::optional<ExtensionError> error) {
    ++calls;
    EXPECT_FALSE(item || error);
  });
  EXPECT_EQ(calls, 4);
}

TEST_F(PrincipalClassTest, FetchesRunAtOnceWithAProgressOfAtLeastOneUnit) {
  shared_.offer({offer_of("empty", "e", 0, 1, 1), offer_of("negative", "n", -5, 1, 2), offer_of("five", "f", 5, 1, 3)});
  std::shared_ptr<Progress> pe, pn, pf;
  auto e = fetch("empty", &pe);
  auto f = fetch("five", &pf);
  EXPECT_EQ(pe->total(), 1);
  EXPECT_EQ(pf->total(), 5);
  // Both wait for the core at the same time: both requests are out before
  // anyone answers.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (files_in(shared_.folder.requests()).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(files_in(shared_.folder.requests()).size(), 2u);
  FakeCore core(shared_.folder, [](const file_provider::MaterializationRequest& r, const fs::path&) {
    put_file(r.output_path, r.file_id == 3 ? "12345" : "");
    return std::string("OK\n");
  });
  auto fo = f.get();
  auto eo = e.get();
  ASSERT_TRUE(fo.url && fo.item) << fo.error->description;
  EXPECT_EQ(fo.item->identifier, "five");
  EXPECT_EQ(file_text(*fo.url), "12345");
  EXPECT_TRUE(eo.url);
  EXPECT_EQ(pf->completed(), 5);
  auto n = fetch("negative", &pn);
  EXPECT_EQ(pn->total(), 1);
  auto no = n.get();
  EXPECT_TRUE(no.url && no.item);  // no size to check against
}

TEST(HostProtocol, AnswersEachRequestByItsSequenceAndEndsAfterTheLastFetch) {
  SharedFolder shared;
  shared.offer({offer_of("clip-7-3", "a.txt", 2)}, 1);
  FakeCore core(shared.folder, [](const file_provider::MaterializationRequest& r, const fs::path&) {
    put_file(r.output_path, "hi");
    return std::string("OK\n");
  });
  PondrelFileProviderExtension extension({"pondrel.clipboard", "Pondrel Clipboard", 1}, shared.store());
  std::istringstream in(
      "{\"seq\":1,\"op\":\"enumerate\",\"container\":\"NSFileProviderWorkingSetContainerItemIdentifier\"}\n"
      "not json\n"
      "{\"seq\":2,\"op\":\"anchor\"}\n"
      "{\"seq\":3,\"op\":\"fetch\",\"id\":\"clip-7-3\"}\n"
      "{\"seq\":4,\"op\":\"delete\",\"id\":\"clip-7-3\"}\n");
  std::ostringstream out;
  EXPECT_EQ(run_extension_host_protocol(extension, in, out), 0);
  std::map<int, nlohmann::json> last;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line);
    last[j["seq"].get<int>()] = j;
  }
  ASSERT_EQ(last.size(), 4u) << out.str();
  EXPECT_EQ(last[1]["items"][0]["filename"], "a.txt");
  EXPECT_EQ(last[1]["items"][0]["documentSize"], 2);
  EXPECT_TRUE(last[1]["nextPage"].is_null());
  EXPECT_EQ(last[2]["anchor"], "0100000000000000");
  EXPECT_EQ(last[3]["url"], (shared.folder.materialized() / "7-3-a.txt").string());
  EXPECT_TRUE(last[3]["error"].is_null());
  EXPECT_EQ(last[4]["error"]["code"], -2005);
}

// The host is another program: a member of an unexpected type reads as a
// missing one, and a line that is no object is no request.
TEST(HostProtocol, ReadsMembersOfAnotherTypeAsMissing) {
  const std::string root(platform::kRootContainerItemIdentifier);
  const struct {
    std::string_view line;
    std::optional<HostRequest> want;
  } cases[] = {
      {R"({"seq":3,"op":"item","id":"clip-1-2"})", HostRequest{3, "item", root, "clip-1-2", -1}},
      {R"({"seq":"3","op":5,"id":7,"container":[],"target":"x"})", HostRequest{0, "", root, "", -1}},
      {R"({"seq":-4,"op":"cancel","target":18446744073709551615})", HostRequest{-4, "cancel", root, "", -1}},
      {R"({"seq":9223372036854775807,"op":"anchor","container":"c"})",
       HostRequest{9223372036854775807, "anchor", "c", "", -1}},
      {R"({"seq":1.5,"op":"anchor"})", HostRequest{0, "anchor", root, "", -1}},
      {R"(["seq",1])", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"seq":1)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_host_request(c.line), c.want) << c.line;
}

TEST(HostProtocol, AnswersLinesWithMembersOfAnotherType) {
  SharedFolder shared;
  PondrelFileProviderExtension extension({"pondrel.clipboard", "Pondrel Clipboard", 1}, shared.store());
  std::istringstream in(
      "{\"seq\":\"1\",\"op\":\"anchor\"}\n"
      "{\"seq\":2,\"op\":7}\n"
      "{\"seq\":3,\"op\":\"item\",\"id\":{}}\n"
      "{\"seq\":4,\"op\":\"cancel\",\"target\":\"3\"}\n"
      "{\"seq\":5,\"op\":\"anchor\"}\n");
  std::ostringstream out;
  EXPECT_EQ(run_extension_host_protocol(extension, in, out), 0);
  std::map<std::int64_t, nlohmann::json> answers;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line);
    answers[j["seq"].get<std::int64_t>()] = j;
  }
  ASSERT_EQ(answers.size(), 4u) << out.str();
  EXPECT_EQ(answers[0]["anchor"], "0000000000000000");
  EXPECT_EQ(answers[2]["error"]["code"], 3328);
  EXPECT_TRUE(answers[3]["item"].is_null());
  EXPECT_TRUE(answers.contains(5));
}

}  // namespace
}  // namespace pondrel::file_provider_extension
