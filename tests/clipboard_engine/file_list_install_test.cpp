// How an offered batch goes on the pasteboard: the switches' choice and
// order of fall-backs, what each mechanism leaves for a paste, and the two
// promise forms (a delegate per file, an owner per batch) answering a paste
// into a folder on the simulated desk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_engine/delayed_file_list.hpp"
#include "clipboard_engine/file_promises.hpp"
#include "common/channel.hpp"
#include "input/paste_intent.hpp"
#include "support/desk_pasteboard.hpp"
#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"
#include "support/standin_tools.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

wire::ClipFileEntry loose_file(std::uint64_t id, std::string name, std::uint64_t size = 3) {
  return {id, wire::ClipFileKind::File, std::nullopt, name, name, size, 0};
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system's File Provider as a test scripts it: a manager or none, and
// per item identifier a path, an error, neither, or no answer at all (an
// answer that comes later than any wait); every call is noted in order.
struct ScriptedFileProvider final : platform::FileProviderService, platform::FileProviderManager {
  struct Answer {
    std::optional<std::string> url;
    std::optional<platform::SystemError> error;
    bool never = false;
  };
  bool has_manager = true;
  std::map<std::string, Answer> answers;  // by item identifier; missing: its path in a folder "FP"
  std::vector<std::string>* calls = nullptr;

  void add_domain(const platform::FileProviderDomain&, platform::FileProviderCompletion) override {}
  void remove_domain(const platform::FileProviderDomain&, platform::FileProviderCompletion) override {}
  void reconnect(const platform::FileProviderDomain&, platform::FileProviderCompletion) override {}
  std::shared_ptr<platform::FileProviderManager> manager_for_domain(const platform::FileProviderDomain& d) override {
    calls->push_back("manager " + d.identifier);
    if (!has_manager) return nullptr;
    return std::shared_ptr<platform::FileProviderManager>(std::shared_ptr<void>(), this);
  }
  void signal_enumerator(std::string_view container, platform::FileProviderCompletion done) override {
    calls->push_back("signal " + std::string(container));
    done(std::nullopt);
  }
  void get_user_visible_url(std::string_view id, platform::VisibleUrlCompletion done) override {
    calls->push_back("url " + std::string(id));
    auto it = answers.find(std::string(id));
    if (it == answers.end()) return done(platform::file_url_for_path("/FP/" + std::string(id)), std::nullopt);
    if (it->second.never) return;
    done(it->second.url, it->second.error);
  }
};

// Installs with fake volume and File Provider roads, the desk's pasteboard,
// osascript as the desk's stand-in plays it, and fetches that write
// "<name> of batch <id>" where they are sent.
class FileListInstallTest : public ::testing::Test {
 protected:
  FileListInstallTest() {
    shared_.run_tool = [this](const std::vector<std::string>& argv) {
      scripts_.push_back(argv);
      if (script_fails_) {
        platform::ToolOutput out;
        out.exit_status = 1;
        out.stderr_text = "execution error: Not authorised to send Apple events. (-1743)\n";
        return Result<platform::ToolOutput>(out);
      }
      return pondrel::testing::standin_tool_runner()(argv);
    };
    file_provider_->calls = &calls_;
    m_.file_provider = file_provider_;
    m_.visible_url_timeout = std::chrono::milliseconds(50);
    auto [tx, rx] = channel::make_channel<Outgoing>(16);
    sender_ = std::move(tx);
    receiver_ = std::move(rx);
    m_.webdav = [this](std::uint64_t, const std::vector<wire::ClipFileEntry>&, bool,
                       const OutboundSender&) -> Result<void> {
      ++webdav_calls_;
      if (webdav_fails_) return fail(ErrorKind::Other, "mount refused");
      return {};
    };
    m_.publish_file_provider = [this](std::uint64_t batch, const std::vector<std::shared_ptr<RemoteFileEntry>>& files)
        -> Result<void> {
      published_.emplace_back(batch, files.size());
      calls_.push_back("publish");
      if (manifest_fails_) return fail(ErrorKind::PermissionDenied, "Permission denied");
      return {};
    };
    file_provider_->has_manager = false;
    m_.pasteboard = [] { return platform::general_pasteboard(); };
    m_.env = [this](const char* name) -> std::optional<std::string> {
      ++env_reads_;
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    m_.fetch.fetch_to = [](RemoteFileEntry& e, const fs::path& to) -> Result<void> {
      std::ofstream(to, std::ios::binary) << e.name << " of batch " << e.batch_id;
      return {};
    };
    m_.fetch.materialize = [this](RemoteFileEntry& e) -> Result<fs::path> {
      const fs::path to = dir_.path() / "cache" / e.name;
      fs::create_directories(to.parent_path());
      std::ofstream(to, std::ios::binary) << e.name << " of batch " << e.batch_id;
      return to;
    };
  }
  Result<void> install(std::uint64_t batch, const std::vector<wire::ClipFileEntry>& entries,
                       std::optional<std::size_t> streams = std::nullopt) {
    std::size_t n = 0;
    for (const auto& e : entries) n += e.kind == wire::ClipFileKind::File ? 1 : 0;
    std::vector<SharedStream> slots;
    for (std::size_t i = 0; i < streams.value_or(n); ++i) slots.push_back(make_stream(3));
    return set_delayed_file_list(shared_, batch, entries, std::move(slots), false, sender_, m_);
  }
  std::int64_t change_count() { return platform::general_pasteboard()->change_count(); }

  // The paste a Finder makes into `folder`: each promised file once, or as
  // many times as the owner's list names files.
  std::vector<std::string> paste_into(const fs::path& folder) {
    auto board = platform::finder_paste_pasteboard(folder.string());
    auto items = board->items();
    std::vector<std::string> got;
    for (std::size_t i = 0; items && i < items->size(); ++i) {
      std::size_t files = 1;
      if (const auto* list = (*items)[i].data_for_type("NSFilesPromisePboardType"))
        files = platform::property_list_strings(*list)->size();
      for (std::size_t k = 0; k < files; ++k) {
        auto url = board->item_data_for_type(i, platform::kPromisedFileUrl);
        if (!url) continue;
        got.push_back(read_all(*platform::file_url_path(std::string(url->begin(), url->end()))));
      }
    }
    return got;
  }

  pondrel::testing::SimDesk desk_;
  pondrel::testing::TempDir dir_{"file-list"};
  ClipboardShared shared_;
  FileListMechanisms m_;
  OutboundSender sender_;
  channel::Receiver<Outgoing> receiver_;
  Env env_;
  int env_reads_ = 0;
  int webdav_calls_ = 0;
  bool webdav_fails_ = false;
  bool manifest_fails_ = false;
  bool script_fails_ = false;
  std::vector<std::pair<std::uint64_t, std::size_t>> published_;
  std::vector<std::string> calls_;
  std::vector<std::vector<std::string>> scripts_;
  std::shared_ptr<ScriptedFileProvider> file_provider_ = std::make_shared<ScriptedFileProvider>();
};

TEST_F(FileListInstallTest, TheSwitchesChooseTheMechanismInTheirOrder) {
  using M = FileListMechanism;
  const std::vector<wire::ClipFileEntry> loose = {loose_file(2, "a.txt")};
  const std::vector<wire::ClipFileEntry> folder = {{1, wire::ClipFileKind::Directory, std::nullopt, "d", "d", 0, 0},
                                                   {2, wire::ClipFileKind::File, 1, "a.txt", "d/a.txt", 3, 0}};
  const std::string off = "PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD";
  const std::string enable = "PONDREL_ENABLE_MAC_WEBDAV_FILE_CLIPBOARD";
  const std::string fp = "PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD";
  const std::string native = "PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE";
  const std::string owner = "PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE";
  struct Case {
    std::string name;
    Env env;
    const std::vector<wire::ClipFileEntry>* entries;
    M chosen;
    bool published = false;
  };
  const Case cases[] = {
      {"no switch", {}, &loose, M::WebDav},
      {"disable set to Yes with blanks", {{off, "  Yes "}}, &loose, M::DelayedItems},
      {"disable 0 wins over enable off", {{off, "0"}, {enable, "off"}}, &loose, M::WebDav},
      {"enable maybe", {{enable, "maybe"}}, &loose, M::WebDav},
      {"enable OFF", {{enable, "OFF"}}, &loose, M::DelayedItems},
      {"a folder with the volume off", {{off, "1"}}, &folder, M::WebDav},
      {"a folder with the File Provider on goes to the volume only", {{fp, "1"}}, &folder, M::WebDav, false},
      {"File Provider maybe", {{off, "1"}, {fp, "maybe"}}, &loose, M::DelayedItems},
      {"File Provider without URLs, native on", {{off, "1"}, {fp, "on"}, {native, "on"}, {owner, "on"}}, &loose,
       M::NativePromise, true},
      {"File Provider without URLs, owner on", {{off, "1"}, {fp, "true"}, {owner, "yes"}}, &loose, M::OwnerPromise,
       true},
      {"File Provider without URLs alone", {{off, "1"}, {fp, "1"}}, &loose, M::DelayedItems, true},
      {"owner", {{off, "1"}, {owner, "1"}}, &loose, M::OwnerPromise},
  };
  std::uint64_t batch = 100;
  for (const auto& c : cases) {
    env_ = c.env;
    published_.clear();
    ASSERT_TRUE(install(++batch, *c.entries)) << c.name;
    EXPECT_EQ(shared_.installs->last_mechanism(), c.chosen) << c.name;
    EXPECT_EQ(!published_.empty(), c.published) << c.name;
    if (c.chosen == M::WebDav) continue;  // the volume records its own install
    EXPECT_EQ(shared_.installs->file_batch.load(), batch) << c.name;
    EXPECT_EQ(shared_.installs->change_count.load(), static_cast<std::uint32_t>(change_count())) << c.name;
  }
}

// The File Provider way, from the batch published to the files on the
// pasteboard, and each way it ends: installed, falling back to the next way
// (no manager, an error, no path, a time-out), or failing with its script.
TEST_F(FileListInstallTest, TheFileProviderWayNamesEachFileOrFallsBackOrFailsWithItsScript) {
  using M = FileListMechanism;
  const std::vector<wire::ClipFileEntry> files = {loose_file(2, "a b.txt"), loose_file(3, "c.bin")};
  const platform::SystemError no_item{"NSFileProviderErrorDomain", -1005, "The file doesn't exist."};
  struct Case {
    std::string name;
    bool manager = true;
    std::map<std::string, ScriptedFileProvider::Answer> answers;
    bool manifest_fails = false;
    bool script_fails = false;
    // What comes of it: the line logged, the mechanism, and the install's error.
    std::string line;
    std::optional<M> chosen;
    std::optional<std::string> error;
  };
  const std::string unavailable = "[clip:file:provider] File Provider URL clipboard unavailable batch=";
  const Case cases[] = {
      {"every file named", true, {}, false, false,
       "[clip:file:provider] macOS File Provider clipboard installed batch={} files=2", M::FileProvider, std::nullopt},
      {"no manager", false, {}, false, false,
       unavailable + "{}: NSFileProviderManager managerForDomain returned null", M::DelayedItems, std::nullopt},
      {"an error for the second file", true, {{"clip-{}-3", {std::nullopt, no_item}}}, false, false,
       unavailable + "{}: domain=NSFileProviderErrorDomain code=-1005 description=The file doesn't exist.",
       M::DelayedItems, std::nullopt},
      {"neither a path nor an error", true, {{"clip-{}-2", {}}}, false, false,
       unavailable + "{}: File Provider returned null URL", M::DelayedItems, std::nullopt},
      {"no answer in time", true, {{"clip-{}-2", {std::nullopt, std::nullopt, true}}}, false, false,
       unavailable + "{}: File Provider URL timed out", M::DelayedItems, std::nullopt},
      {"the manifest not written", true, {}, true, false,
       "[clip:file:provider] macOS File Provider clipboard installed batch={} files=2", M::FileProvider, std::nullopt},
      {"the script refused", true, {}, false, true, "", std::nullopt,
       "execution error: Not authorised to send Apple events. (-1743)"},
  };
  env_ = {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}, {"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"}};
  std::uint64_t batch = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++batch;
    const auto id = [&](const std::string& pattern) { return fmt::format(fmt::runtime(pattern), batch); };
    file_provider_->has_manager = c.manager;
    file_provider_->answers.clear();
    for (const auto& [pattern, answer] : c.answers) file_provider_->answers[id(pattern)] = answer;
    manifest_fails_ = c.manifest_fails;
    script_fails_ = c.script_fails;
    calls_.clear();
    scripts_.clear();
    const auto mechanism_before = shared_.installs->last_mechanism();
    const auto count_before = change_count();
    const auto recorded_count = shared_.installs->change_count.load();
    pondrel::testing::LogCapture log;
    auto installed = install(batch, files);

    if (c.error) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error().text, *c.error);
      EXPECT_EQ(shared_.installs->last_mechanism(), mechanism_before) << "no other way is tried";
      EXPECT_EQ(change_count(), count_before);
    } else {
      ASSERT_TRUE(installed) << installed.error().text;
      EXPECT_EQ(shared_.installs->last_mechanism(), c.chosen);
      EXPECT_EQ(log.count(id(c.line)), 1u) << log.text();
    }
    // Published first, then the listing signalled, then the files named in
    // order until the first that fails.
    ASSERT_GE(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], "publish");
    if (c.manager) {
      ASSERT_GE(calls_.size(), 4u);
      EXPECT_EQ(calls_[1], "manager pondrel.clipboard");
      EXPECT_EQ(calls_[2], "signal NSFileProviderWorkingSetContainerItemIdentifier");
      EXPECT_EQ(calls_[3], "url " + id("clip-{}-2"));
    }
    if (c.chosen != M::FileProvider && !c.error) {
      EXPECT_TRUE(scripts_.empty());
      continue;
    }
    // The named paths went to osascript as the file list script.
    ASSERT_EQ(scripts_.size(), 1u);
    EXPECT_EQ(scripts_[0],
              (std::vector<std::string>{"/usr/bin/osascript", "-e", "set fileList to {}", "-e",
                                        "set end of fileList to POSIX file \"/FP/" + id("clip-{}-2") + "\"", "-e",
                                        "set end of fileList to POSIX file \"/FP/" + id("clip-{}-3") + "\"", "-e",
                                        "set the clipboard to fileList"}));
    if (c.error) continue;
    EXPECT_EQ(platform::general_pasteboard()->urls(),
              (std::vector<std::string>{platform::file_url_for_path("/FP/" + id("clip-{}-2")),
                                        platform::file_url_for_path("/FP/" + id("clip-{}-3"))}));
    EXPECT_EQ(shared_.installs->file_batch.load(), batch);
    EXPECT_EQ(shared_.installs->change_count.load(), recorded_count) << "the poll sees the script's write";
  }
}

// What the user copied since this machine last looked at the pasteboard
// stays there, whichever way a batch would go on: nothing is written, and
// no other way is tried in its place.
TEST_F(FileListInstallTest, NoWayWritesOverACopyThatWasNotLookedAt) {
  const std::string off = "PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD";
  struct Case {
    std::string name;
    Env env;
    bool file_provider = false;
  };
  const Case cases[] = {
      {"late file items", {{off, "1"}}},
      {"native promises", {{off, "1"}, {"PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE", "1"}}},
      {"an owner's promise", {{off, "1"}, {"PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE", "1"}}},
      {"the File Provider", {{off, "1"}, {"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"}}, true},
  };
  std::uint64_t batch = 900;
  for (const auto& c : cases) {
    env_ = c.env;
    file_provider_->has_manager = c.file_provider;
    // Installed once: this process knows the pasteboard as it left it.
    ASSERT_TRUE(install(++batch, {loose_file(2, "a.txt")})) << c.name;
    ASSERT_EQ(shared_.installs->file_batch.load(), batch) << c.name;
    ASSERT_TRUE(pondrel::testing::copy_text_on_desk("mine"));
    const auto copied = change_count();
    const auto mechanism = shared_.installs->last_mechanism();
    scripts_.clear();
    ASSERT_TRUE(install(++batch, {loose_file(3, "b.txt")})) << c.name;
    EXPECT_EQ(change_count(), copied) << c.name;
    EXPECT_EQ(platform::general_pasteboard()->strings_for_type(platform::kPasteboardTypeString),
              std::vector<std::string>{"mine"})
        << c.name;
    EXPECT_EQ(shared_.installs->file_batch.load(), batch - 1) << c.name;
    EXPECT_EQ(shared_.installs->last_mechanism(), mechanism) << c.name;
    EXPECT_TRUE(scripts_.empty()) << c.name;
    // Once the poll has looked at the copy, a batch goes on again.
    shared_.installs->last_look.looked(shared_.installs->last_look.now(), static_cast<std::uint32_t>(copied));
    ASSERT_TRUE(install(++batch, {loose_file(4, "c.txt")})) << c.name;
    EXPECT_EQ(shared_.installs->file_batch.load(), batch) << c.name;
  }
}

TEST_F(FileListInstallTest, BadInputAndAFailingVolumeWriteNothingElse) {
  const auto count = change_count();
  EXPECT_TRUE(install(7, {}));
  auto mismatch = install(7, {loose_file(2, "a"), loose_file(3, "b")}, 1);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(mismatch.error().text, "file entries and stream receivers differ in length");
  EXPECT_EQ(env_reads_, 0) << "no switch is read before the lengths match";

  // A folder must go to the volume: when that fails, nothing else is tried.
  env_ = {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}};
  webdav_fails_ = true;
  auto failed = install(8, {{1, wire::ClipFileKind::Directory, std::nullopt, "d", "d", 0, 0}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "mount refused");
  EXPECT_EQ(webdav_calls_, 1);
  EXPECT_EQ(change_count(), count);
}

TEST_F(FileListInstallTest, EachPromiseFormKeepsEveryFileIntoThePastedFolder) {
  const std::vector<wire::ClipFileEntry> files = {loose_file(2, "a.txt"), loose_file(3, "b c.txt"),
                                                  loose_file(4, "d.bin")};
  const std::vector<std::string> expected = {"a.txt of batch 9", "b c.txt of batch 9", "d.bin of batch 9"};
  const Env forms[] = {
      {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}, {"PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE", "1"}},
      {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"},
       {"PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE", "1"}},
      {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}},
  };
  int form = 0;
  for (const auto& env : forms) {
    env_ = env;
    ASSERT_TRUE(install(9, files));
    // Twice: the second paste gets the files again, into its own folder.
    for (int paste = 0; paste < 2; ++paste) {
      const fs::path folder = dir_.path() / ("paste-" + std::to_string(form) + "-" + std::to_string(paste));
      fs::create_directories(folder);
      EXPECT_EQ(paste_into(folder), expected) << form;
      std::size_t in_folder = 0;
      for ([[maybe_unused]] const auto& f : fs::directory_iterator(folder)) ++in_folder;
      EXPECT_EQ(in_folder, 3u) << form;
    }
    ++form;
  }
}

TEST_F(FileListInstallTest, TheRegistriesKeepOnlyTheNewestObjects) {
  env_ = {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"},
          {"PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE", "1"}};
  for (std::uint64_t batch = 1; batch <= 40; ++batch) ASSERT_TRUE(install(batch, {loose_file(2, "a")}));
  EXPECT_EQ(shared_.installs->promise_owners.size(), 32u);
  env_ = {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}};
  for (std::uint64_t batch = 1; batch <= 40; ++batch)
    ASSERT_TRUE(install(batch, {loose_file(2, "a"), loose_file(3, "b")}));
  EXPECT_EQ(shared_.installs->delayed_file_providers.size(), 64u);
}

// --- the promise objects alone ------------------------------------------------------

struct FolderPaste final : platform::Pasteboard {
  std::optional<std::string> location;
  std::int64_t change_count() override { return 0; }
  std::optional<std::string> available_type(std::span<const std::string>) override { return std::nullopt; }
  std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view) override { return std::nullopt; }
  std::optional<std::vector<std::uint8_t>> item_data_for_type(std::size_t, std::string_view) override {
    return std::nullopt;
  }
  Result<std::vector<platform::PasteboardItem>> items() override { return std::vector<platform::PasteboardItem>{}; }
  std::vector<std::string> strings_for_type(std::string_view) override { return {}; }
  std::vector<std::string> urls() override { return {}; }
  Result<std::int64_t> clear_and_write(std::vector<platform::PasteboardItem>) override { return 0; }
  std::optional<std::string> paste_location() override { return location; }
};

std::shared_ptr<RemoteFileEntry> remote_file(std::uint64_t id, std::string name) {
  auto e = std::make_shared<RemoteFileEntry>();
  e->name = std::move(name);
  e->file_id = id;
  e->batch_id = 42;
  return e;
}

TEST(FilePromiseOwner, AnswersTheBatchThenItsFilesInOrderOnlyWhilePasting) {
  pondrel::testing::TempDir dir("owner");
  std::vector<std::uint64_t> fetched;
  FileFetch fetch;
  fetch.fetch_to = [&](RemoteFileEntry& e, const fs::path& to) -> Result<void> {
    fetched.push_back(e.file_id);
    std::ofstream(to) << e.name;
    return {};
  };
  FilePromiseOwner owner({remote_file(1, "a.txt"), remote_file(2, "b.pdf"), remote_file(3, "c")}, 42,
                         std::make_shared<input::PasteIntent>(), fetch);
  FolderPaste board;
  const auto answer = [&](std::string_view type) -> std::optional<std::string> {
    platform::PasteboardItem item;
    owner.provide_data(board, item, type);
    const auto* data = item.data_for_type(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  };
  EXPECT_EQ(answer("com.apple.pasteboard.NSFilePromiseID"), "pondrel-42");
  EXPECT_EQ(answer("com.apple.pasteboard.promised-file-name"), "a.txt");
  const std::vector<std::string> exts = {"txt", "pdf", "data"};
  const auto plist = platform::property_list_from_strings(exts);
  EXPECT_EQ(answer("NSFilesPromisePboardType"), std::string(plist.begin(), plist.end()));
  EXPECT_EQ(answer("public.utf8-plain-text"), std::nullopt);

  // No paste under way: nothing is fetched, and the first file stays next.
  EXPECT_EQ(answer("com.apple.pasteboard.promised-file-url"), std::nullopt);
  EXPECT_TRUE(fetched.empty());
  board.location = dir.path().string();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(answer("com.apple.pasteboard.promised-file-url"));
  EXPECT_EQ(fetched, (std::vector<std::uint64_t>{1, 2, 3, 3}));
  // A paste into another folder starts from the first file again.
  fs::create_directories(dir.path() / "again");
  board.location = (dir.path() / "again").string();
  fetched.clear();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(answer("com.apple.pasteboard.promised-file-url"));
  EXPECT_EQ(fetched, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(FilePromiseDelegate, CompletesOnceWithTheFileOrThePromiseError) {
  pondrel::testing::TempDir dir("delegate");
  FileFetch fetch;
  fetch.fetch_to = [](RemoteFileEntry& e, const fs::path& to) -> Result<void> {
    if (e.name == "broken") return fail(ErrorKind::UnexpectedEof, "file stream ended at 0/3 bytes");
    std::ofstream(to) << e.name;
    return {};
  };
  struct Case {
    std::shared_ptr<RemoteFileEntry> entry;
    fs::path destination;
    bool ok;
  };
  const Case cases[] = {
      {remote_file(1, "a?b.txt"), dir.path() / "a_b.txt", true},
      {remote_file(2, "broken"), dir.path() / "broken", false},
      {remote_file(3, "a.txt"), fs::path(), false},
      {nullptr, dir.path() / "x", false},
  };
  const auto writes = std::make_shared<PromiseWriteQueue>(2);
  for (const auto& c : cases) {
    FilePromiseDelegate delegate(c.entry, writes, fetch);
    int calls = 0;
    std::optional<platform::SystemError> error;
    delegate.write_promise(c.destination, [&](std::optional<platform::SystemError> e) {
      ++calls;
      error = std::move(e);
    });
    EXPECT_EQ(calls, 1) << c.destination;
    EXPECT_EQ(!error, c.ok) << c.destination;
    if (error) {
      EXPECT_EQ(error->domain, std::string(kPromiseErrorDomain));
      EXPECT_EQ(error->code, 1);
    }
  }
  EXPECT_EQ(FilePromiseDelegate(remote_file(1, "a?b.txt"), writes, fetch).file_name("public.plain-text"), "a_b.txt");
  EXPECT_EQ(FilePromiseDelegate(nullptr, writes, fetch).file_name("public.data"), "clipboard-file");

  // Two writes at a time: while both turns are taken, a third waits.
  writes->acquire();
  writes->acquire();
  std::atomic<bool> written{false};
  std::thread third([&] {
    FilePromiseDelegate(remote_file(4, "c.txt"), writes, fetch)
        .write_promise(dir.path() / "c.txt", [&](std::optional<platform::SystemError>) { written = true; });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written);
  writes->release();
  third.join();
  EXPECT_TRUE(written);
  writes->release();
}

}  // namespace
}  // namespace pondrel::clipboard_engine
