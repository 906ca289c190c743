// The check around the fetch: the weekly gate on a manual clock, the state
// file, the fall-back order, and which manifests make an offer. The fetch
// is replaced by a table of bodies per URL; the curl fall-back is a program
// that does not exist, so it always fails to start.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "support/temp_dir.hpp"
#include "updater/check.hpp"
#include "updater/update_state.hpp"

namespace pondrel::updater {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
const std::string kPrimary = "https://primary.test/update/update.json";
const std::string kFallback = "https://fallback.test/update/update.json";

class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() {
    ctx_.clock = &clock_;
    ctx_.state_file = dir_ / "Pondrel" / "update_state.bin";
    ctx_.settings.hosts = {"primary.test", "fallback.test"};
    ctx_.fetchers.curl_program = (dir_ / "no-such-curl").string();
    ctx_.fetchers.builtin = [this](const std::string& url, const UpdateSettings&) -> Result<std::string> {
      fetched_.push_back(url);
      auto it = bodies_.find(url);
      if (it == bodies_.end()) return fail(ErrorKind::Other, "update request failed: HTTP status 404");
      return it->second;
    };
  }
  UpdateCheckOutcome check(bool manual, UiLanguage language = UiLanguage::English) {
    return check_for_update(manual, language, ctx_);
  }
  void last_checked_ago(std::int64_t ms) {
    UpdateState s = load_update_state(ctx_.state_file);
    s.last_check_ms = static_cast<record::u128>(kNow - ms);
    ASSERT_TRUE(save_update_state(ctx_.state_file, s));
  }
  std::int64_t last_check() const {
    return static_cast<std::int64_t>(load_update_state(ctx_.state_file).last_check_ms);
  }
  static UpdateInfo offered(const UpdateCheckOutcome& o) {
    const auto* a = std::get_if<Available>(&o);
    EXPECT_NE(a, nullptr);
    return a != nullptr ? a->info : UpdateInfo{};
  }

  pondrel::testing::TempDir dir_{"pondrel-update-check"};
  ManualClock clock_{kNow};
  CheckContext ctx_;
  std::map<std::string, std::string> bodies_;
  std::vector<std::string> fetched_;
};

TEST_F(UpdateCheck, WeeklyGateSkipsUntilTheFullIntervalHasPassed) {
  bodies_[kPrimary] = R"({"ver":"1.0.10","url":"https://u/"})";
  last_checked_ago(604'799'999);
  EXPECT_EQ(check(false), UpdateCheckOutcome(Skipped{}));
  EXPECT_TRUE(fetched_.empty());

  last_checked_ago(604'800'000);
  EXPECT_TRUE(std::holds_alternative<Available>(check(false)));
  EXPECT_EQ(fetched_, std::vector<std::string>{kPrimary});
  EXPECT_EQ(last_check(), kNow);
}

TEST_F(UpdateCheck, GateEdgesOnTheClock) {
  bodies_[kPrimary] = R"({"ver":"1.0.9"})";
  // The first start has no state file and checks at once.
  EXPECT_EQ(check(false), UpdateCheckOutcome(NotNewer{}));
  EXPECT_EQ(fetched_.size(), 1u);
  // A clock that reads earlier than the last check counts as no time passed.
  last_checked_ago(-5'000);
  EXPECT_EQ(check(false), UpdateCheckOutcome(Skipped{}));
  // A manual check six days on fetches, and moves the last-check time.
  last_checked_ago(6LL * 24 * 3600 * 1000);
  EXPECT_EQ(check(true), UpdateCheckOutcome(NotNewer{}));
  EXPECT_EQ(fetched_.size(), 2u);
  EXPECT_EQ(last_check(), kNow);
  // An unreadable state file counts as no check so far.
  ASSERT_TRUE(write_file_atomic(ctx_.state_file, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(check(false), UpdateCheckOutcome(NotNewer{}));
  EXPECT_EQ(fetched_.size(), 3u);
}

TEST_F(UpdateCheck, ADismissedVersionIsNotOfferedAgainByAutomaticChecks) {
  bodies_[kPrimary] = R"({"ver":"1.2.0","url":"https://u/"})";
  remember_dismissed_version(ctx_.state_file, "1.2.0");
  EXPECT_EQ(check(false), UpdateCheckOutcome(NotNewer{}));
  EXPECT_EQ(load_update_state(ctx_.state_file).dismissed_version, "1.2.0");
  // A manual check ignores the dismissal.
  EXPECT_EQ(offered(check(true)).version, "1.2.0");
  // A required update is offered anyway.
  bodies_[kPrimary] = R"({"ver":" 1.2.0 ","url":"https://u/","force":true,"height":300})";
  last_checked_ago(604'800'000);
  UpdateInfo forced = offered(check(false));
  EXPECT_TRUE(forced.force);
  EXPECT_EQ(forced.height, std::nullopt);
  // A newer version than the dismissed one is offered.
  bodies_[kPrimary] = R"({"ver":"1.2.1","url":"https://u/"})";
  last_checked_ago(604'800'000);
  EXPECT_EQ(offered(check(false)).version, "1.2.1");
}

TEST_F(UpdateCheck, WhichManifestsMakeAnOffer) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<UpdateInfo> info;  // none: NotNewer
    std::string failure = {};
  };
  const Case cases[] = {
      {"same version", R"({"ver":"1.0.9","url":"https://u/"})", std::nullopt},
      {"older version without url", R"({"ver":"1.0.8"})", std::nullopt},
      {"no ver offers nothing, even with a url", R"({"url":"https://u/","text":"t"})", std::nullopt},
      {"null ver offers nothing", R"([null,"t","https://u/",null])", std::nullopt},
      {"blank ver offers nothing", R"({"ver":"  ","url":"https://u/"})", std::nullopt},
      {"newer without url", R"({"ver":"1.0.10"})", std::nullopt, "update JSON missing url"},
      {"newer with a blank url", R"({"ver":"1.0.10","url":" \t"})", std::nullopt, "update JSON missing url"},
      {"plain text, height kept", R"({"ver":"1.1","url":" https://u/ ","text":"Notes","height":0,"use_browser":true})",
       UpdateInfo{"1.1", "Notes", " https://u/ ", 0u, std::nullopt, false, true}},
      {"no text: the default title", R"({"ver":"1.1","url":"https://u/"})",
       UpdateInfo{"1.1", "A new version is available", "https://u/", std::nullopt, std::nullopt, false, false}},
      {"a text map is chosen from and kept",
       R"({"ver":"1.1","url":"https://u/","text":{"zh_CN":"中","en":"E"}})",
       UpdateInfo{"1.1", "E", "https://u/", std::nullopt,
                  std::map<std::string, std::string>{{"zh_CN", "中"}, {"en", "E"}}, false, false}},
      {"empty plain text stays empty", R"({"ver":"1.1","url":"https://u/","text":""})",
       UpdateInfo{"1.1", "", "https://u/", std::nullopt, std::nullopt, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bodies_[kPrimary] = c.body;
    auto got = check(true);
    if (!c.failure.empty()) EXPECT_EQ(got, UpdateCheckOutcome(CheckFailed{c.failure}));
    else if (c.info) EXPECT_EQ(got, UpdateCheckOutcome(Available{*c.info}));
    else EXPECT_EQ(got, UpdateCheckOutcome(NotNewer{}));
  }
}

TEST_F(UpdateCheck, FallsBackToTheSecondServerAndReportsEveryFailure) {
  bodies_[kFallback] = R"({"ver":"1.0.10","url":"https://u/"})";
  EXPECT_EQ(offered(check(true)).version, "1.0.10");
  EXPECT_EQ(fetched_, (std::vector<std::string>{kPrimary, kFallback}));

  bodies_.clear();
  fetched_.clear();
  last_checked_ago(604'800'000);
  auto got = check(false);
  const auto* failed = std::get_if<CheckFailed>(&got);
  ASSERT_NE(failed, nullptr);
  const std::string curl = ctx_.fetchers.curl_program;
  EXPECT_EQ(failed->text.rfind("all update URLs failed: " + kPrimary +
                                   ": update request failed: HTTP status 404; curl fallback failed: failed to start " +
                                   curl + ": ",
                               0),
            0u)
      << failed->text;
  EXPECT_NE(failed->text.find(" | " + kFallback + ": update request failed: HTTP status 404; curl fallback failed: "),
            std::string::npos);
  // A failed check leaves the last-check time alone, so the next start asks again.
  EXPECT_EQ(last_check(), kNow - 604'800'000);
}

TEST_F(UpdateCheck, ABodyThatIsNotJsonEndsTheCheckWithoutTheFallback) {
  bodies_[kPrimary] = "<html>maintenance</html>";
  bodies_[kFallback] = R"({"ver":"1.0.10","url":"https://u/"})";
  auto got = check(true);
  const auto* failed = std::get_if<CheckFailed>(&got);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text.rfind("update JSON parse failed: ", 0), 0u) << failed->text;
  EXPECT_EQ(fetched_, std::vector<std::string>{kPrimary});
  EXPECT_EQ(last_check(), 0);
}

}  // namespace
}  // namespace pondrel::updater
