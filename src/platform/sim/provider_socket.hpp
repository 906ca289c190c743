#pragma once
// How a process reading the simulated pasteboard reaches the late data
// providers of the process that wrote it: the writer serves a Unix-domain
// socket, named in the pasteboard's state, on a thread of its own; a reader
// asks it for one promised type of one item of one change count and is
// told whether the provider gave data (which the writer has then stored on
// the pasteboard, as the system keeps data once provided). One request per
// connection, each answered on a thread of its own, since a provider may
// block for as long as it fetches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::platform::sim {

struct ProvideRequest {
  std::int64_t change_count = 0;
  std::size_t item = 0;
  std::string type;
  std::optional<std::string> paste_location;
};

// True when data for the type was provided and stored.
using ProvideHandler = std::function<bool(const ProvideRequest&)>;

// Starts serving once per process (later calls give the same path); the
// handler is the first call's. The socket's name is removed when the
// process ends by exit or quick_exit (not when it is killed: the next
// process of the same id takes the name over).
Result<std::string> serve_provider_socket(ProvideHandler handler);

// Asks the writer behind the socket; false when it gave nothing or cannot
// be reached (its process ended).
bool request_provided_data(const std::string& socket_path, const ProvideRequest& request);

}  // namespace pondrel::platform::sim
