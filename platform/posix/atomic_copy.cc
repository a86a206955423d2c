#include "platform/posix/atomic_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/dos_path.h"
#include "platform/posix/fd.h"

namespace vord::posix {
namespace {

// True for the failures of the kernel copy after which the copy goes on by
// reading and writing; the others (a full disk) end the copy.
bool KernelCopyRefused(int error) {
  return error != ENOSPC && error != EDQUOT && error != EFBIG;
}

// Copies with the kernel; returns 0, or the errno value that ends the copy.
// `*go_on` tells that the rest is still to be copied by reading and writing:
// the kernel refused, or stopped before `size` bytes.
// `*copied` counts the bytes copied.
int KernelCopy(int in, int out, int64_t size, const CopyCalls& calls, bool* go_on,
               int64_t* copied) {
  *go_on = false;
  for (;;) {
    ssize_t n = calls.copy_range(in, out, size_t{1} << 30);
    if (n > 0) {
      *copied += n;
      continue;
    }
    if (n == 0) {
      *go_on = *copied < size;
      return 0;
    }
    if (errno == EINTR) continue;
    if (!KernelCopyRefused(errno)) return errno;
    *go_on = true;
    return 0;
  }
}

// Copies the rest of `in` by reading and writing; returns 0 or the errno
// value of the failure, with `*reading` telling the side. `*copied` counts
// the bytes written.
int ReadWriteCopy(int in, int out, const CopyCalls& calls, bool* reading, int64_t* copied) {
  // Small: a copy between file systems runs while the sorter holds its
  // memory, and a larger buffer gains little speed over the page cache.
  std::vector<char> buffer(size_t{128} << 10);
  for (;;) {
    ssize_t n = calls.read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      *reading = true;
      return errno;
    }
    const char* p = buffer.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      ssize_t w = calls.write(out, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;
      p += w;
      left -= static_cast<size_t>(w);
      *copied += w;
    }
  }
}

// Whether a copy that went to the end of its source has all of it: `copied`
// bytes of a source that had `size` bytes when it was opened, and that still
// has them. A source cut or grown meanwhile (by its owner, or on a network
// file system) is a read fault.
CopyFailure WholeSource(int in, int64_t size, int64_t copied) {
  struct stat st;
  if (fstat(in, &st) != 0) return {errno, true};
  if (copied == size && static_cast<int64_t>(st.st_size) == size) return {};
  return {EIO, true,
          "the source ended after " + std::to_string(copied) + " of its " + std::to_string(size) +
              " bytes" +
              (static_cast<int64_t>(st.st_size) != size
                   ? " and has " + std::to_string(st.st_size) + " now"
                   : std::string())};
}

// The process id in the hidden name of a copy's file (kCopyLeftoverPrefix,
// the id, '.', a count), or 0 when `name` is no such name.
pid_t CopyOwner(std::string_view name) {
  constexpr size_t kPrefix = sizeof kCopyLeftoverPrefix - 1;
  if (name.substr(0, kPrefix) != kCopyLeftoverPrefix) return 0;
  name.remove_prefix(kPrefix);
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return 0;
  long long pid = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    if (name[i] < '0' || name[i] > '9') return 0;
    if (i < dot && (pid = pid * 10 + (name[i] - '0')) > 0x3FFFFFFF) return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the named files of earlier copies into `dir` that were killed: only
// files that can be seen to be such, a regular file of the running user's,
// with one link, under a copy's hidden name whose process is gone. Files of
// other users, of a copy still running, and any other file whose name merely
// begins like theirs stay.
void RemoveLeftovers(const std::string& dir) {
  DirStream d = OpenDirStream(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    const pid_t pid = CopyOwner(name);
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    std::string path = JoinPath(dir, name);
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        st.st_uid == geteuid()) {
      unlink(path.c_str());
    }
  }
}

// A fresh hidden name in `dir`.
std::string HiddenName(const std::string& dir) {
  static unsigned counter = 0;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%d.%u", static_cast<int>(getpid()), counter++);
  return JoinPath(dir, std::string(kCopyLeftoverPrefix) + suffix);
}

// The new file for the copy: without a name when the file system allows it
// (then `*named` is empty), else under a hidden name in `*named`.
int OpenNewFile(const std::string& dir, const CopyCalls& calls, UniqueFd* fd,
                std::string* named) {
  named->clear();
  int error = calls.open_unnamed(dir.empty() ? "." : dir.c_str(), fd);
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return error;
  for (;;) {
    *named = HiddenName(dir);
    error = CreateNew(AT_FDCWD, named->c_str(), O_WRONLY, Sharing::kPrivate, fd);
    if (error != EEXIST) return error;
  }
}

// Gives the complete anonymous file a hidden name, so that it can be renamed
// over the target.
int NameFile(int fd, const std::string& dir, std::string* named) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    *named = HiddenName(dir);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named->c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != EEXIST) {
      named->clear();
      return errno;
    }
  }
}

}  // namespace

CopyCalls SystemCopyCalls() {
  return {
      [](int in, int out, size_t size) {
        return copy_file_range(in, nullptr, out, nullptr, size, 0);
      },
      [](int fd, char* data, size_t size) { return ::read(fd, data, size); },
      [](int fd, const char* data, size_t size) { return ::write(fd, data, size); },
      [](const char* dir, UniqueFd* fd) { return Open(dir, O_TMPFILE | O_WRONLY, 0600, fd); },
      [](int fd) { return UniqueFd(fd).Close(); },
  };
}

CopyFailure AtomicCopy(int in, int64_t size, const std::string& dir, const std::string& target,
                       Sharing sharing, const CopyCalls& calls) {
  RemoveLeftovers(dir);
  CopyFailure result;
  UniqueFd out;
  std::string named;
  result.error = OpenNewFile(dir, calls, &out, &named);
  if (result.error != 0) return result;

  bool go_on = false;
  int64_t copied = 0;
  result.error = KernelCopy(in, out.get(), size, calls, &go_on, &copied);
  if (result.error == 0 && go_on) {
    result.error = ReadWriteCopy(in, out.get(), calls, &result.reading, &copied);
  }
  if (result.error == 0) result = WholeSource(in, size, copied);
  if (result.error == 0) result.error = SetSharing(out.get(), sharing);
  if (result.error == 0 && named.empty()) result.error = NameFile(out.get(), dir, &named);
  int close_error = calls.close(out.Release());
  if (result.error == 0) result.error = close_error;
  if (result.error == 0 && rename(named.c_str(), target.c_str()) != 0) result.error = errno;
  if (result.error != 0 && !named.empty()) unlink(named.c_str());
  return result;
}

}  // namespace vord::posix
