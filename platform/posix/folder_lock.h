#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix/fd.h"

namespace vord::posix {

// The exclusive flock locks that one owner holds on folders. Each lock is on
// the folder itself (no lock file), lasts until the owner goes or the process
// ends (a kill included), and is taken once per folder whatever name reaches
// it (same device and inode). Once, because a flock belongs to an open
// descriptor, not to the process: a second lock on another descriptor of the
// same folder is refused while the first is held, so a run whose buffer
// folder is its current folder under another name (a link,
// VORD_DRIVE_D=$PWD) would find that folder in use by itself.
class FolderLocks {
 public:
  // Locks the folder at host path `folder`. Returns 0 with `*locked` true
  // when this owner holds the lock (now or already), or false when another
  // holder has it; else the errno value of a failure to open the folder.
  int Lock(const std::string& folder, bool* locked);

 private:
  struct Held {
    dev_t device;
    ino_t inode;
    UniqueFd fd;
  };
  std::vector<Held> held_;
};

}  // namespace vord::posix
