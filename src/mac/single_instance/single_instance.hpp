#pragma once
// One instance per user and program: a listening Unix-domain socket at
// pondrel-<uid>-<name>.sock in the temporary folder. Whoever can connect to
// it knows the program runs.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace pondrel::mac::single_instance {

// pondrel-<uid>-<name>.sock in the temporary folder, with the real user id.
std::filesystem::path socket_path(std::string_view name);
std::filesystem::path socket_path_for(const std::filesystem::path& folder, uid_t uid, std::string_view name);
// pondrel-<pid>-fallback.sock in the temporary folder.
std::filesystem::path fallback_socket_path();

// Whether an instance holds the socket at path: a probe connected (and
// went at once). A probe that waits for a busy holder gives up after a few
// seconds and says no.
bool answers(const std::filesystem::path& path);

// answers, and which process listens there when the system tells: what
// tells one instance's socket from another's where two share a folder.
struct Answer {
  bool answers = false;
  std::optional<pid_t> holder;
};
Answer ask(const std::filesystem::path& path);

// The bound, listening socket. A small thread accepts every probe and closes
// it at once, so probes never pile up in the backlog: a full backlog would
// make a probe fail and a newcomer take a live socket for stale.
class Guard {
 public:
  Guard(int fd, std::filesystem::path path);
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  ~Guard();  // stops answering probes and closes the socket; the file stays

  const std::filesystem::path& path() const { return path_; }
  // Deletes the socket file (the service's normal end); failures are ignored.
  void remove_socket_file() const;

 private:
  void release();
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path path_;
  std::thread acceptor_;
};

// A guard, or nothing when the program must not run (another instance holds
// the socket, or the socket could not be taken).
std::optional<Guard> acquire_single_instance(std::string_view name);
std::optional<Guard> acquire_single_instance_at(const std::filesystem::path& path);

}  // namespace pondrel::mac::single_instance
