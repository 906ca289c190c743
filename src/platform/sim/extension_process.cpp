#include "platform/sim/extension_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/file_provider_desk.hpp"

extern char** environ;

namespace pondrel::platform::sim {

namespace {

constexpr std::string_view kDomainVariable = "PONDREL_FP_DOMAIN=";

}  // namespace

std::string json_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<ExtensionProcess> ExtensionProcess::start(const nlohmann::json& domain) {
  const std::string path = extension_executable(json_text(domain, "extension")).string();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(kDomainVariable)) env_text.emplace_back(*e);
  env_text.push_back(std::string(kDomainVariable) + json_text(domain, "identifier"));
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  ExtensionProcess p;
  p.pid_ = pid;
  p.fd_ = fds[0];
  const int reading = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
  p.from_ = reading >= 0 ? ::fdopen(reading, "r") : nullptr;
  if (p.from_ == nullptr && reading >= 0) ::close(reading);
  return p;
}

ExtensionProcess::ExtensionProcess(ExtensionProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      from_(std::exchange(other.from_, nullptr)),
      seq_(other.seq_) {}

ExtensionProcess::~ExtensionProcess() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_WR);  // the extension's input ends
    ::close(fd_);
  }
  if (from_ != nullptr) std::fclose(from_);
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool ExtensionProcess::send(const nlohmann::json& line) {
  if (fd_ < 0) return false;
  const std::string text = line.dump() + "\n";
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<nlohmann::json> ExtensionProcess::next() {
  if (from_ == nullptr) return std::nullopt;
  std::string line;
  for (int c; (c = std::fgetc(from_)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.is_object()) return j;
    line.clear();
  }
  return std::nullopt;
}

std::optional<nlohmann::json> ExtensionProcess::ask(nlohmann::json request) {
  const int seq = next_seq();
  request["seq"] = seq;
  if (!send(request)) return std::nullopt;
  while (auto answer = next()) {
    auto it = answer->find("seq");
    if (it != answer->end() && it->is_number_integer() && it->get<std::int64_t>() == seq && !answer->contains("progress"))
      return answer;
  }
  return std::nullopt;
}

}  // namespace pondrel::platform::sim
