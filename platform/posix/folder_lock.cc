// Locks that keep two runs of one user out of the same folder.

#include "platform/posix/folder_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vord::posix {
namespace {

// Tries an exclusive flock without waiting: 0 when taken, EWOULDBLOCK when
// another holder has it, else the errno value.
int TryLock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Takes the lock on the running user's lock file `name` in folder `dir`:
// 0 with `*locked` true and the file in `*fd`, or false when another holder
// has it (described in `*holder`); else the errno value of a failure.
int LockFile(int dir, const std::string& name, bool* locked, LockHolder* holder, UniqueFd* fd) {
  for (;;) {
    UniqueFd file;
    if (int error = OpenAt(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600,
                           &file)) {
      if (error != EACCES && error != ELOOP && error != EPERM) return error;
      // The name is taken by something the running user may not open.
      struct stat st;
      if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return error;
      *holder = LockHolder();
      holder->uid = st.st_uid;
      holder->foreign_file = true;
      *locked = false;
      return 0;
    }
    struct stat st;
    if (fstat(file.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *holder = LockHolder();
      holder->uid = st.st_uid;
      holder->foreign_file = true;
      *locked = false;
      return 0;
    }
    const int error = TryLock(file.get());
    if (error == EWOULDBLOCK) {
      *holder = FindLockHolder(st.st_dev, st.st_ino);
      *locked = false;
      return 0;
    }
    if (error != 0) return error;
    // Locked; but a holder that let go may have removed the name meanwhile.
    struct stat named;
    if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
      continue;
    }
    *fd = std::move(file);
    *locked = true;
    return 0;
  }
}

}  // namespace

std::string LockHolder::Describe() const {
  if (foreign_file) return "a file of user " + std::to_string(uid);
  if (pid <= 0) return "another process";
  std::string text = (program.empty() ? std::string("a process") : program) + " (pid " +
                     std::to_string(pid) + ")";
  if (uid != geteuid()) text += " of user " + std::to_string(uid);
  return text;
}

LockHolder FindLockHolder(dev_t device, ino_t inode) {
  LockHolder holder;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"
    std::istringstream fields(line);
    std::string number, kind, advisory, access, id;
    long long pid = 0;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter
    if (!(fields >> advisory >> access >> pid >> id)) continue;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long long node = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major_number, &minor_number, &node) != 3) continue;
    if (makedev(major_number, minor_number) != device || node != inode || pid <= 0) continue;
    holder.pid = static_cast<pid_t>(pid);
    struct stat st;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (stat(proc.c_str(), &st) == 0) holder.uid = st.st_uid;
    std::ifstream comm(proc + "/comm");
    std::getline(comm, holder.program);
    return holder;
  }
  return holder;
}

FolderLocks::~FolderLocks() {
  for (Held& held : held_) {
    // Removed while still locked: a run that opened it meanwhile sees that its
    // lock is on a file without that name, and tries again.
    if (!held.file.empty()) unlinkat(held.file_folder.get(), held.file.c_str(), 0);
  }
}

int OpenPrivateLockFolder(UniqueFd* fd) {
  auto own = [](int dir) {
    struct stat st;
    if (fstat(dir, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 ? 0 : EACCES;
  };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    UniqueFd dir;
    if (OpenAt(AT_FDCWD, runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, &dir) == 0 &&
        own(dir.get()) == 0) {
      *fd = std::move(dir);
      return 0;
    }
  }
  const std::string path = "/tmp/vord-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  UniqueFd dir;
  if (int error = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, &dir)) {
    return error == ELOOP || error == ENOTDIR ? EACCES : error;
  }
  if (int error = own(dir.get())) return error;
  *fd = std::move(dir);
  return 0;
}

int FolderLocks::Lock(const std::string& folder, bool* locked, LockHolder* holder) {
  *locked = false;
  *holder = LockHolder();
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
  Held held{st.st_dev, st.st_ino, UniqueFd(), UniqueFd(), UniqueFd(), std::string()};
  if (const int error = TryLock(fd.get()); error == 0) {
    held.folder_lock = std::move(fd);
  } else if (error != EWOULDBLOCK) {
    return error;
  } else {
    *holder = FindLockHolder(st.st_dev, st.st_ino);
    if (holder->pid > 0 && holder->uid == geteuid()) return 0;  // a run of this user
  }
  // The user's own lock file for the folder decides among the user's runs.
  UniqueFd dir;
  std::string name = "vord-lock." + std::to_string(st.st_dev) + "." + std::to_string(st.st_ino);
  if (OpenPrivateLockFolder(&dir) != 0) {
    if (held.folder_lock.valid()) {
      held_.push_back(std::move(held));
      *locked = true;
      return 0;
    }
    dir = std::move(fd);
    name = kLockFilePrefix + std::to_string(geteuid());
  }
  if (int error = LockFile(dir.get(), name, locked, holder, &held.file_lock)) return error;
  if (!*locked) return 0;
  held.file_folder = std::move(dir);
  held.file = std::move(name);
  held_.push_back(std::move(held));
  return 0;
}

}  // namespace vord::posix
