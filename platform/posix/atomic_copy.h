#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/posix/fd.h"

namespace vord::posix {

// The system calls that a copy makes to open its new file and on its two
// open files. The defaults are the system's own; tests replace them to reach
// every path of a copy (a file system without files that have no name, a
// source that refuses the kernel copy, a short write, a read fault).
struct CopyCalls {
  // copy_file_range from `in` to `out` at their file positions.
  std::function<ssize_t(int in, int out, size_t size)> copy_range;
  std::function<ssize_t(int fd, char* data, size_t size)> read;
  std::function<ssize_t(int fd, const char* data, size_t size)> write;
  // Opens a new file without a name (O_TMPFILE) in folder `dir` ("." for
  // the current one) for writing into `fd`; returns 0 or the errno value.
  std::function<int(const char* dir, UniqueFd* fd)> open_unnamed;
  // Closes the new file's descriptor; returns 0 or the errno value.
  std::function<int(int fd)> close;
};
CopyCalls SystemCopyCalls();

// How a copy ended: error 0 when it succeeded, else the errno value of the
// failure and whether it was the reading of the source that failed, and for
// stderr what went wrong where the errno value does not tell it (`detail`,
// else empty).
struct CopyFailure {
  int error = 0;
  bool reading = false;
  std::string detail = {};
};

// The hidden names that a copy on a file system without anonymous files
// gives its file while it is written (the prefix, the copying process's id,
// '.', a count); a copy into a folder removes such leftovers of a copy of the
// same user that was killed, and no other file.
inline constexpr char kCopyLeftoverPrefix[] = ".vord-copy.";

// Copies every byte of `in`, an open regular file of `size` bytes read from
// its start, into a new file in folder `dir` ("" the current one), which
// then replaces `target` (a host path in that folder) by a rename: a link of
// that name is replaced, never written through. The kernel copy is tried
// first; when it is refused or stops before `size` bytes, the copy goes on by
// reading and writing. The copy is complete only when exactly `size` bytes
// were copied and the source still has that size: a source that ends early
// or changes its size meanwhile is a read fault (EIO, with `detail`). A
// failed copy, a failed close of the new file included, leaves the target as
// it was, and no copy leaves a file behind: the new file has no name until
// it is complete.
// The new file is the running user's alone while it is written, and gets the
// modes of `sharing` once it is complete.
CopyFailure AtomicCopy(int in, int64_t size, const std::string& dir, const std::string& target,
                       Sharing sharing, const CopyCalls& calls);

}  // namespace vord::posix
