#include "platform/posix/fd.h"

#include <unistd.h>

#include <cerrno>

namespace vord::posix {

void UniqueFd::Reset(int fd) {
  int old = std::exchange(fd_, fd);
  if (old >= 0) ::close(old);
}

int UniqueFd::Close() {
  int old = Release();
  if (old < 0) return 0;
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  return ::close(old) == 0 ? 0 : errno;
}

}  // namespace vord::posix
