#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"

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

namespace {

[[noreturn]] void Fail(FileOp op, std::string_view name, int error) {
  throw RunError{DosCodeFromErrno(error, op), op, std::string(name), std::strerror(error)};
}

bool IsReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The directory as the system calls take it: "" is the current directory.
const char* DirArg(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

bool Exists(const std::string& path, struct stat* st) {
  return fstatat(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The name of the entry of `dir` that `name` stands for without regard to
// case: the exact name when it exists, else the least (in byte order) of the
// names that equal it without regard to case. Nothing when there is none.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name) {
  struct stat st;
  std::string exact = Join(dir, name);
  if (Exists(exact, &st)) return std::string(name);
  if (name == "." || name == "..") return std::nullopt;
  DIR* d = opendir(DirArg(dir));
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = readdir(d)) {
    std::string_view entry = e->d_name;
    if (EqualsIgnoreCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  closedir(d);
  return best;
}

// A DOS name resolved against the disk.
struct Resolved {
  enum Status { kOk, kNoDrive, kNoPath } status = kOk;
  std::string dir;     // host path of the directory ("" for the current one)
  std::string last;    // last component: as on disk when it exists, else as given
  bool exists = false; // the last component exists (in some case)
  std::string detail;  // why the status is not kOk

  std::string Path() const { return Join(dir, last); }
  // The path under which the file is created: the existing file of that name
  // in any case, else the name in capitals.
  std::string CreatePath() const { return exists ? Path() : Join(dir, UpperAscii(last)); }
};

struct Match {
  std::string name;
  std::string path;
  struct stat st;
};

}  // namespace

std::optional<std::string> DriveDirectoryFromEnvironment(char letter) {
  std::string variable = "VORD_DRIVE_";
  variable += UpperAscii(std::string_view(&letter, 1));
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

namespace {

// An open descriptor with the name it was opened under. The destructor
// closes it unless the owner has closed it already.
class OpenFile {
 public:
  OpenFile(int fd, std::string_view name) : fd_(fd), name_(name) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Hands the descriptor over; the destructor then leaves it alone.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor; a failure is a run-time error.
  void Close() {
    if (close(Release()) != 0) Fail(FileOp::kClose, name_, errno);
  }

 private:
  int fd_;
  std::string name_;
};

// Writes all bytes at `offset` (or at the file position when it is negative),
// going on after short writes. A write that makes no progress counts as a
// full disk.
void WriteAll(int fd, const char* data, size_t size, off_t offset, std::string_view name) {
  while (size > 0) {
    ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(FileOp::kWrite, name, errno);
    }
    if (n == 0) Fail(FileOp::kWrite, name, ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
}

class PosixInputStream : public InputStream {
 public:
  PosixInputStream(int fd, std::string_view name) : file_(fd, name) {}
  size_t Read(char* data, size_t size) override {
    for (;;) {
      ssize_t n = read(file_.fd(), data, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail(FileOp::kRead, file_.name(), errno);
    }
  }
  void Close() override { file_.Close(); }

 private:
  OpenFile file_;
};

class PosixOutputStream : public OutputStream {
 public:
  PosixOutputStream(int fd, std::string_view name) : file_(fd, name) {}
  void Write(const char* data, size_t size) override {
    WriteAll(file_.fd(), data, size, -1, file_.name());
  }
  void Close() override { file_.Close(); }

 private:
  OpenFile file_;
};

class PosixByteFile : public ByteFile {
 public:
  PosixByteFile(int fd, std::string_view name) : file_(fd, name) {}
  size_t ReadStart(char* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = pread(file_.fd(), data + done, size - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(FileOp::kRead, file_.name(), errno);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  void WriteStart(const char* data, size_t size) override {
    WriteAll(file_.fd(), data, size, 0, file_.name());
  }
  // The data reach the disk before the file is closed.
  void Close() override {
    int fd = file_.Release();
    int sync_error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    int close_error = close(fd) != 0 ? errno : 0;
    if (sync_error != 0) Fail(FileOp::kClose, file_.name(), sync_error);
    if (close_error != 0) Fail(FileOp::kClose, file_.name(), close_error);
  }

 private:
  OpenFile file_;
};

class PosixWorkFile : public WorkFile {
 public:
  PosixWorkFile(int fd, std::string_view name) : file_(fd, name) {}
  void Append(const char* data, size_t size) override {
    WriteAll(file_.fd(), data, size, end_, file_.name());
    end_ += static_cast<off_t>(size);
  }
  size_t ReadAt(int64_t offset, char* data, size_t size) override {
    for (;;) {
      ssize_t n = pread(file_.fd(), data, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail(FileOp::kRead, file_.name(), errno);
    }
  }
  void Truncate() override {
    while (ftruncate(file_.fd(), 0) != 0) {
      if (errno != EINTR) Fail(FileOp::kWrite, file_.name(), errno);
    }
    end_ = 0;
  }
  void Close() override { file_.Close(); }

 private:
  OpenFile file_;
  off_t end_ = 0;  // the file is new and only this object writes it
};

}  // namespace

namespace {

// Resolves a DOS name against the disk. A name that ends in a separator, or a
// bare drive, resolves to its directory with an empty last component.
Resolved Resolve(const DriveDirectories& drives, std::string_view name) {
  Resolved r;
  DosName dos = SplitDosName(name);
  std::string_view path = dos.path;
  if (dos.drive == 0 || dos.drive == 'C') {
    if (!path.empty() && path.front() == '/') r.dir.push_back('/');
  } else {
    bool letter = dos.drive >= 'A' && dos.drive <= 'Z';
    std::optional<std::string> dir = letter && drives ? drives(dos.drive) : std::nullopt;
    if (!dir) {
      r.status = Resolved::kNoDrive;
      r.detail = std::string("drive ") + dos.drive + ": does not exist";
      if (letter) r.detail += std::string(" (VORD_DRIVE_") + dos.drive + " is not set)";
      return r;
    }
    struct stat st;
    if (stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      r.status = Resolved::kNoDrive;
      r.detail = std::string("drive ") + dos.drive + ": directory " + *dir + " is missing";
      return r;
    }
    r.dir = *dir;
  }
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
    if (path.empty()) parts.push_back(std::string_view());
  }
  if (parts.empty()) parts.push_back(std::string_view());
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<std::string> entry = FindEntry(r.dir, parts[i]);
    if (!entry && (parts[i] == "." || parts[i] == "..")) entry = std::string(parts[i]);
    struct stat st;
    if (!entry) {
      r.status = Resolved::kNoPath;
      r.detail = std::strerror(ENOENT);
      return r;
    }
    r.dir = Join(r.dir, *entry);
    if (stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      r.status = Resolved::kNoPath;
      r.detail = std::strerror(ENOTDIR);
      return r;
    }
  }
  if (parts.back().empty()) return r;
  std::optional<std::string> last = FindEntry(r.dir, parts.back());
  r.exists = last.has_value();
  r.last = last ? *last : std::string(parts.back());
  return r;
}

// Resolves the name of a file or throws the RunError of a missing drive or
// directory (path not found).
Resolved ResolveOrFail(const DriveDirectories& drives, std::string_view name, FileOp op) {
  Resolved r = Resolve(drives, name);
  if (r.status == Resolved::kOk && r.last.empty()) {
    r.status = Resolved::kNoPath;
    r.detail = "no file name";
  }
  if (r.status != Resolved::kOk) {
    throw RunError{dos::kPathNotFound, op, std::string(name), r.detail};
  }
  return r;
}

// True for the errno values that say a name is not there (as opposed to a
// folder that cannot be read).
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// The ordinary files (no directories, no names beginning with '.') that match
// a DOS pattern, in byte order of their names; `status` tells a missing drive
// or directory, and `error` (when not null) receives the errno value of a
// folder that could not be read (else 0).
std::vector<Match> ListPattern(const DriveDirectories& drives, std::string_view pattern,
                               Resolved::Status* status, int* error = nullptr) {
  std::vector<Match> result;
  if (error != nullptr) *error = 0;
  Resolved r = Resolve(drives, pattern);
  *status = r.status;
  if (r.status != Resolved::kOk || r.last.empty()) return result;
  // With wildcards no entry has the pattern's name, so `last` is the pattern.
  DIR* d = opendir(DirArg(r.dir));
  if (d == nullptr) {
    if (error != nullptr && !IsAbsence(errno)) *error = errno;
    return result;
  }
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      if (errno != 0 && error != nullptr) *error = errno;
      break;
    }
    if (e->d_name[0] == '.') continue;
    if (!WildcardMatch(r.last, e->d_name)) continue;
    Match m;
    m.name = e->d_name;
    m.path = Join(r.dir, m.name);
    if (stat(m.path.c_str(), &m.st) != 0) {
      if (!IsAbsence(errno) && error != nullptr) {
        *error = errno;
        break;
      }
      continue;
    }
    if (!S_ISREG(m.st.st_mode)) continue;
    result.push_back(std::move(m));
  }
  closedir(d);
  if (error != nullptr && *error != 0) result.clear();
  std::sort(result.begin(), result.end(),
            [](const Match& a, const Match& b) { return a.name < b.name; });
  return result;
}

// The host path of the folder that `prefix` names ("" the current folder, a
// drive prefix, or a folder path ending in a separator), or nothing when the
// drive or a folder on the way does not exist.
std::optional<std::string> FolderPath(const DriveDirectories& drives, std::string_view prefix) {
  Resolved r = Resolve(drives, prefix);
  if (r.status != Resolved::kOk) return std::nullopt;
  if (r.last.empty()) return std::string(DirArg(r.dir));
  if (!r.exists) return std::nullopt;
  return r.Path();
}

// Creates the file of a resolved name the safe way (see FileSystem::Create)
// and returns its descriptor, open with `access` (O_WRONLY or O_RDWR).
int CreateSafely(const Resolved& r, std::string_view name, int access) {
  std::string path = r.CreatePath();
  struct stat st;
  if (r.exists && Exists(path, &st)) {
    if (S_ISDIR(st.st_mode)) Fail(FileOp::kCreate, name, EISDIR);
    if (IsReadOnly(st)) Fail(FileOp::kCreate, name, EACCES);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) Fail(FileOp::kCreate, name, errno);
  }
  int fd;
  do {
    fd = open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(FileOp::kCreate, name, errno);
  OpenFile file(fd, name);
  if (fstat(fd, &st) != 0) Fail(FileOp::kCreate, name, errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
    throw RunError{dos::kAccessDenied, FileOp::kCreate, std::string(name),
                   "not a new file of our own"};
  }
  return file.Release();
}

}  // namespace

PosixFileSystem::PosixFileSystem(DriveDirectories drives) : drives_(std::move(drives)) {
  // A write beyond the file size limit then fails with EFBIG, a disk write
  // error, instead of ending the program with a signal.
  signal(SIGXFSZ, SIG_IGN);
}

std::unique_ptr<InputStream> PosixFileSystem::OpenRead(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kOpenRead);
  int fd = open(r.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(FileOp::kOpenRead, name, errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(FileOp::kOpenRead, name, EISDIR);
  }
  return std::make_unique<PosixInputStream>(fd, name);
}

std::unique_ptr<OutputStream> PosixFileSystem::Create(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kCreate);
  return std::make_unique<PosixOutputStream>(CreateSafely(r, name, O_WRONLY), name);
}

std::unique_ptr<WorkFile> PosixFileSystem::CreateWorkFile(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kCreate);
  return std::make_unique<PosixWorkFile>(CreateSafely(r, name, O_RDWR), name);
}

std::unique_ptr<OutputStream> PosixFileSystem::Append(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kAppend);
  int fd = open(r.Path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) Fail(FileOp::kAppend, name, errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && IsReadOnly(st)) {
    close(fd);
    Fail(FileOp::kAppend, name, EACCES);
  }
  return std::make_unique<PosixOutputStream>(fd, name);
}

std::unique_ptr<ByteFile> PosixFileSystem::OpenReadWrite(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kOpenReadWrite);
  int fd = open(r.Path().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail(FileOp::kOpenReadWrite, name, errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && IsReadOnly(st)) {
    close(fd);
    Fail(FileOp::kOpenReadWrite, name, EACCES);
  }
  return std::make_unique<PosixByteFile>(fd, name);
}

void PosixFileSystem::Delete(std::string_view name) {
  Resolved r = ResolveOrFail(drives_, name, FileOp::kDelete);
  std::string path = r.Path();
  struct stat st;
  if (!Exists(path, &st)) Fail(FileOp::kDelete, name, ENOENT);
  if (S_ISDIR(st.st_mode)) Fail(FileOp::kDelete, name, EISDIR);
  if (IsReadOnly(st)) Fail(FileOp::kDelete, name, EACCES);
  if (unlink(path.c_str()) != 0) Fail(FileOp::kDelete, name, errno);
}

void PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  Resolved source = ResolveOrFail(drives_, from, FileOp::kRename);
  Resolved target = ResolveOrFail(drives_, to, FileOp::kRename);
  if (!source.exists) Fail(FileOp::kRename, from, ENOENT);
  if (target.exists) Fail(FileOp::kRename, to, EEXIST);
  std::string old_path = source.Path();
  std::string new_path = target.CreatePath();
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) Fail(FileOp::kRename, from, errno);
  // The file system cannot rename without replacing: test, then rename.
  struct stat st;
  if (Exists(new_path, &st)) Fail(FileOp::kRename, to, EEXIST);
  if (rename(old_path.c_str(), new_path.c_str()) != 0) Fail(FileOp::kRename, from, errno);
}

std::vector<DirEntry> PosixFileSystem::FindAll(std::string_view pattern) {
  Resolved::Status status;
  int error = 0;
  std::vector<Match> matches = ListPattern(drives_, pattern, &status, &error);
  if (error != 0) Fail(FileOp::kFindFirst, pattern, error);
  std::vector<DirEntry> entries;
  entries.reserve(matches.size());
  for (const Match& m : matches) entries.push_back({m.name, static_cast<int64_t>(m.st.st_size)});
  return entries;
}

bool PosixFileSystem::FindFirst(std::string_view pattern, DirEntry* entry) {
  std::vector<DirEntry> entries = FindAll(pattern);
  if (entries.empty()) return false;
  *entry = std::move(entries.front());
  return true;
}

bool PosixFileSystem::IsSameFile(std::string_view pattern, std::string_view name) {
  Resolved r = Resolve(drives_, name);
  struct stat st;
  if (r.status != Resolved::kOk || !r.exists || stat(r.Path().c_str(), &st) != 0) return false;
  Resolved::Status status;
  for (const Match& m : ListPattern(drives_, pattern, &status)) {
    if (m.st.st_dev == st.st_dev && m.st.st_ino == st.st_ino) return true;
  }
  return false;
}

std::string PosixFileSystem::CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "C:\\";
    buffer.resize(buffer.size() * 2);
  }
  std::string result = "C:";
  result += buffer.data();
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

int64_t PosixFileSystem::DiskFree(int drive) {
  std::string dir;
  if (drive == 0 || drive == 3) {
    dir = ".";
  } else if (drive >= 1 && drive <= 26) {
    std::optional<std::string> d = drives_ ? drives_(static_cast<char>('A' + drive - 1))
                                           : std::nullopt;
    if (!d) return -1;
    dir = *d;
  } else {
    return -1;
  }
  struct statvfs info;
  if (statvfs(dir.c_str(), &info) != 0) return -1;
  uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return static_cast<int64_t>(std::min<uint64_t>(free, INT64_MAX));
}

int64_t PosixFileSystem::FolderFree(std::string_view prefix) {
  std::optional<std::string> folder = FolderPath(drives_, prefix);
  struct statvfs info;
  if (!folder || statvfs(folder->c_str(), &info) != 0) return -1;
  uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return static_cast<int64_t>(std::min<uint64_t>(free, INT64_MAX));
}

bool PosixFileSystem::LockFolder(std::string_view prefix) {
  std::optional<std::string> folder = FolderPath(drives_, prefix);
  if (!folder) {
    throw RunError{dos::kPathNotFound, FileOp::kCreate, std::string(prefix),
                   "no such drive or folder"};
  }
  int fd;
  do {
    fd = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    if (IsAbsence(error)) {
      throw RunError{dos::kPathNotFound, FileOp::kCreate, std::string(prefix),
                     std::strerror(error)};
    }
    Fail(FileOp::kCreate, prefix, error);
  }
  posix::UniqueFd held(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) Fail(FileOp::kCreate, prefix, errno);
  for (const HeldLock& lock : locks_) {
    if (lock.device == st.st_dev && lock.inode == st.st_ino) return true;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) Fail(FileOp::kCreate, prefix, errno);
  }
  locks_.push_back({st.st_dev, st.st_ino, std::move(held)});
  return true;
}

namespace {

// The message of a DOS shell for a failure with this errno value.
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

// A failed command with the errno value of its failure.
CommandResult Failed(int error, FileOp op, std::string_view name) {
  return {DosCodeFromErrno(error, op), ShellMessage(error, op, name)};
}

CommandResult StatusFailure(Resolved::Status status) {
  return {dos::kPathNotFound,
          status == Resolved::kNoDrive ? "Invalid drive" : "Path not found"};
}

CommandResult NotFound(std::string message) { return {dos::kFileNotFound, std::move(message)}; }

// Copies every byte of `in` to `out`; returns 0 or the errno value of the
// failure, and in `read_failed` whether it was the reading side.
int CopyBytes(int in, int out, bool* read_failed) {
  *read_failed = false;
  bool kernel_copy = true;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      kernel_copy = false;
      break;
    }
    return errno;
  }
  if (!kernel_copy) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      ssize_t n = read(in, buffer.data(), buffer.size());
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        *read_failed = true;
        return errno;
      }
      const char* p = buffer.data();
      while (n > 0) {
        ssize_t w = write(out, p, static_cast<size_t>(n));
        if (w < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        if (w == 0) return ENOSPC;
        p += w;
        n -= w;
      }
    }
  }
  return 0;
}

}  // namespace

CommandResult PosixFileSystem::EraseFiles(std::string_view pattern) {
  Resolved::Status status;
  int error = 0;
  std::vector<Match> matches = ListPattern(drives_, pattern, &status, &error);
  if (status != Resolved::kOk) return StatusFailure(status);
  if (error != 0) return Failed(error, FileOp::kFindFirst, pattern);
  if (matches.empty()) return NotFound("File not found");
  CommandResult result;
  for (const Match& m : matches) {
    if (IsReadOnly(m.st)) {
      result = {dos::kAccessDenied, "Access denied - " + m.name};
    } else if (unlink(m.path.c_str()) != 0) {
      result = Failed(errno, FileOp::kDelete, m.name);
    }
  }
  return result;
}

CommandResult PosixFileSystem::CopyFile(std::string_view source, std::string_view target) {
  Resolved from = Resolve(drives_, source);
  if (from.status != Resolved::kOk) return StatusFailure(from.status);
  if (!from.exists) return NotFound("File not found - " + std::string(source));
  int in = open(from.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Failed(errno, FileOp::kOpenRead, source);
  struct stat in_st;
  if (fstat(in, &in_st) != 0 || !S_ISREG(in_st.st_mode)) {
    close(in);
    return NotFound("File not found - " + std::string(source));
  }

  // The target: a file, or a directory (or a bare drive) that receives the
  // file under the source's name.
  Resolved to = Resolve(drives_, target);
  if (to.status != Resolved::kOk) {
    close(in);
    return StatusFailure(to.status);
  }
  struct stat out_st;
  if (to.exists && stat(to.Path().c_str(), &out_st) == 0 && S_ISDIR(out_st.st_mode)) {
    to.dir = to.Path();
    to.last.clear();
  }
  if (to.last.empty()) {
    std::optional<std::string> entry = FindEntry(to.dir, from.last);
    to.exists = entry.has_value();
    to.last = entry ? *entry : from.last;
  }
  std::string target_path = to.CreatePath();
  if (to.exists && stat(target_path.c_str(), &out_st) == 0) {
    std::string message;
    if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
      message = "File cannot be copied onto itself";
    } else if (S_ISDIR(out_st.st_mode) || IsReadOnly(out_st)) {
      message = "Access denied";
    }
    if (!message.empty()) {
      close(in);
      return {dos::kAccessDenied, message};
    }
  }

  // Written in full under a hidden name, then renamed over the target.
  std::string temp = Join(to.dir, ".vord-copy.XXXXXX");
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int error = errno;
    close(in);
    return Failed(error, FileOp::kCreate, target);
  }
  bool read_failed = false;
  int error = CopyBytes(in, out, &read_failed);
  close(in);
  mode_t mask = umask(0);
  umask(mask);
  if (error == 0 && fchmod(out, 0666 & ~mask) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target_path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return read_failed ? Failed(error, FileOp::kRead, source)
                       : Failed(error, FileOp::kWrite, target);
  }
  return {};
}

}  // namespace vord
