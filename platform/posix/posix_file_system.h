#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/atomic_copy.h"
#include "platform/posix/dos_path.h"
#include "platform/posix/errno_map.h"
#include "platform/posix/folder_lock.h"

namespace vord {

// The default drive directories: those that the environment variables
// VORD_DRIVE_<letter> name.
std::optional<std::string> DriveDirectoryFromEnvironment(char letter);

// The DOS file services on a POSIX file system. Drive C: is the current
// directory ("C:\x" is the absolute path /x); every other drive is the
// directory that `drives` names. OS errors become DOS codes in one place
// (DosCodeFromErrno). Folder locks (posix::FolderLocks) are held by this
// object. A held folder (HoldFolder) is reached through its descriptor as
// /proc/self/fd/N, which every name under its prefix is taken in; where /proc
// is missing, names go by the folder's path as before.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(DriveDirectories drives = DriveDirectoryFromEnvironment);

  // Replaces the system calls of the copy command (for tests that reach the
  // copy's every path).
  void SetCopyCalls(posix::CopyCalls calls) { copy_calls_ = std::move(calls); }
  // Sets the check for a break that OpenRead runs when a signal interrupts
  // an open that waits (a pipe without a writer), and that a file it opened
  // runs before every read: `check` may end the open or the read by
  // throwing (the break key).
  void SetInterruptCheck(std::function<void()> check) { interrupt_check_ = std::move(check); }

  std::unique_ptr<InputStream> OpenRead(std::string_view name) override;
  std::unique_ptr<OutputStream> Create(std::string_view name) override;
  std::unique_ptr<OutputStream> CreateNew(std::string_view name) override;
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override;
  std::unique_ptr<OutputStream> Append(std::string_view name) override;
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override;
  void Delete(std::string_view name) override;
  void Rename(std::string_view from, std::string_view to) override;
  std::vector<DirEntry> FindAll(std::string_view pattern) override;
  bool FindFirst(std::string_view pattern, DirEntry* entry) override;
  std::optional<FileId> IdOf(std::string_view name) override;
  bool IsSameFile(std::string_view pattern, std::string_view name) override;
  std::string CurrentDirectory() override;
  std::string SystemPath(std::string_view name) override;
  int64_t DiskFree(int drive) override;
  int64_t FolderFree(std::string_view prefix) override;
  bool IsCurrentFolder(std::string_view prefix) override;
  std::string UntrustedLink(std::string_view prefix) override;
  bool LockFolder(std::string_view prefix) override;
  std::string FolderLockHolder(std::string_view prefix) override;
  void KeepPrivate(std::string_view pattern) override;
  bool HoldFolder(std::string_view prefix) override;
  CommandResult EraseFiles(std::string_view pattern) override;
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override;

 private:
  // A folder held open (HoldFolder): the prefix that names it, its
  // descriptor, and the name "/proc/self/fd/N" by which the system resolves
  // names from that descriptor; `path` names it in messages.
  struct Held {
    std::string prefix;
    posix::UniqueFd fd;
    std::string via;
    std::string path;
  };
  // The name under which the system takes `name`: in a held folder, through
  // its descriptor.
  std::string Via(std::string_view name) const;
  // A host path as messages give it: a held folder's by its path.
  std::string Shown(std::string path) const;
  // A text that names a file as the program gave its name.
  std::string ShownName(std::string name) const;
  // Runs `body`, naming held folders by their paths in what it throws.
  template <typename Body>
  auto Showing(Body body) -> decltype(body());
  posix::Sharing SharingOf(std::string_view name) const;

  DriveDirectories drives_;
  std::vector<Held> held_;
  std::vector<std::string> private_;
  posix::CopyCalls copy_calls_ = posix::SystemCopyCalls();
  std::function<void()> interrupt_check_;
  posix::FolderLocks locks_;
  std::vector<std::pair<std::string, std::string>> lock_holders_;  // prefix, holder
};

}  // namespace vord
