#pragma once
// The shared folder of one test and a stand-in for the core's end of the
// exchange: it claims each request, writes what the test scripted to the
// request's output path and answers.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_provider/exchange_files.hpp"
#include "file_provider/exchange_folder.hpp"
#include "file_provider/offer_manifest.hpp"
#include "file_provider_extension/store.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::file_provider_extension::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void put_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

struct SharedFolder {
  pondrel::testing::TempDir dir{"pondrel-fp"};
  file_provider::ExchangeFolder folder{dir.path() / "FileProvider"};

  void offer(std::vector<file_provider::FileOffer> items, std::uint64_t generation = 1) {
    put_file(folder.manifest(), file_provider::manifest_text({generation, std::move(items)}));
  }
  std::shared_ptr<Store> store(WaitTiming timing = {5ms, 3s}) {
    return std::make_shared<Store>([f = folder]() -> Result<file_provider::ExchangeFolder> { return f; }, os_random(),
                                   timing);
  }
};

// What the core does with one request; the text it answers.
using CoreAction = std::function<std::string(const file_provider::MaterializationRequest&, const fs::path& claimed)>;

class FakeCore {
 public:
  FakeCore(const file_provider::ExchangeFolder& folder, CoreAction action)
      : folder_(folder), action_(std::move(action)), thread_([this] { run(); }) {}
  ~FakeCore() {
    stop_ = true;
    thread_.join();
  }
  int served() const { return served_; }

 private:
  void run() {
    while (!stop_) {
      for (const auto& p : files_in(folder_.requests())) {
        if (p.extension() != ".request") continue;
        fs::path claimed = p;
        claimed.replace_extension(".processing");
        std::error_code ec;
        fs::rename(p, claimed, ec);
        if (ec) continue;
        auto request = file_provider::parse_request(file_text(claimed));
        std::string answer = request ? action_(*request, claimed) : "ERR\tbad request\n";
        // As the core does: the claim goes first, and a response appears
        // whole or not at all.
        fs::remove(claimed, ec);
        (void)file_provider::write_exchange_file(folder_.responses() / (claimed.stem().string() + ".response"), answer);
        ++served_;
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  file_provider::ExchangeFolder folder_;
  CoreAction action_;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

inline file_provider::FileOffer offer_of(std::string id, std::string name, std::int64_t size,
                                         std::optional<std::uint64_t> batch = 7,
                                         std::optional<std::uint64_t> file = 3,
                                         std::optional<std::string> type = std::nullopt) {
  return {std::move(id), std::move(name), size, std::move(type), batch, file, std::nullopt};
}

}  // namespace pondrel::file_provider_extension::testing

namespace pondrel::file_provider_extension {
inline void PrintTo(const ExtensionError& e, std::ostream* os) {
  *os << "{" << e.domain << " " << e.code << " \"" << e.description << "\"}";
}
}  // namespace pondrel::file_provider_extension
