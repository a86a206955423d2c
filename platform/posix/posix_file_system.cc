/*
 * Carries out DOS-style file requests with POSIX system calls and turns errno failures into
 * RunErrors. A name is rewritten by Via, so that a folder held by HoldFolder is reached through
 * its descriptor, and is then resolved to an open folder and a leaf for the *at calls. The methods
 * that open files return stream objects that own the descriptor and keep the name and path for
 * later errors. Showing, Shown and ShownName turn the /proc names back into the caller's own
 * before a message leaves. KeepPrivate and HoldFolder change state that later calls read, so they
 * have to come before the files they are meant for are opened.
 */
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix/fd.h"
#include "platform/posix/link_rule.h"
#include "platform/shell_commands.h"

namespace vord {
namespace {

using posix::DosPath;
using posix::UniqueFd;

// Throws the RunError of `op` on the file `name`, which the system names
// `path` (see RunError).
[[noreturn]] void Fail(FileOp op, std::string_view name, std::string path, int error) {
  throw RunError{DosCodeFromErrno(error, op), op, std::string(name), std::strerror(error),
                 std::move(path)};
}

// Throws the RunError of `op` on `name` (`path`) unless `error` is 0.
void Check(int error, FileOp op, std::string_view name, const std::string& path) {
  if (error != 0) Fail(op, name, path, error);
}

// Resolves the name of a file and holds its folder, or throws the RunError
// of a missing drive or folder (path not found) or of a folder that cannot
// be opened.
DosPath ResolveOrFail(const DriveDirectories& drives, std::string_view name, FileOp op) {
  DosPath r = posix::ResolveDosPath(drives, name);
  // A name that ends in a separator, or a bare drive, resolves well but names no file; here that
  // counts as a path that was not found.
  if (r.status == DosPath::kOk && r.last.empty()) {
    r.status = DosPath::kNoPath;
    r.detail = "no file name";
  }
  // The folder is opened once, so that later calls work from its descriptor instead of walking the
  // path again. When the name did not resolve, error stays 0 and the text comes from r.detail.
  int error = r.status == DosPath::kOk ? posix::HoldFolder(&r) : 0;
  // An absence is thrown here by hand because DosCodeFromErrno would turn ENOENT into "file not
  // found", while a missing folder has to be "path not found".
  if (r.status != DosPath::kOk || posix::IsAbsence(error)) {
    throw RunError{dos::kPathNotFound, op, std::string(name),
                   error != 0 ? std::strerror(error) : r.detail,
                   posix::SystemPath(drives, name)};
  }
  Check(error, op, name, posix::SystemPath(drives, name));
  return r;
}

// The free bytes of the file system that holds `folder`, or -1.
int64_t FreeBytes(const char* folder) {
  struct statvfs info;
  if (statvfs(folder, &info) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  // The cap keeps a huge value from turning negative, since -1 means failure to the callers.
  return static_cast<int64_t>(std::min<uint64_t>(free, INT64_MAX));
}

// A descriptor just opened, with the file's path as the system names it.
struct Opened {
  UniqueFd fd;
  std::string path;
};

// An open file with the name it was opened under; its failures are run-time
// errors.
class OpenFile {
 public:
  OpenFile(Opened opened, std::string_view name)
      : fd_(std::move(opened.fd)), name_(name), path_(std::move(opened.path)) {}
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  // The qualified name is needed: inside the class, plain Check would find this member and not the
  // function of the namespace.
  void Check(int error, FileOp op) const { vord::Check(error, op, name_, path_); }
  void Close() { Check(fd_.Close(), FileOp::kClose); }
  // Flushes the data to disk, then closes; either failure is reported, the
  // first one first.
  void SyncAndClose() {
    // Both calls run before either result is checked, so a failed sync still closes the file and a
    // failure of the close is not lost.
    int sync_error = posix::Sync(fd_.get());
    int close_error = fd_.Close();
    Check(sync_error, FileOp::kClose);
    Check(close_error, FileOp::kClose);
  }

 private:
  UniqueFd fd_;
  std::string name_;
  std::string path_;
};

// Reads from a descriptor at its file position; a result of 0 bytes means the end of the file.
class PosixInputStream : public InputStream {
 public:
  PosixInputStream(Opened opened, std::string_view name, std::function<void()> interrupted)
      : file_(std::move(opened), name), interrupted_(std::move(interrupted)) {}
  // Every read looks for a break first, not only one that a signal cut
  // short: a file that never ends a line (/dev/zero, a pipe from it) is read
  // without a word and so without a write to the screen.
  size_t Read(char* data, size_t size) override {
    for (;;) {
      // An empty std::function throws when called, so it is tested first. The check may leave Read
      // by throwing.
      if (interrupted_) interrupted_();
      const ssize_t n = ::read(file_.fd(), data, size);
      if (n >= 0) return static_cast<size_t>(n);
      // After EINTR nothing was read, so the loop goes round and the break check runs again before
      // the next try. Any other error leaves by the throw in Check.
      if (errno != EINTR) file_.Check(errno, FileOp::kRead);
    }
  }
  void Close() override { file_.Close(); }

 private:
  OpenFile file_;
  std::function<void()> interrupted_;
};

// Used for new files and for appending alike. The id is read once at construction, so Id still
// answers after Close.
class PosixOutputStream : public OutputStream {
 public:
  PosixOutputStream(Opened opened, std::string_view name) : file_(std::move(opened), name) {
    struct stat st;
    // If fstat fails the stream is still usable, and id_ keeps its default value.
    if (fstat(file_.fd(), &st) == 0) {
      id_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    // A reference that is no open file and outlives Close.
    const std::string self = "/proc/self/fd/" + std::to_string(file_.fd());
    // The result is left unchecked on purpose of use: writing does not depend on hold_. While it
    // is held, the system cannot give the inode number to another file, even if this one is
    // deleted.
    posix::Open(self.c_str(), O_PATH, 0, &hold_);
  }
  void Write(const char* data, size_t size) override {
    // The offset -1 means the file position. For a descriptor opened with O_APPEND the system
    // moves that to the end before each write.
    file_.Check(posix::WriteAll(file_.fd(), data, size, -1), FileOp::kWrite);
  }
  void Close() override { file_.Close(); }
  FileId Id() const override { return id_; }

 private:
  OpenFile file_;
  FileId id_;
  UniqueFd hold_;  // keeps the file, and so its inode number, its own
};

// Reads and rewrites the start of an existing file in place, by offsets and not by the file
// position.
class PosixByteFile : public ByteFile {
 public:
  PosixByteFile(Opened opened, std::string_view name) : file_(std::move(opened), name) {}
  size_t ReadStart(char* data, size_t size) override {
    size_t done = 0;
    // One read may return less than was asked for, so reading goes on until the buffer is full or
    // the file ends. With size 100 and a file of 60 bytes, done reaches 60, the next read gives 0
    // and 60 is returned.
    while (done < size) {
      size_t n = 0;
      file_.Check(posix::ReadSome(file_.fd(), data + done, size - done,
                                  static_cast<off_t>(done), &n),
                  FileOp::kRead);
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  void WriteStart(const char* data, size_t size) override {
    // Nothing is truncated: writing 10 bytes to a file of 100 leaves the last 90 as they were.
    file_.Check(posix::WriteAll(file_.fd(), data, size, 0), FileOp::kWrite);
  }
  // The data reach the disk before the file is closed.
  void Close() override { file_.SyncAndClose(); }

 private:
  OpenFile file_;
};

// A scratch file that grows at its end and is read back at any offset. It keeps its own end in
// end_, so reads and appends can alternate without seeking.
class PosixWorkFile : public WorkFile {
 public:
  PosixWorkFile(Opened opened, std::string_view name) : file_(std::move(opened), name) {
    struct stat st;
    if (fstat(file_.fd(), &st) == 0) {
      id_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
  }
  void Append(const char* data, size_t size) override {
    file_.Check(posix::WriteAll(file_.fd(), data, size, end_), FileOp::kWrite);
    // The end moves only after the write has succeeded. If the write throws, end_ is unchanged and
    // the next Append starts at the same offset, over whatever part was written.
    end_ += static_cast<off_t>(size);
  }
  size_t ReadAt(int64_t offset, char* data, size_t size) override {
    size_t done = 0;
    file_.Check(posix::ReadSome(file_.fd(), data, size, static_cast<off_t>(offset), &done),
                FileOp::kRead);
    // The count can be less than size where the file ends, so callers have to use it and not size.
    return done;
  }
  void Truncate(int64_t size) override {
    file_.Check(posix::TruncateTo(file_.fd(), static_cast<off_t>(size)), FileOp::kWrite);
    // Without this the next Append would write at the old end: after 500 bytes cut to 200, it has
    // to go on at 200.
    end_ = static_cast<off_t>(size);
  }
  bool Discard(int64_t offset, int64_t length) override {
    // A failure is returned and not thrown. end_ stays as it is, because the data after the range
    // keep their offsets.
    return posix::PunchHole(file_.fd(), static_cast<off_t>(offset), static_cast<off_t>(length));
  }
  void Close() override { file_.Close(); }
  FileId Id() const override { return id_; }

 private:
  OpenFile file_;
  FileId id_;
  off_t end_ = 0;  // the file is new and only this object writes it
};

// Renames the entry `old_leaf` of folder `old_dir` to `new_leaf` in
// `new_dir` unless that exists. Returns 0, or the errno value of the failure
// with `*of_target` telling that it is the target's (it exists).
int RenameWithoutReplacing(int old_dir, const char* old_leaf, int new_dir, const char* new_leaf,
                           bool* of_target) {
  *of_target = false;
  // With RENAME_NOREPLACE the test for the target and the rename are one step in the kernel.
  if (renameat2(old_dir, old_leaf, new_dir, new_leaf, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system that does not know the flag and ENOSYS from a kernel without
  // the call; only these two lead to the fallback.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: test, then rename.
  struct stat st;
  // Links are not followed, so a link that leads nowhere also counts as a taken name.
  if (fstatat(new_dir, new_leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *of_target = true;
    return EEXIST;
  }
  return renameat(old_dir, old_leaf, new_dir, new_leaf) == 0 ? 0 : errno;
}

// Creates the file of a name the safe way (see FileSystem::Create), open
// with `access` (O_WRONLY or O_RDWR).
Opened CreateSafely(const DriveDirectories& drives, std::string_view name, int access,
                    posix::Sharing sharing) {
  // An existing file is never opened and emptied: its entry is removed and a new file is made.
  // Other hard links to it, or the file a symbolic link pointed to, so keep their contents.
  DosPath r = ResolveOrFail(drives, name, FileOp::kCreate);
  const int folder = r.folder.get();
  std::string leaf = r.CreateLeaf();
  Opened created;
  created.path = posix::AbsolutePath(r.CreatePath());
  struct stat st;
  if (r.exists && fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(FileOp::kCreate, name, created.path, EISDIR);
    // unlink asks for write permission on the folder and not on the file, so a read-only file has
    // to be refused here or it would be deleted.
    if (posix::IsReadOnly(st)) Fail(FileOp::kCreate, name, created.path, EACCES);
    // Only a private file is held to this rule; for the others the system's own permissions on the
    // folder decide.
    if (sharing == posix::Sharing::kPrivate && st.st_uid != geteuid()) {
      throw RunError{dos::kAccessDenied, FileOp::kCreate, std::string(name),
                     "the name is taken by a file of user " + std::to_string(st.st_uid),
                     created.path};
    }
    // ENOENT means the entry went away since the test above, which is the state wanted here.
    if (unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) {
      Fail(FileOp::kCreate, name, created.path, errno);
    }
  }
  // The name has to be free at this point. If another process has taken it again, the creation
  // fails with EEXIST, which DosCodeFromErrno reports as access denied.
  Check(posix::CreateNew(folder, leaf.c_str(), access, sharing, &created.fd), FileOp::kCreate,
        name, created.path);
  return created;
}

// Opens an existing file of a name (see posix::OpenExisting).
Opened OpenExisting(const DriveDirectories& drives, std::string_view name, FileOp op,
                    int flags, bool for_writing,
                    const std::function<void()>& interrupted = nullptr) {
  // The caller's op goes into both the resolving and the opening, so an error tells what the
  // program was trying to do.
  DosPath r = ResolveOrFail(drives, name, op);
  Opened opened;
  opened.path = posix::AbsolutePath(r.Path());
  Check(posix::OpenExisting(r.folder.get(), r.Leaf().c_str(), flags, for_writing, &opened.fd,
                            interrupted),
        op, name, opened.path);
  return opened;
}

}  // namespace

std::optional<std::string> DriveDirectoryFromEnvironment(char letter) {
  // The letter may be in either case: 'd' gives VORD_DRIVE_D. A variable that is set but empty
  // counts as not set.
  std::string variable = "VORD_DRIVE_";
  variable += UpperAscii(std::string_view(&letter, 1));
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The signal setting holds for the whole process and stays after this object is gone.
PosixFileSystem::PosixFileSystem(DriveDirectories drives) : drives_(std::move(drives)) {
  // A write beyond the file size limit then fails with EFBIG, a disk write
  // error, instead of ending the program with a signal.
  signal(SIGXFSZ, SIG_IGN);
}

// The first held prefix that fits wins. With the prefix "D:" held as /proc/self/fd/7, "d:A.TXT"
// becomes "/proc/self/fd/7/A.TXT". Drive letters match in either case, but a folder prefix has to
// be spelled exactly as it was given to HoldFolder. A name that fits none comes back unchanged.
std::string PosixFileSystem::Via(std::string_view name) const {
  for (const Held& held : held_) {
    const bool drive = held.prefix.size() == 2 && held.prefix[1] == ':';
    if (name.size() < held.prefix.size()) continue;
    const std::string_view head = name.substr(0, held.prefix.size());
    if (drive ? EqualsIgnoreCase(head, held.prefix) : head == held.prefix) {
      return held.via + "/" + std::string(name.substr(held.prefix.size()));
    }
  }
  return std::string(name);
}

// The name may stand in the middle of a message, so it is searched for and not just compared at
// the start: "File not found - /proc/self/fd/7/A.TXT" becomes "File not found - D:A.TXT". The
// slash added to via keeps fd/7 from matching fd/70.
std::string PosixFileSystem::ShownName(std::string name) const {
  for (const Held& held : held_) {
    const std::string via = held.via + "/";
    if (const size_t at = name.find(via); at != std::string::npos) {
      name.replace(at, via.size(), held.prefix);
    }
  }
  return name;
}

std::string PosixFileSystem::Shown(std::string path) const {
  for (const Held& held : held_) {
    // The match has to end at a whole component: "/proc/self/fd/7" fits "/proc/self/fd/7/A.TXT"
    // but not "/proc/self/fd/70/A.TXT".
    if (path.compare(0, held.via.size(), held.via) == 0 &&
        (path.size() == held.via.size() || path[held.via.size()] == '/')) {
      return held.path + path.substr(held.via.size());
    }
  }
  return path;
}

// The error is caught by reference and thrown on with a bare throw, so the caller gets the same
// object with its name and path changed. Errors that mention no held folder pass through
// unchanged.
template <typename Body>
auto PosixFileSystem::Showing(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (RunError& error) {
    error.name = ShownName(std::move(error.name));
    error.path = Shown(std::move(error.path));
    throw;
  }
}

// Takes the name as the program gave it, never the result of Via, because the patterns of
// KeepPrivate are written for such names. Without a match the modes follow the umask.
posix::Sharing PosixFileSystem::SharingOf(std::string_view name) const {
  for (const std::string& pattern : private_) {
    if (WildcardMatch(pattern, name)) return posix::Sharing::kPrivate;
  }
  return posix::Sharing::kUmask;
}

std::unique_ptr<InputStream> PosixFileSystem::OpenRead(std::string_view name) {
  return Showing([&] {
    Opened opened =
        OpenExisting(drives_, Via(name), FileOp::kOpenRead, O_RDONLY, false, interrupt_check_);
    // The stream throws its own errors later, outside Showing, so its path has to be put in the
    // shown form now.
    opened.path = Shown(std::move(opened.path));
    // The stream gets a copy of the check, so a later SetInterruptCheck does not reach files that
    // are already open.
    return std::make_unique<PosixInputStream>(std::move(opened), name, interrupt_check_);
  });
}

std::unique_ptr<OutputStream> PosixFileSystem::Create(std::string_view name) {
  return Showing([&] {
    Opened created = CreateSafely(drives_, Via(name), O_WRONLY, SharingOf(name));
    created.path = Shown(std::move(created.path));
    return std::make_unique<PosixOutputStream>(std::move(created), name);
  });
}

std::unique_ptr<OutputStream> PosixFileSystem::CreateNew(std::string_view name) {
  // The return type is written out because the body returns both nullptr and a unique_ptr, from
  // which none could be deduced.
  return Showing([&]() -> std::unique_ptr<OutputStream> {
    DosPath r = ResolveOrFail(drives_, Via(name), FileOp::kCreate);
    // A taken name is an ordinary answer here, given as null; other failures throw.
    if (r.exists) return nullptr;
    Opened created;
    created.path = Shown(posix::AbsolutePath(r.CreatePath()));
    const int error = posix::CreateNew(r.folder.get(), r.CreateLeaf().c_str(), O_WRONLY,
                                       SharingOf(name), &created.fd);
    // The name was free when it was resolved but another process has made the file since; the
    // answer is the same as above.
    if (error == EEXIST) return nullptr;
    Check(error, FileOp::kCreate, name, created.path);
    return std::make_unique<PosixOutputStream>(std::move(created), name);
  });
}

std::unique_ptr<WorkFile> PosixFileSystem::CreateWorkFile(std::string_view name) {
  return Showing([&] {
    // A work file is private whatever the patterns say, and is opened for reading too because
    // ReadAt reads back what Append wrote.
    Opened created = CreateSafely(drives_, Via(name), O_RDWR, posix::Sharing::kPrivate);
    created.path = Shown(std::move(created.path));
    return std::make_unique<PosixWorkFile>(std::move(created), name);
  });
}

std::unique_ptr<OutputStream> PosixFileSystem::Append(std::string_view name) {
  return Showing([&] {
    // Unlike Create, this needs the file to exist and keeps its contents; O_APPEND puts each write
    // at the end.
    Opened opened =
        OpenExisting(drives_, Via(name), FileOp::kAppend, O_WRONLY | O_APPEND, true);
    opened.path = Shown(std::move(opened.path));
    return std::make_unique<PosixOutputStream>(std::move(opened), name);
  });
}

std::unique_ptr<ByteFile> PosixFileSystem::OpenReadWrite(std::string_view name) {
  return Showing([&] {
    Opened opened = OpenExisting(drives_, Via(name), FileOp::kOpenReadWrite, O_RDWR, true);
    opened.path = Shown(std::move(opened.path));
    return std::make_unique<PosixByteFile>(std::move(opened), name);
  });
}

void PosixFileSystem::Delete(std::string_view name) {
  Showing([&] {
    DosPath r = ResolveOrFail(drives_, Via(name), FileOp::kDelete);
    const char* leaf = r.Leaf().c_str();
    const std::string path = posix::AbsolutePath(r.Path());
    struct stat st;
    // The leaf itself is looked at, not what a link points to, since it is the leaf that unlinkat
    // removes.
    if (fstatat(r.folder.get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail(FileOp::kDelete, name, path, ENOENT);
    }
    if (S_ISDIR(st.st_mode)) Fail(FileOp::kDelete, name, path, EISDIR);
    // The system would let the owner of the folder delete a read-only file, so the DOS rule has to
    // be kept here.
    if (posix::IsReadOnly(st)) Fail(FileOp::kDelete, name, path, EACCES);
    if (unlinkat(r.folder.get(), leaf, 0) != 0) Fail(FileOp::kDelete, name, path, errno);
  });
}

void PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  Showing([&] {
    DosPath source = ResolveOrFail(drives_, Via(from), FileOp::kRename);
    DosPath target = ResolveOrFail(drives_, Via(to), FileOp::kRename);
    const std::string from_path = posix::AbsolutePath(source.Path());
    const std::string to_path = posix::AbsolutePath(target.CreatePath());
    // A missing source is reported before a taken target, and each error names the file it belongs
    // to.
    if (!source.exists) Fail(FileOp::kRename, from, from_path, ENOENT);
    if (target.exists) Fail(FileOp::kRename, to, to_path, EEXIST);
    const int old_folder = source.folder.get();
    const int new_folder = target.folder.get();
    const char* old_leaf = source.Leaf().c_str();
    std::string new_leaf = target.CreateLeaf();
    // A file that takes a private name is made private first, so that its
    // words are never to be read under that name; a rename that then fails
    // gives it its modes back.
    posix::UniqueFd moved;
    struct stat before;
    if (SharingOf(to) == posix::Sharing::kPrivate) {
      // O_NOFOLLOW keeps a link from having the modes of its target changed; O_NONBLOCK keeps the
      // open from waiting on a pipe without a writer.
      int error = posix::OpenAt(old_folder, old_leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &moved);
      // The old modes have to be read before SetSharing changes them, or there would be nothing to
      // restore.
      if (error == 0 && fstat(moved.get(), &before) != 0) error = errno;
      if (error == 0) error = posix::SetSharing(moved.get(), posix::Sharing::kPrivate);
      Check(error, FileOp::kRename, from, from_path);
    }
    bool of_target = false;
    if (int error =
            RenameWithoutReplacing(old_folder, old_leaf, new_folder, new_leaf.c_str(), &of_target)) {
      // moved is valid only if the modes were changed, and then before is filled in. The mask
      // drops the file type: 0100644 becomes 0644. The rename's error is already in a local, so
      // this call cannot overwrite it.
      if (moved.valid()) fchmod(moved.get(), before.st_mode & 07777);
      if (of_target) Fail(FileOp::kRename, to, to_path, error);
      Fail(FileOp::kRename, from, from_path, error);
    }
  });
}

std::vector<DirEntry> PosixFileSystem::FindAll(std::string_view pattern) {
  DosPath::Status status;
  int error = 0;
  std::vector<posix::DosMatch> matches =
      posix::ListDosPattern(drives_, Via(pattern), &status, &error);
  // Showing is not needed here: the error is built from the caller's pattern and from SystemPath,
  // which is already in the shown form. No match is no error and gives an empty list.
  if (error != 0) Fail(FileOp::kFindFirst, pattern, SystemPath(pattern), error);
  std::vector<DirEntry> entries;
  entries.reserve(matches.size());
  for (const posix::DosMatch& m : matches) {
    entries.push_back({m.name, static_cast<int64_t>(m.st.st_size)});
  }
  return entries;
}

// Lists the whole pattern to get its first entry. When nothing matches, *entry is left untouched.
bool PosixFileSystem::FindFirst(std::string_view pattern, DirEntry* entry) {
  std::vector<DirEntry> entries = FindAll(pattern);
  if (entries.empty()) return false;
  *entry = std::move(entries.front());
  return true;
}

// Does not treat a missing file as an error. For a symbolic link the id is that of the link, while
// IsSameFile follows it.
std::optional<FileId> PosixFileSystem::IdOf(std::string_view name) {
  DosPath r = posix::ResolveDosPath(drives_, Via(name));
  struct stat st;
  if (r.status != DosPath::kOk || !r.exists ||
      fstatat(AT_FDCWD, r.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool PosixFileSystem::IsSameFile(std::string_view pattern, std::string_view name) {
  DosPath r = posix::ResolveDosPath(drives_, Via(name));
  struct stat st;
  if (r.status != DosPath::kOk || !r.exists || stat(r.Path().c_str(), &st) != 0) return false;
  DosPath::Status status;
  int error = 0;
  for (const posix::DosMatch& m : posix::ListDosPattern(drives_, Via(pattern), &status, &error)) {
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (m.st.st_dev == st.st_dev && m.st.st_ino == st.st_ino) return true;
  }
  return false;
}

std::string PosixFileSystem::SystemPath(std::string_view name) {
  return Shown(posix::SystemPath(drives_, Via(name)));
}

std::string PosixFileSystem::CurrentDirectory() {
  std::optional<std::string> current = posix::CurrentFolder();
  if (!current) return "C:\\";
  // The current folder /home/x becomes "C:\home\x". If it cannot be found out, the root of C:
  // stands in for it.
  std::string result = "C:" + *current;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

int64_t PosixFileSystem::DiskFree(int drive) {
  // Drive 0 is the current drive and 3 is C:, both of which are the current directory here.
  if (drive == 0 || drive == 3) return FreeBytes(".");
  if (drive < 1 || drive > 26) return -1;
  // Drive numbers count from 1 for A, so 4 gives 'A' + 3, which is 'D'. A drive without a
  // directory gives -1.
  std::optional<std::string> dir = drives_ ? drives_(static_cast<char>('A' + drive - 1))
                                           : std::nullopt;
  return dir ? FreeBytes(dir->c_str()) : -1;
}

int64_t PosixFileSystem::FolderFree(std::string_view prefix) {
  std::optional<std::string> folder = posix::FolderPath(drives_, Via(prefix));
  return folder ? FreeBytes(folder->c_str()) : -1;
}

bool PosixFileSystem::IsCurrentFolder(std::string_view prefix) {
  std::optional<std::string> folder = posix::FolderPath(drives_, Via(prefix));
  struct stat st;
  struct stat current;
  // Comparing device and inode finds the same folder under different spellings. The order matters:
  // the path is used only if there is one, and the stat results only if both calls succeeded.
  return folder && stat(folder->c_str(), &st) == 0 && stat(".", &current) == 0 &&
         st.st_dev == current.st_dev && st.st_ino == current.st_ino;
}

std::string PosixFileSystem::UntrustedLink(std::string_view prefix) {
  // The prefix is not passed through Via: the links to look for are on the named path, which a
  // descriptor name would bypass. A folder that cannot be resolved gives an empty result.
  std::optional<std::string> folder = posix::FolderPath(drives_, prefix);
  return folder ? posix::UntrustedLinkOnTheWay(*folder) : std::string();
}

// Has three outcomes: true when the lock is held, false when another holder has it, and a RunError
// when the folder is missing or cannot be locked.
bool PosixFileSystem::LockFolder(std::string_view prefix) {
  std::optional<std::string> folder = posix::FolderPath(drives_, Via(prefix));
  bool locked = false;
  posix::LockHolder holder;
  int error = folder ? locks_.Lock(*folder, &locked, &holder) : ENOENT;
  // The holder is noted under the prefix as given, and FolderLockHolder finds it only by the same
  // spelling.
  if (error == 0 && !locked) lock_holders_.emplace_back(prefix, holder.Describe());
  if (error != 0 && posix::IsAbsence(error)) {
    throw RunError{dos::kPathNotFound, FileOp::kCreate, std::string(prefix),
                   "no such drive or folder", SystemPath(prefix)};
  }
  Check(error, FileOp::kCreate, prefix, SystemPath(prefix));
  return locked;
}

std::string PosixFileSystem::FolderLockHolder(std::string_view prefix) {
  // Each refused lock adds an entry, so the search runs from the back to give the latest holder
  // for the prefix.
  for (auto it = lock_holders_.rbegin(); it != lock_holders_.rend(); ++it) {
    if (it->first == prefix) return it->second;
  }
  return {};
}

// Patterns add up and act when a file is created, renamed or copied; files made earlier keep their
// modes.
void PosixFileSystem::KeepPrivate(std::string_view pattern) { private_.emplace_back(pattern); }

bool PosixFileSystem::HoldFolder(std::string_view prefix) {
  std::optional<std::string> folder = posix::FolderPath(drives_, Via(prefix));
  // Taken before the folder joins held_, and kept there as the path that messages show.
  const std::string path = SystemPath(prefix);
  UniqueFd fd;
  const int error = folder ? posix::OpenFolder(folder->c_str(), &fd) : ENOENT;
  if (error != 0 && posix::IsAbsence(error)) {
    throw RunError{dos::kPathNotFound, FileOp::kCreate, std::string(prefix),
                   "no such drive or folder", path};
  }
  Check(error, FileOp::kCreate, prefix, path);
  // Checked once it is open: what the checks see is what is held.
  struct stat opened;
  struct stat named;
  // Device and inode tell whether the path still leads to the folder that was opened; if not,
  // nothing is held and fd closes on return.
  if (!posix::UntrustedLinkOnTheWay(*folder).empty() || fstat(fd.get(), &opened) != 0 ||
      stat(folder->c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    return false;
  }
  // Names are taken from the descriptor through /proc; without it (not
  // mounted), they go by the path, checked as it was.
  const std::string via = "/proc/self/fd/" + std::to_string(fd.get());
  struct stat through;
  // The descriptor's name is tried out first, and has to lead to the very folder that was checked
  // before names are sent through it.
  if (stat(via.c_str(), &through) != 0 || through.st_dev != opened.st_dev ||
      through.st_ino != opened.st_ino) {
    return true;
  }
  // Moving the UniqueFd keeps the descriptor's number, so via stays right for as long as the entry
  // exists.
  held_.push_back({std::string(prefix), std::move(fd), via, path});
  return true;
}

CommandResult PosixFileSystem::EraseFiles(std::string_view pattern) {
  CommandResult result = EraseCommand(drives_, Via(pattern));
  // The command reports failures in its result and not by throwing, so the names are put back here
  // and not by Showing.
  result.message = ShownName(std::move(result.message));
  result.path = Shown(std::move(result.path));
  return result;
}

CommandResult PosixFileSystem::CopyFile(std::string_view source, std::string_view target,
                                        std::optional<FileId> source_id) {
  CommandResult result =
      CopyCommand(drives_, copy_calls_, Via(source), Via(target), source_id, SharingOf(target));
  result.message = ShownName(std::move(result.message));
  result.path = Shown(std::move(result.path));
  return result;
}

}  // namespace vord
