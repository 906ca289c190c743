#pragma once
// The desk playing the system's side of a File Provider extension: the
// extension program of a registered domain started as a process of its own
// and spoken to in its host protocol (one JSON object a line, each request
// with a "seq" its answers repeat; file_provider_extension/host_protocol.hpp).
// The core's File Provider service (for an item's location) and
// `pondrel-sim fp` (listing, reading) both reach the extension this way.
//
// What a caller may rely on: the program's standard input and output are one
// socket, so a write to an extension that has ended fails instead of raising
// SIGPIPE in the caller; ending the handle closes the extension's input and
// waits for the program to end (it ends once its input has ended and every
// fetch has answered).
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pondrel::platform::sim {

// A text member of a JSON object; empty when it is missing or not text.
std::string json_text(const nlohmann::json& object, const char* key);

class ExtensionProcess {
 public:
  // Starts the extension of the domain (a record of the desk's
  // file_provider.json), naming the domain in its environment.
  static std::optional<ExtensionProcess> start(const nlohmann::json& domain);

  ExtensionProcess(ExtensionProcess&& other) noexcept;
  ExtensionProcess& operator=(ExtensionProcess&&) = delete;
  ~ExtensionProcess();

  // False once the extension has gone.
  bool send(const nlohmann::json& line);
  // The next answer line; nothing once the extension has ended.
  std::optional<nlohmann::json> next();
  // One request answered by one line (progress lines are skipped).
  std::optional<nlohmann::json> ask(nlohmann::json request);
  int next_seq() { return ++seq_; }

 private:
  ExtensionProcess() = default;
  pid_t pid_ = -1;
  int fd_ = -1;                // our end of the socket: written with send, read through from_
  std::FILE* from_ = nullptr;  // a second descriptor of the same socket
  int seq_ = 0;
};

}  // namespace pondrel::platform::sim
