#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace vord::posix {

// The owner of one open file descriptor: it is closed exactly once, when the
// owner goes or when Close or Reset is called, and never by anyone else.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller then owns it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (a failure of that close is not reported) and
  // holds `fd` instead.
  void Reset(int fd = -1);
  // Closes the descriptor held; returns 0, or the errno value of a failed
  // close. The descriptor is gone either way.
  int Close();

 private:
  int fd_ = -1;
};

// An open directory stream, closed when its holder goes.
struct DirCloser {
  void operator()(DIR* dir) const;
};
using DirStream = std::unique_ptr<DIR, DirCloser>;
// Opens a folder for reading its entries; null (with errno set) on failure.
DirStream OpenDirStream(const char* path);

// Every function below returns 0 or the errno value of its failure, and goes
// on after an interruption by a signal. Every descriptor they open is closed
// on exec.

// Opens `path` with `flags` (and `mode` for a new file) into `fd`; a
// relative path is taken in the folder `dir` (AT_FDCWD: the current one).
// When a signal interrupts an open that waits (a pipe without a writer),
// `interrupted`, when given, runs before the open goes on; it may end the
// open by throwing.
int OpenAt(int dir, const char* path, int flags, mode_t mode, UniqueFd* fd,
           const std::function<void()>& interrupted = nullptr);
inline int Open(const char* path, int flags, mode_t mode, UniqueFd* fd) {
  return OpenAt(AT_FDCWD, path, flags, mode, fd);
}
// Opens a folder for reading its entries and locking it.
int OpenFolder(const char* path, UniqueFd* fd);
// Who may read and write a file that the program creates: as the umask
// allows (0666 less the umask), or the running user alone (0600, whatever the
// umask), from the moment the file exists.
enum class Sharing { kUmask, kPrivate };

// Creates a new file at `path` in folder `dir`, open with `access` (O_WRONLY
// or O_RDWR), exclusively and without following a link, with the modes of
// `sharing`, and checks what was created (CheckCreated). An entry of that
// name, a link included, is EEXIST. A file that was created but fails its
// check or its modes is removed again before the error is returned.
int CreateNew(int dir, const char* path, int access, Sharing sharing, UniqueFd* fd);
// Gives an open file of the running user's the modes of `sharing` (for
// kUmask, 0666 less the umask).
int SetSharing(int fd, Sharing sharing);
// Checks a file that the program has just created, by its open descriptor:
// 0 when it is a regular file with one link, owned by the running user;
// EACCES when it is not (another name was linked to it, or the file system
// gives it another owner), or the errno value of a failed look.
int CheckCreated(int fd);
// Opens an existing file at `path` in folder `dir` and checks it after the open: a directory is
// EISDIR; with `for_writing`, a read-only file (see IsReadOnly) is EACCES. `interrupted` as for
// OpenAt.
int OpenExisting(int dir, const char* path, int flags, bool for_writing, UniqueFd* fd,
                 const std::function<void()>& interrupted = nullptr);

// Reads up to `size` bytes at the file position (or at `offset` when it is
// not negative); `*done` receives the number read, 0 at the end.
int ReadSome(int fd, char* data, size_t size, off_t offset, size_t* done);
// Writes all `size` bytes at the file position (or at `offset` when it is not
// negative), going on after short writes; a write that makes no progress is
// ENOSPC.
int WriteAll(int fd, const char* data, size_t size, off_t offset);
// Flushes the file's data to disk; a file that cannot be synced (EINVAL) is
// no failure.
int Sync(int fd);
// Cuts the file to its first `size` bytes.
int TruncateTo(int fd, off_t size);
// Frees the blocks of `length` bytes at `offset`, which then read as zeros,
// where the file system can; the file keeps its size. False when the file
// system refuses (it cannot punch holes, or the call failed otherwise).
bool PunchHole(int fd, off_t offset, off_t length);

// A file without any write permission bit: read-only as the DOS attribute
// was, also for root.
bool IsReadOnly(const struct stat& st);

}  // namespace vord::posix
