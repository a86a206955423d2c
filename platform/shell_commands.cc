#include "platform/shell_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/posix/errno_map.h"
#include "platform/posix/fd.h"

namespace vord {
namespace {

using posix::DosPath;

// A failed command with the errno value of its failure in `op` on the file
// `name`, which the system names `path`.
CommandResult Failed(int error, FileOp op, std::string_view name, const std::string& path) {
  return {DosCodeFromErrno(error, op), ShellMessage(error, op, name), posix::AbsolutePath(path),
          std::strerror(error)};
}

// A command whose name `name` did not resolve.
CommandResult StatusFailure(const DriveDirectories& drives, const DosPath& resolved,
                            std::string_view name) {
  // Both kinds of unresolved name share one DOS code; the message alone tells a missing drive from
  // a missing folder.
  return {dos::kPathNotFound,
          resolved.status == DosPath::kNoDrive ? "Invalid drive" : "Path not found",
          posix::SystemPath(drives, name), resolved.detail};
}

CommandResult NotFound(std::string message, const std::string& path) {
  return {dos::kFileNotFound, std::move(message), posix::AbsolutePath(path),
          std::strerror(ENOENT)};
}

}  // namespace

std::string ShellMessage(int error, FileOp op, std::string_view name) {
  // Tested before the DOS code is looked up, so that a lack of space gets this message whatever
  // the operation was.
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
  if (status != DosPath::kOk) {
    return StatusFailure(drives, posix::ResolveDosPath(drives, pattern), pattern);
  }
  const std::string path = posix::SystemPath(drives, pattern);
  if (error != 0) return Failed(error, FileOp::kFindFirst, pattern, path);
  if (matches.empty()) return NotFound("File not found", path);
  CommandResult result;
  for (const posix::DosMatch& m : matches) {
    // Another user's file stays, whoever erases: root too. Between the look
    // and the unlink nobody else can put a file of theirs under the name in
    // a sticky folder, and in a folder where anyone may do so, anyone may
    // remove the file as well.
    if (m.st.st_uid != geteuid()) {
      result = {dos::kAccessDenied, "Access denied - " + m.name, posix::AbsolutePath(m.path),
                "a file of user " + std::to_string(m.st.st_uid)};
    } else if (posix::IsReadOnly(m.st)) {
      result = {dos::kAccessDenied, "Access denied - " + m.name, posix::AbsolutePath(m.path),
                std::strerror(EACCES)};
    } else if (unlink(m.path.c_str()) != 0) {
      result = Failed(errno, FileOp::kDelete, m.name, m.path);
    }
  }
  return result;
}

CommandResult CopyCommand(const DriveDirectories& drives, const posix::CopyCalls& calls,
                          std::string_view source, std::string_view target,
                          std::optional<FileId> source_id, posix::Sharing sharing) {
  DosPath from = posix::ResolveDosPath(drives, source);
  if (from.status != DosPath::kOk) return StatusFailure(drives, from, source);
  if (!from.exists) return NotFound("File not found - " + std::string(source), from.Path());
  const CommandResult replaced = {dos::kAccessDenied, "Access denied",
                                  posix::AbsolutePath(from.Path()),
                                  "not the file that was written there"};
  // A file that must be a given one is opened without following a link, and
  // without waiting on a pipe put in its place.
  const int flags = O_RDONLY | (source_id ? O_NOFOLLOW | O_NONBLOCK : 0);
  posix::UniqueFd in;
  if (int error = posix::Open(from.Path().c_str(), flags, 0, &in)) {
    if (source_id && error == ELOOP) return replaced;
    return Failed(error, FileOp::kOpenRead, source, from.Path());
  }
  struct stat in_st;
  if (fstat(in.get(), &in_st) != 0) return Failed(errno, FileOp::kOpenRead, source, from.Path());
  if (source_id && !(FileId{static_cast<uint64_t>(in_st.st_dev),
                            static_cast<uint64_t>(in_st.st_ino)} == *source_id)) {
    return replaced;
  }
  if (!S_ISREG(in_st.st_mode)) {
    return NotFound("File not found - " + std::string(source), from.Path());
  }

  // The target: a file, or a folder (or a bare drive) that receives the file
  // under the source's name.
  DosPath to = posix::ResolveDosPath(drives, target);
  if (to.status != DosPath::kOk) return StatusFailure(drives, to, target);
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
      return {dos::kAccessDenied, "File cannot be copied onto itself",
              posix::AbsolutePath(target_path), "the same file as the source"};
    }
    if (S_ISDIR(out_st.st_mode) || posix::IsReadOnly(out_st)) {
      return {dos::kAccessDenied, "Access denied", posix::AbsolutePath(target_path),
              std::strerror(S_ISDIR(out_st.st_mode) ? EISDIR : EACCES)};
    }
  }

  posix::CopyFailure failure =
      posix::AtomicCopy(in.get(), static_cast<int64_t>(in_st.st_size), to.dir, target_path,
                        sharing, calls);
  if (failure.error == 0) return {};
  CommandResult failed = failure.reading
                             ? Failed(failure.error, FileOp::kRead, source, from.Path())
                             : Failed(failure.error, FileOp::kWrite, target, target_path);
  if (!failure.detail.empty()) failed.detail = failure.detail;
  return failed;
}

}  // namespace vord
