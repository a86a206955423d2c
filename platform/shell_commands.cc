#include "platform/shell_commands.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/posix/errno_map.h"
#include "platform/posix/fd.h"

namespace vord {
namespace {

using posix::DosPath;

// A failed command with the errno value of its failure.
CommandResult Failed(int error, FileOp op, std::string_view name) {
  return {DosCodeFromErrno(error, op), ShellMessage(error, op, name)};
}

CommandResult StatusFailure(DosPath::Status status) {
  return {dos::kPathNotFound, status == DosPath::kNoDrive ? "Invalid drive" : "Path not found"};
}

CommandResult NotFound(std::string message) { return {dos::kFileNotFound, std::move(message)}; }

}  // namespace

std::string ShellMessage(int error, FileOp op, std::string_view name) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return "Insufficient disk space";
  switch (DosCodeFromErrno(error, op)) {
    case dos::kFileNotFound:
      return "File not found - " + std::string(name);
    case dos::kPathNotFound:
      return "Path not found";
    case dos::kTooManyOpenFiles:
      return "Too many open files";
    case dos::kAccessDenied:
      return "Access denied";
    case dos::kDiskReadError:
      return "Read fault reading " + std::string(name);
    default:
      return "Write fault writing " + std::string(name);
  }
}

CommandResult EraseCommand(const DriveDirectories& drives, std::string_view pattern) {
  DosPath::Status status;
  int error = 0;
  std::vector<posix::DosMatch> matches = posix::ListDosPattern(drives, pattern, &status, &error);
  if (status != DosPath::kOk) return StatusFailure(status);
  if (error != 0) return Failed(error, FileOp::kFindFirst, pattern);
  if (matches.empty()) return NotFound("File not found");
  CommandResult result;
  for (const posix::DosMatch& m : matches) {
    if (posix::IsReadOnly(m.st)) {
      result = {dos::kAccessDenied, "Access denied - " + m.name};
    } else if (unlink(m.path.c_str()) != 0) {
      result = Failed(errno, FileOp::kDelete, m.name);
    }
  }
  return result;
}

CommandResult CopyCommand(const DriveDirectories& drives, const posix::CopyCalls& calls,
                          std::string_view source, std::string_view target) {
  DosPath from = posix::ResolveDosPath(drives, source);
  if (from.status != DosPath::kOk) return StatusFailure(from.status);
  if (!from.exists) return NotFound("File not found - " + std::string(source));
  posix::UniqueFd in;
  if (int error = posix::Open(from.Path().c_str(), O_RDONLY, 0, &in)) {
    return Failed(error, FileOp::kOpenRead, source);
  }
  struct stat in_st;
  if (fstat(in.get(), &in_st) != 0 || !S_ISREG(in_st.st_mode)) {
    return NotFound("File not found - " + std::string(source));
  }

  // The target: a file, or a folder (or a bare drive) that receives the file
  // under the source's name.
  DosPath to = posix::ResolveDosPath(drives, target);
  if (to.status != DosPath::kOk) return StatusFailure(to.status);
  struct stat out_st;
  if (to.exists && stat(to.Path().c_str(), &out_st) == 0 && S_ISDIR(out_st.st_mode)) {
    to.dir = to.Path();
    to.last.clear();
  }
  if (to.last.empty()) {
    std::optional<std::string> entry = posix::FindEntry(to.dir, from.last);
    to.exists = entry.has_value();
    to.last = entry ? *entry : from.last;
  }
  std::string target_path = to.CreatePath();
  if (to.exists && stat(target_path.c_str(), &out_st) == 0) {
    if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
      return {dos::kAccessDenied, "File cannot be copied onto itself"};
    }
    if (S_ISDIR(out_st.st_mode) || posix::IsReadOnly(out_st)) {
      return {dos::kAccessDenied, "Access denied"};
    }
  }

  posix::CopyFailure failure =
      posix::AtomicCopy(in.get(), static_cast<int64_t>(in_st.st_size), to.dir, target_path, calls);
  if (failure.error == 0) return {};
  return failure.reading ? Failed(failure.error, FileOp::kRead, source)
                         : Failed(failure.error, FileOp::kWrite, target);
}

}  // namespace vord
