#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix/fd.h"

namespace vord::posix {

// What holds a lock, as far as the system tells: its process, that process's
// user and program name; pid 0 when it cannot be told.
struct LockHolder {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string program;
  // A file of another user that holds the name of the lock file (`pid` 0).
  bool foreign_file = false;
  // "VORD-S (pid 1234)", "flock (pid 77) of user 1001", "a file of user
  // 1001", or "another process" when nothing more can be told.
  std::string Describe() const;
};

// The exclusive locks that one owner holds on folders, so that two runs of the
// same user never share one. A lock lasts until the owner goes or the process
// ends (a kill included), and is taken once per folder whatever name reaches
// it (same device and inode). Once, because a flock belongs to an open
// descriptor, not to the process: a second lock on another descriptor of the
// same folder is refused while the first is held, so a run whose buffer
// folder is its current folder under another name (a link,
// VORD_DRIVE_D=$PWD) would find that folder in use by itself.
//
// A lock is two flocks. One is on the folder itself: it leaves no file
// behind and shows other programs of the user that the folder is in use.
// Anyone who may read a folder may flock it, though, so a flock that a
// process of another user holds there does not count. The other decides
// among the user's runs: a flock on the user's lock file for that folder,
// named by the folder's device and inode, in a folder that only the user
// may write (PrivateLockFolder), so that no other user can take or plant
// it; the file is removed when the lock is let go. Where there is no such
// folder, the folder's own flock decides, and when another user holds that,
// a lock file of the user's in the folder itself (kLockFilePrefix and the
// user id, mode 0600), which another user could have put there first.
class FolderLocks {
 public:
  FolderLocks() = default;
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;
  ~FolderLocks();

  // Locks the folder at host path `folder`. Returns 0 with `*locked` true
  // when this owner holds the lock (now or already), or false when a process
  // of the running user's (or one that cannot be told) has it, which is then
  // described in `*holder`; else the errno value of a failure to open the
  // folder.
  int Lock(const std::string& folder, bool* locked, LockHolder* holder);

 private:
  struct Held {
    dev_t device;
    ino_t inode;
    UniqueFd folder_lock;  // the folder, flocked; or none when another user has it
    UniqueFd file_lock;    // the lock file, flocked; or none
    UniqueFd file_folder;  // the folder of the lock file
    std::string file;      // and its name
  };
  std::vector<Held> held_;
};

// The start of the name of a lock file in a locked folder itself; the user
// id follows.
inline constexpr char kLockFilePrefix[] = ".vord-lock.";

// Opens the folder for the running user's lock files, one that no other user
// may write: $XDG_RUNTIME_DIR when it is the user's and nobody else may write
// it; else "vord-" and the user id in /tmp, made (mode 0700) when missing.
// Returns 0, or the errno value (EACCES: the folder there is not the user's
// alone, as when another user made it first).
int OpenPrivateLockFolder(UniqueFd* fd);

// The holder of an exclusive lock on the file with this device and inode,
// from /proc/locks; pid 0 when none is found.
LockHolder FindLockHolder(dev_t device, ino_t inode);

}  // namespace vord::posix
