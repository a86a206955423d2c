#include "platform/posix/folder_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace vord::posix {

int FolderLocks::Lock(const std::string& folder, bool* locked) {
  *locked = false;
  UniqueFd fd;
  if (int error = OpenFolder(folder.c_str(), &fd)) return error;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return errno;
  for (const Held& held : held_) {
    if (held.device == st.st_dev && held.inode == st.st_ino) {
      *locked = true;
      return 0;
    }
  }
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return errno;
  }
  held_.push_back({st.st_dev, st.st_ino, std::move(fd)});
  *locked = true;
  return 0;
}

}  // namespace vord::posix
