#include "mac/file_provider/domain.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/log_capture.hpp"

namespace pondrel::mac::file_provider {
namespace {

using namespace std::chrono_literals;
using platform::FileProviderCompletion;
using platform::FileProviderDomain;
using platform::SystemError;

// Answers each call from a script: success, an error, or never (the
// completion is kept, to be called late).
class ScriptedService final : public platform::FileProviderService {
 public:
  enum class Answer { Ok, Error, Never };
  std::map<std::string, std::vector<Answer>> script;
  std::vector<std::string> calls;
  std::vector<FileProviderCompletion> unanswered;

  void add_domain(const FileProviderDomain& d, FileProviderCompletion done) override { answer("add", d, std::move(done)); }
  void remove_domain(const FileProviderDomain& d, FileProviderCompletion done) override {
    answer("remove", d, std::move(done));
  }
  void reconnect(const FileProviderDomain& d, FileProviderCompletion done) override {
    answer("reconnect", d, std::move(done));
  }
  std::shared_ptr<platform::FileProviderManager> manager_for_domain(const FileProviderDomain&) override {
    return nullptr;
  }

 private:
  void answer(const std::string& call, const FileProviderDomain& d, FileProviderCompletion done) {
    EXPECT_EQ(d.identifier, "pondrel.clipboard");
    EXPECT_EQ(d.display_name, "Pondrel Clipboard");
    EXPECT_EQ(d.testing_modes, 1u);
    calls.push_back(call);
    auto& queue = script[call];
    Answer a = queue.empty() ? Answer::Ok : queue.front();
    if (!queue.empty()) queue.erase(queue.begin());
    if (a == Answer::Ok) done(std::nullopt);
    if (a == Answer::Error) done(SystemError{"NSFileProviderErrorDomain", -2001, call + " refused"});
    if (a == Answer::Never) unanswered.push_back(std::move(done));
  }
};

using A = ScriptedService::Answer;

struct RegistrationCase {
  const char* name;
  std::map<std::string, std::vector<A>> script;
  std::vector<std::string> calls;
  std::vector<std::string> log_lines;
};

TEST(DomainRegistration, AddsConnectsAndRebuildsOnceWhenConnectingFails) {
  const RegistrationCase cases[] = {
      {"connects at once",
       {},
       {"add", "reconnect"},
       {"File Provider domain registered", "File Provider domain connected"}},
      {"add never answers",
       {{"add", {A::Never}}},
       {"add", "reconnect"},
       {"File Provider domain registration returned error: addDomain timed out", "File Provider domain connected"}},
      {"rebuilt",
       {{"reconnect", {A::Error}}, {"remove", {A::Error}}},
       {"add", "reconnect", "remove", "add", "reconnect"},
       {"File Provider reconnect failed: domain=NSFileProviderErrorDomain code=-2001 description=reconnect refused; "
        "rebuilding domain",
        "File Provider domain remove failed: domain=NSFileProviderErrorDomain code=-2001 description=remove refused",
        "File Provider domain rebuilt and connected"}},
      {"rebuild add fails",
       {{"reconnect", {A::Never}}, {"add", {A::Ok, A::Error}}},
       {"add", "reconnect", "remove", "add"},
       {"File Provider reconnect failed: reconnectWithCompletionHandler timed out; rebuilding domain",
        "File Provider domain rebuild add failed: domain=NSFileProviderErrorDomain code=-2001 description=add refused"}},
      {"still failing",
       {{"reconnect", {A::Error, A::Error}}},
       {"add", "reconnect", "remove", "add", "reconnect"},
       {"File Provider reconnect still failed after rebuild: domain=NSFileProviderErrorDomain code=-2001 "
        "description=reconnect refused"}},
  };
  for (const auto& c : cases) {
    pondrel::testing::LogCapture log;
    ScriptedService service;
    service.script = c.script;
    register_file_provider_domain(service, 50ms);
    EXPECT_EQ(service.calls, c.calls) << c.name;
    for (const auto& line : c.log_lines)
      EXPECT_NE(log.text().find("[clip:file:provider] " + line), std::string::npos) << c.name << ": " << line;
    // The system may still answer after the wait gave up; nobody listens.
    for (auto& late : service.unanswered) late(std::nullopt);
  }
}

TEST(DomainRegistration, DescribesSystemErrorsWithUnknownParts) {
  EXPECT_EQ(describe_error({"D", 3, "gone"}), "domain=D code=3 description=gone");
  EXPECT_EQ(describe_error({std::nullopt, -1, std::nullopt}), "domain=<unknown> code=-1 description=<unknown>");
}

TEST(VisibleUrl, EachAnswerOfTheSystemBecomesAPathOrItsError) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<SystemError> error;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"a file URL", "file:///Users/me/Pondrel%20Clipboard/a%22b.txt", std::nullopt,
       std::string("/Users/me/Pondrel Clipboard/a\"b.txt")},
      {"an error", std::nullopt, SystemError{"NSFileProviderErrorDomain", -1005, "gone"},
       fail(ErrorKind::Other, "domain=NSFileProviderErrorDomain code=-1005 description=gone")},
      {"neither", std::nullopt, std::nullopt, fail(ErrorKind::Other, "File Provider returned null URL")},
      {"a URL without a path", "https://example.invalid/x", std::nullopt,
       fail(ErrorKind::Other, "File Provider returned null URL")},
  };
  for (const auto& c : cases) {
    auto got = deliver_visible_url(c.url, c.error);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got)
      EXPECT_EQ(*got, *c.expected) << c.name;
    else
      EXPECT_EQ(got.error().text, c.expected.error().text) << c.name;
  }
}

// A manager that keeps the completion and answers only when told to.
struct LateManager final : platform::FileProviderManager {
  platform::VisibleUrlCompletion kept;
  void signal_enumerator(std::string_view, FileProviderCompletion) override {}
  void get_user_visible_url(std::string_view, platform::VisibleUrlCompletion done) override { kept = std::move(done); }
};

TEST(VisibleUrl, TheWaitEndsAtItsTimeOutAndALateAnswerFindsNobody) {
  LateManager manager;
  const auto started = std::chrono::steady_clock::now();
  auto path = user_visible_path(manager, "clip-1-2", 60ms);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(path.error().text, "File Provider URL timed out");
  manager.kept(std::string("file:///late"), std::nullopt);

  EXPECT_EQ(user_visible_path(manager, std::string("clip-\xff"), 60ms).error().text,
            "failed to create File Provider item identifier");
  ScriptedService no_manager;
  auto manager_result = file_provider_manager(no_manager);
  ASSERT_FALSE(manager_result);
  EXPECT_EQ(manager_result.error().text, "NSFileProviderManager managerForDomain returned null");
}

}  // namespace
}  // namespace pondrel::mac::file_provider
