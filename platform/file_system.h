#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace vord {

// Every operation below that fails throws RunError (dos_error.h) with the DOS
// error code of the failure; none returns an error value unless it says so.
// File names are DOS names: an optional drive prefix ("D:"), '\' or '/' as
// separators, matched against the disk without regard to case. A file that is
// created gets its name in upper case unless a file of that name (in any case)
// exists already, which is then the one replaced. A drive prefix is any
// character but a separator followed by a colon; only letters can name a
// drive that exists ("1:X" names a drive that does not).

// A file on disk as the system tells files apart: its device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// A file open for reading from its start.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `size` bytes; returns the number read, 0 at the end.
  virtual size_t Read(char* data, size_t size) = 0;
  // Closes the file; a failure of the close is reported.
  virtual void Close() = 0;
};

// A file open for writing at its end.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all `size` bytes (a full disk is dos::kDiskWriteError).
  virtual void Write(const char* data, size_t size) = 0;
  // Closes the file; a failure of the close is reported.
  virtual void Close() = 0;
  // The file on disk that the stream writes. The stream holds on to that file
  // until it is destroyed, also after Close, so that meanwhile no other file
  // can be given its device and inode.
  virtual FileId Id() const = 0;
};

// An existing file open for reading and writing at its start.
class ByteFile {
 public:
  virtual ~ByteFile() = default;
  // Reads up to `size` bytes from the start of the file; returns the number
  // read (less at the end of the file).
  virtual size_t ReadStart(char* data, size_t size) = 0;
  // Writes `size` bytes over the start of the file; the file is not shortened.
  virtual void WriteStart(const char* data, size_t size) = 0;
  // Flushes the data to disk and closes the file.
  virtual void Close() = 0;
};

// A work file of the program's own, open for reading and writing for as long
// as the program holds it, so that nobody can swap it between uses.
class WorkFile {
 public:
  virtual ~WorkFile() = default;
  // Writes all `size` bytes at the end of the file (a full disk is
  // dos::kDiskWriteError).
  virtual void Append(const char* data, size_t size) = 0;
  // Reads up to `size` bytes from `offset`; returns the number read, 0 at the
  // end of the file.
  virtual size_t ReadAt(int64_t offset, char* data, size_t size) = 0;
  // Cuts the file to its first `size` bytes (at most its length); later
  // appends start there.
  virtual void Truncate(int64_t size) = 0;
  // Gives back the disk space of `length` bytes at `offset`, which will not
  // be read again; the bytes after them keep their offsets. Returns false
  // when the file system cannot give it back: the bytes then simply stay.
  virtual bool Discard(int64_t offset, int64_t length) = 0;
  // Closes the file; a failure of the close is reported.
  virtual void Close() = 0;
  // The file on disk that this object reads and writes.
  virtual FileId Id() const = 0;
};

// One ordinary file that a search found.
struct DirEntry {
  std::string name;  // the name on disk, without directory
  int64_t size = 0;  // in bytes
};

// What a shell command did: code 0 and no message when it succeeded;
// otherwise the DOS error code of the failure and the message a DOS shell
// would print ("File not found"), and for stderr the file that failed as the
// system names it (`path`, empty when there is none) and what went wrong
// there (`detail`, the system's own message where it has one).
struct CommandResult {
  int code = 0;
  std::string message;
  std::string path = {};
  std::string detail = {};
};

// The DOS file services.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading (a missing one is
  // dos::kFileNotFound, a directory dos::kAccessDenied).
  virtual std::unique_ptr<InputStream> OpenRead(std::string_view name) = 0;
  // Creates the file empty, the safe way: an existing entry of that name (in
  // any case; a symbolic link or a hard link included) is removed, and the
  // file is then created exclusively without following links, and must turn
  // out a regular file with one link, owned by the running user. A link is
  // thus replaced, never written through. An existing read-only file or a
  // directory of that name, an entry that appears between the removal and the
  // creation, and a failed check are dos::kAccessDenied. So is an entry of
  // another user under the name of a private file (KeepPrivate, and every
  // work file): whoever runs, root too, such a file is never removed.
  virtual std::unique_ptr<OutputStream> Create(std::string_view name) = 0;
  // Creates a file that does not exist yet, as Create does, but removes
  // nothing: when an entry of that name exists (in any case; a link or a
  // folder included) it returns null and creates nothing.
  virtual std::unique_ptr<OutputStream> CreateNew(std::string_view name) = 0;
  // Creates a work file as Create does, open for reading and writing.
  virtual std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) = 0;
  // Opens an existing file for writing at its end.
  virtual std::unique_ptr<OutputStream> Append(std::string_view name) = 0;
  // Opens an existing file for reading and writing. A file without any write
  // permission bit is read-only: dos::kAccessDenied, even for root.
  virtual std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) = 0;
  // Removes a file (a link: the link itself). A missing file is
  // dos::kFileNotFound; a read-only file or a directory dos::kAccessDenied.
  virtual void Delete(std::string_view name) = 0;
  // Renames a file; fails with dos::kAccessDenied when `to` exists.
  virtual void Rename(std::string_view from, std::string_view to) = 0;

  // Every ordinary file (attribute mask 32: no directories, no hidden files)
  // that matches `pattern`, which may hold '*' and '?' in its last part, in
  // byte order of the names. A pattern without wildcards names its file
  // whatever that is but a folder (a pipe, a device), and a hidden one
  // (whose name begins with '.') too. A missing drive or folder has none. A folder
  // that cannot be read for another reason (an I/O error, no permission)
  // throws RunError with FileOp::kFindFirst.
  virtual std::vector<DirEntry> FindAll(std::string_view pattern) = 0;
  // The first of FindAll: returns false when there is none, and throws as
  // FindAll does.
  virtual bool FindFirst(std::string_view pattern, DirEntry* entry) = 0;
  // The file on disk that `name` names itself (a link: the link), or
  // nothing when there is none. Never throws.
  virtual std::optional<FileId> IdOf(std::string_view name) = 0;
  // True when an ordinary file matching `pattern` is, on disk, the very file
  // that `name` opens (same device and inode). Never throws.
  virtual bool IsSameFile(std::string_view pattern, std::string_view name) = 0;
  // The current directory's full path in DOS form, "C:\..."; its first two
  // characters are the current drive.
  virtual std::string CurrentDirectory() = 0;
  // The file or folder that `name` names (a prefix as for FolderFree names
  // its folder) as the system names it, for messages: an absolute path whose
  // parts are as on disk where they exist and as given where not. Empty when
  // the drive does not exist. Never throws.
  virtual std::string SystemPath(std::string_view name) = 0;
  // Free bytes on a drive by number (0 current, 1 A, 2 B, ...), as a 64-bit
  // count (input files are 64-bit too, so no cap may make a test warn
  // falsely); -1 for a drive that does not exist. Never throws.
  virtual int64_t DiskFree(int drive) = 0;
  // Free bytes of the file system that holds the folder named by `prefix`:
  // "" (the current folder), a drive prefix ("D:") or a folder path ending in
  // a separator ("/dev/shm/"). -1 when there is no such folder. Never throws.
  virtual int64_t FolderFree(std::string_view prefix) = 0;
  // True when the folder that `prefix` names (as for FolderFree) is the
  // current folder itself (same device and inode), under whatever name.
  // Never throws.
  virtual bool IsCurrentFolder(std::string_view prefix) = 0;
  // The first symbolic link on the way to the folder that `prefix` names (as
  // for FolderFree) that the kernel's rule for protected symlinks would not
  // follow, whether the rule is on or not: a link in a sticky folder that
  // every user may write, owned neither by the running user, nor by root, nor
  // by the owner of that folder. Another user could point such a link
  // anywhere. Its path as the system names it, or empty when there is none.
  // Never throws.
  virtual std::string UntrustedLink(std::string_view prefix) = 0;
  // Takes an exclusive lock on the folder named by `prefix` (as for
  // FolderFree), held until this object is destroyed or the process ends,
  // that keeps out every other holder of the running user; another user
  // cannot hold it. No lock file is left behind but by a process killed.
  // Returns true when the folder is locked by this object, also when it was
  // already (under this or another name of the same folder), and false when
  // another holder has it. A missing drive or folder
  // throws RunError path not found (dos::kPathNotFound) as a creation in it
  // would (FileOp::kCreate).
  virtual bool LockFolder(std::string_view prefix) = 0;
  // What holds the lock that LockFolder last found taken on the folder that
  // `prefix` names, as far as the system tells: a program and its process id
  // ("VORD-S (pid 1234)"), a file of another user in the way. Empty when
  // nothing can be told. Never throws.
  virtual std::string FolderLockHolder(std::string_view prefix) = 0;
  // Makes the files that the program creates from now on under a name that
  // matches `pattern` (a DOS pattern, '*' and '?' standing for any
  // characters) readable and writable by the running user alone (mode 0600),
  // whatever the umask, from the moment they exist: those of Create and
  // CreateNew, the target of CopyFile, and a file renamed to such a name.
  // Work files (CreateWorkFile) are always so; any other file the program
  // creates gets the modes the umask leaves.
  virtual void KeepPrivate(std::string_view pattern) = 0;
  // Holds the folder that `prefix` names (a drive prefix, or a folder path
  // ending in a separator) for the rest of the program: it is looked up now
  // and opened, and every later name that begins with `prefix` is taken in
  // the folder opened, whatever becomes of its path meanwhile (the folder
  // renamed, another put in its place, an entry beside it that differs only
  // in case). Messages keep naming it by the path it had. Returns false, and
  // holds nothing, when the way to it passes a link that UntrustedLink names,
  // or when its path no longer leads to the folder opened by the time that
  // is checked. A missing drive or folder throws RunError path not found
  // (dos::kPathNotFound, FileOp::kCreate).
  virtual bool HoldFolder(std::string_view prefix) = 0;

  // The shell commands "erase PATTERN" and "copy SOURCE TARGET", carried out
  // here; they never throw.
  // Erase removes every ordinary file of the running user's that matches the
  // pattern; a read-only file and a file of another user stay (root's erase
  // too), with the shell's "Access denied - NAME".
  virtual CommandResult EraseFiles(std::string_view pattern) = 0;
  // Copy delivers every byte of the source and replaces an existing target
  // (a link of that name is replaced, never written through); a failed copy
  // leaves the target as it was (never half written) and no file of its own
  // behind; what a killed copy may leave is removed by the next copy into
  // that folder. With `source_id`, the source must be that very file: it is
  // opened without following a link, and any other file under its name (a
  // link included) is dos::kAccessDenied, and nothing is written.
  virtual CommandResult CopyFile(std::string_view source, std::string_view target,
                                 std::optional<FileId> source_id) = 0;
};

}  // namespace vord
