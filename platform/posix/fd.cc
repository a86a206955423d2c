/*
 * Wraps the Linux descriptor calls so that failures come back as errno values and a descriptor
 * always has an owner. Opens go through OpenAt, which adds the close-on-exec flag. CreateNew and
 * OpenExisting keep the new descriptor in a local owner and move it to the caller only after their
 * checks pass, so an error return closes it and leaves the caller's own untouched.
 */
#include "platform/posix/fd.h"

#include <fcntl.h>
#include <linux/falloc.h>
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

void DirCloser::operator()(DIR* dir) const { closedir(dir); }

DirStream OpenDirStream(const char* path) { return DirStream(opendir(path)); }

int OpenAt(int dir, const char* path, int flags, mode_t mode, UniqueFd* fd,
           const std::function<void()>& interrupted) {
  int result;
  for (;;) {
    result = ::openat(dir, path, flags | O_CLOEXEC, mode);
    if (result >= 0 || errno != EINTR) break;
    // No descriptor is open at this point, so a callback that throws leaks nothing.
    if (interrupted) interrupted();
  }
  if (result < 0) return errno;
  fd->Reset(result);
  return 0;
}

int OpenFolder(const char* path, UniqueFd* fd) {
  return Open(path, O_RDONLY | O_DIRECTORY, 0, fd);
}

int CreateNew(int dir, const char* path, int access, Sharing sharing, UniqueFd* fd) {
  UniqueFd created;
  const mode_t mode = sharing == Sharing::kPrivate ? 0600 : 0666;
  if (int error = OpenAt(dir, path, access | O_CREAT | O_EXCL | O_NOFOLLOW, mode, &created)) {
    return error;
  }
  int error = CheckCreated(created.get());
  // A umask that takes the owner's bits away leaves a private file short of
  // them.
  if (error == 0 && sharing == Sharing::kPrivate) error = SetSharing(created.get(), sharing);
  if (error != 0) {
    // The entry is the one just made, exclusively: it goes, unless it can be
    // seen to be another file by now.
    struct stat made;
    struct stat named;
    // True only when both looks succeed and differ in device or inode; if either look fails, the
    // name is still removed. The first failure stays in `error`, so a failing unlinkat cannot
    // replace it.
    const bool other = fstat(created.get(), &made) == 0 &&
                       fstatat(dir, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       (made.st_dev != named.st_dev || made.st_ino != named.st_ino);
    if (!other) unlinkat(dir, path, 0);
    return error;
  }
  *fd = std::move(created);
  return 0;
}

int SetSharing(int fd, Sharing sharing) {
  mode_t mode = 0600;
  if (sharing == Sharing::kUmask) {
    // The umask can be read only by setting it, so the old value is put back at once. With a mask
    // of 022 the mode becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  // Comparing all twelve mode bits means that a stray set-id or sticky bit also leads to fchmod.
  if ((st.st_mode & 07777) == mode) return 0;
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

int CheckCreated(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) return EACCES;
  return 0;
}

int OpenExisting(int dir, const char* path, int flags, bool for_writing, UniqueFd* fd,
                 const std::function<void()>& interrupted) {
  UniqueFd opened;
  if (int error = OpenAt(dir, path, flags, 0, &opened, interrupted)) return error;
  struct stat st;
  // The look goes through the open descriptor, so it describes the file that was opened even if
  // the name has since changed.
  if (fstat(opened.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (for_writing && IsReadOnly(st)) return EACCES;
  *fd = std::move(opened);
  return 0;
}

int ReadSome(int fd, char* data, size_t size, off_t offset, size_t* done) {
  for (;;) {
    ssize_t n = offset < 0 ? ::read(fd, data, size) : ::pread(fd, data, size, offset);
    if (n >= 0) {
      *done = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int WriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this return, a write of zero bytes would repeat forever, since `size` would never
    // shrink.
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
    // If 4 of 10 bytes go out at offset 100, the next round writes 6 at 104. A negative offset
    // stays as it is, because write moves the file position itself.
    if (offset >= 0) offset += n;
  }
  return 0;
}

int Sync(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

int TruncateTo(int fd, off_t size) {
  while (ftruncate(fd, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool PunchHole(int fd, off_t offset, off_t length) {
  while (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool IsReadOnly(const struct stat& st) {
  // Mode 0444 counts as read-only, 0464 does not; a pipe or device never does.
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

}  // namespace vord::posix
