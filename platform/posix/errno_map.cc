/*
 * Maps errno values to DOS codes in two steps: the first switch settles those whose code does not
 * depend on the operation, the second chooses a code for the rest by what was being done.
 */
#include "platform/posix/errno_map.h"

#include <cerrno>

namespace vord {

int DosCodeFromErrno(int error, FileOp op) {
  switch (error) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case ENOTEMPTY:
    case EBUSY:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case EXDEV:
      return 17;  // not the same device
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskWriteError;
    default:
      break;
  }
  // EIO, for one, arrives here: a disk read error for kRead, a disk write error for kClose.
  switch (op) {
    case FileOp::kRead:
      return dos::kDiskReadError;
    case FileOp::kWrite:
    case FileOp::kClose:
      return dos::kDiskWriteError;
    default:
      return dos::kAccessDenied;
  }
}

}  // namespace vord
