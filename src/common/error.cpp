#include "common/error.hpp"

#include <cerrno>
#include <cstring>

namespace pondrel {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Other: return "other";
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::AlreadyExists: return "already exists";
    case ErrorKind::InvalidInput: return "invalid input";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::TimedOut: return "timed out";
    case ErrorKind::UnexpectedEof: return "unexpected end of file";
    case ErrorKind::ConnectionRefused: return "connection refused";
    case ErrorKind::ConnectionReset: return "connection reset";
    case ErrorKind::ConnectionAborted: return "connection aborted";
    case ErrorKind::NotConnected: return "not connected";
    case ErrorKind::AddrInUse: return "address in use";
    case ErrorKind::Interrupted: return "interrupted";
    case ErrorKind::Unsupported: return "unsupported";
  }
  return "other";
}

Error errno_error(int err, const std::string& what) {
  ErrorKind kind = ErrorKind::Other;
  switch (err) {
    case ENOENT: kind = ErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = ErrorKind::PermissionDenied; break;
    case EEXIST: kind = ErrorKind::AlreadyExists; break;
    case EINVAL: kind = ErrorKind::InvalidInput; break;
    case ETIMEDOUT: kind = ErrorKind::TimedOut; break;
    case ECONNREFUSED: kind = ErrorKind::ConnectionRefused; break;
    case ECONNRESET:
    case EPIPE: kind = ErrorKind::ConnectionReset; break;
    case EINTR: kind = ErrorKind::Interrupted; break;
    default: break;
  }
  std::string text = what.empty() ? std::string(std::strerror(err))
                                  : what + ": " + std::strerror(err);
  return Error{kind, std::move(text)};
}

}  // namespace pondrel
