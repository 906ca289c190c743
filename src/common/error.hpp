#pragma once
// Errors are values: a kind that callers branch on and a fixed text that
// logs and status lines show.
#include <string>

#include "common/expected.hpp"

namespace pondrel {

enum class ErrorKind {
  Other,
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  TimedOut,
  UnexpectedEof,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  Interrupted,
  Unsupported,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string text;
};

template <class T>
using Result = expected<T, Error>;

inline unexpected<Error> fail(ErrorKind kind, std::string text) {
  return unexpected<Error>(Error{kind, std::move(text)});
}

// An error from errno, keeping the system's message as the text.
Error errno_error(int err, const std::string& what);

}  // namespace pondrel
