#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/fd.h"

namespace vord {

// The directory that stands for a drive letter 'A'..'Z' other than C, or
// nothing when that drive does not exist. The default reads the environment
// variable VORD_DRIVE_<letter>.
using DriveDirectories = std::function<std::optional<std::string>(char letter)>;
std::optional<std::string> DriveDirectoryFromEnvironment(char letter);

// The DOS file services on a POSIX file system. Drive C: is the current
// directory ("C:\x" is the absolute path /x); every other drive is the
// directory that `drives` names. OS errors become DOS codes in one place
// (DosCodeFromErrno). Folder locks are flock locks on the folders
// themselves, held by this object.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(DriveDirectories drives = DriveDirectoryFromEnvironment);

  std::unique_ptr<InputStream> OpenRead(std::string_view name) override;
  std::unique_ptr<OutputStream> Create(std::string_view name) override;
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override;
  std::unique_ptr<OutputStream> Append(std::string_view name) override;
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override;
  void Delete(std::string_view name) override;
  void Rename(std::string_view from, std::string_view to) override;
  std::vector<DirEntry> FindAll(std::string_view pattern) override;
  bool FindFirst(std::string_view pattern, DirEntry* entry) override;
  bool IsSameFile(std::string_view pattern, std::string_view name) override;
  std::string CurrentDirectory() override;
  int64_t DiskFree(int drive) override;
  int64_t FolderFree(std::string_view prefix) override;
  bool LockFolder(std::string_view prefix) override;
  CommandResult EraseFiles(std::string_view pattern) override;
  CommandResult CopyFile(std::string_view source, std::string_view target) override;

 private:
  struct HeldLock {
    dev_t device;
    ino_t inode;
    posix::UniqueFd folder;
  };

  DriveDirectories drives_;
  std::vector<HeldLock> locks_;
};

// The DOS error code for an errno value of a failed operation.
int DosCodeFromErrno(int error, FileOp op);

}  // namespace vord
