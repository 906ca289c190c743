#include "common/error.hpp"

#include <cerrno>
#include <cstring>

namespace pondrel {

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
    case EADDRINUSE: kind = ErrorKind::AddrInUse; break;
    default: break;
  }
  std::string text = what.empty() ? std::string(std::strerror(err))
                                  : what + ": " + std::strerror(err);
  return Error{kind, std::move(text)};
}

}  // namespace pondrel
