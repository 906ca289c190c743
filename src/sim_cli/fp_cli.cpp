// `pondrel-sim fp`: the desk plays the system's File Provider host. It knows
// the domains the core registered (file_provider.json), starts the domain's
// extension as a separate process and speaks its host protocol, and keeps
// what it materialised, as the system does, so a second read of an item is
// served without asking the extension again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_provider.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/file_provider_desk.hpp"
#include "sim_cli/cli_verbs.hpp"

extern char** environ;

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::kWorkingSetItemIdentifier;
using platform::sim::desk_dir;
using platform::sim::extension_executable;
using platform::sim::kFileProviderDeskFile;
using platform::sim::read_desk_json;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int fp_error(const std::string& text, int status = 1) {
  std::cerr << "pondrel-sim fp: " << text << "\n";
  return status;
}

// The extension process and its two pipes.
class ExtensionProcess {
 public:
  static std::optional<ExtensionProcess> start(const json& domain) {
    const fs::path exe = extension_executable(domain.value("extension", ""));
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 18) != "PONDREL_FP_DOMAIN=") env_text.emplace_back(*e);
    env_text.push_back("PONDREL_FP_DOMAIN=" + domain.value("identifier", std::string()));
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (rc != 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      return std::nullopt;
    }
    ExtensionProcess p;
    p.pid_ = pid;
    p.to_ = ::fdopen(to_child[1], "w");
    p.from_ = ::fdopen(from_child[0], "r");
    return p;
  }

  ExtensionProcess(ExtensionProcess&& o) noexcept : pid_(o.pid_), to_(o.to_), from_(o.from_) {
    o.pid_ = -1;
    o.to_ = nullptr;
    o.from_ = nullptr;
  }
  ~ExtensionProcess() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  void send(const json& j) {
    std::string line = j.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fflush(to_);
  }

  // The next answer line; none when the extension has ended.
  std::optional<json> next() {
    std::string line;
    for (int c; (c = std::fgetc(from_)) != EOF;) {
      if (c == '\n') {
        auto j = json::parse(line, nullptr, false);
        if (!j.is_discarded()) return j;
        line.clear();
        continue;
      }
      line += static_cast<char>(c);
    }
    return std::nullopt;
  }

  // One request answered by one line.
  std::optional<json> ask(json request) {
    request["seq"] = ++seq_;
    send(request);
    while (auto a = next())
      if (a->value("seq", 0) == seq_ && !a->contains("progress")) return a;
    return std::nullopt;
  }
  int last_seq() const { return seq_; }
  int next_seq() { return ++seq_; }

 private:
  ExtensionProcess() = default;
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  int seq_ = 0;
};

std::vector<json> registered_domains() {
  std::vector<json> list;
  if (auto desk = read_desk_json(std::string(kFileProviderDeskFile)); desk && desk->contains("domains"))
    for (const auto& d : (*desk)["domains"])
      if (d.is_object()) list.push_back(d);
  return list;
}

fs::path folder_of(const json& domain) { return desk_dir() / "FileProvider" / domain.value("displayName", ""); }

fs::path store_of(const json& domain, const std::string& identifier) {
  std::string hex;
  for (unsigned char c : identifier) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return desk_dir() / "FileProviderStore" / domain.value("identifier", "") / hex;
}

std::optional<json> working_set(ExtensionProcess& ext) {
  auto answer = ext.ask({{"op", "enumerate"}, {"container", kWorkingSetItemIdentifier}});
  if (!answer || !(*answer)["items"].is_array()) return std::nullopt;
  return (*answer)["items"];
}

int cmd_ls(const CliArgs&) {
  for (const auto& domain : registered_domains()) {
    auto ext = ExtensionProcess::start(domain);
    if (!ext) return fp_error("cannot start the extension of " + domain.value("identifier", ""));
    auto items = working_set(*ext);
    if (!items) return fp_error("the extension gave no listing");
    for (const auto& item : *items) {
      std::error_code ec;
      bool local = fs::exists(store_of(domain, item.value("identifier", "")), ec);
      std::cout << (folder_of(domain) / item.value("filename", "")).string() << "\t"
                << item["documentSize"].dump() << "\t" << item.value("contentType", "") << "\t"
                << (local ? "materialized" : "cloud") << "\n";
    }
  }
  return 0;
}

int copy_out(const fs::path& from, const std::optional<std::string>& out) {
  if (out) {
    std::error_code ec;
    fs::copy_file(from, *out, fs::copy_options::overwrite_existing, ec);
    if (ec) return fp_error(ec.message());
    return 0;
  }
  std::ifstream in(from, std::ios::binary);
  std::cout << in.rdbuf();
  return 0;
}

// fp read PATH [--out FILE]: PATH below a domain's folder, absolute or
// relative to the desk's FileProvider folder ("Pondrel Clipboard/a.txt").
int cmd_read(const CliArgs& a) {
  if (a.size() != 3 && !(a.size() == 5 && a[3] == "--out")) return fp_error("fp read PATH [--out FILE]", 2);
  std::optional<std::string> out;
  if (a.size() == 5) out = a[4];
  fs::path wanted(a[2]);
  if (wanted.is_relative()) wanted = desk_dir() / "FileProvider" / wanted;
  for (const auto& domain : registered_domains()) {
    const auto folder = folder_of(domain).string() + "/";
    if (!wanted.string().starts_with(folder)) continue;
    const std::string name = wanted.string().substr(folder.size());
    auto ext = ExtensionProcess::start(domain);
    if (!ext) return fp_error("cannot start the extension of " + domain.value("identifier", ""));
    auto items = working_set(*ext);
    if (!items) return fp_error("the extension gave no listing");
    for (const auto& item : *items) {
      if (item.value("filename", "") != name) continue;
      const std::string id = item.value("identifier", "");
      const fs::path kept = store_of(domain, id);
      std::error_code ec;
      if (fs::exists(kept, ec)) {
        std::cerr << "fp: " << name << " is materialized\n";
        return copy_out(kept, out);
      }
      const int seq = ext->next_seq();
      ext->send({{"seq", seq}, {"op", "fetch"}, {"id", id}});
      while (auto answer = ext->next()) {
        if (answer->value("seq", 0) != seq) continue;
        if (answer->contains("progress")) {
          std::cerr << "fp: progress " << (*answer)["progress"][0] << "/" << (*answer)["progress"][1] << "\n";
          continue;
        }
        if (!(*answer)["error"].is_null()) {
          const auto& e = (*answer)["error"];
          return fp_error("fetch failed: domain=" + e.value("domain", "") + " code=" +
                          std::to_string(e.value("code", 0L)) + " description=" + e.value("description", ""));
        }
        const fs::path url = (*answer).value("url", "");
        fs::create_directories(kept.parent_path(), ec);
        // The system takes the file over: moved into its own store.
        fs::rename(url, kept, ec);
        if (ec) {
          ec.clear();
          fs::copy_file(url, kept, fs::copy_options::overwrite_existing, ec);
          if (ec) return fp_error("cannot keep " + url.string() + ": " + ec.message());
        }
        std::cerr << "fp: " << name << " fetched\n";
        return copy_out(kept, out);
      }
      return fp_error("the extension ended without an answer");
    }
    return fp_error("no such item: " + wanted.string());
  }
  return fp_error("no registered domain holds " + wanted.string());
}

int cmd_domains(const CliArgs&) {
  json list = json::array();
  for (const auto& d : registered_domains()) list.push_back(d);
  std::cout << list.dump(2) << "\n";
  return 0;
}

}  // namespace

int cli_fp(const CliArgs& a) {
  // An extension that ends early must not take the host down with it.
  std::signal(SIGPIPE, SIG_IGN);
  if (a.size() >= 2 && a[1] == "ls") return cmd_ls(a);
  if (a.size() >= 2 && a[1] == "read") return cmd_read(a);
  if (a.size() >= 2 && a[1] == "domains") return cmd_domains(a);
  return fp_error("fp ls | fp read PATH [--out FILE] | fp domains", 2);
}

}  // namespace pondrel::sim_cli
