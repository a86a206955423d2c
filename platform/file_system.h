#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/program.h"

namespace vord {

// Every operation below that fails throws RunError (program.h) with the DOS
// error code of the failure; none returns an error value unless it says so.
// File names are DOS names: an optional drive prefix ("D:"), '\' or '/' as
// separators, matched against the disk without regard to case. A file that is
// created gets its name in upper case unless a file of that name (in any case)
// exists already, which is then the one replaced.

// A file open for reading from its start.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `size` bytes; returns the number read, 0 at the end.
  virtual size_t Read(char* data, size_t size) = 0;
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

struct DirEntry {
  std::string name;  // the name on disk, without directory
  int64_t size = 0;  // in bytes
};

// What a shell command did: code 0 and no message when it succeeded;
// otherwise the DOS error code of the failure and the message a DOS shell
// would print ("File not found").
struct CommandResult {
  int code = 0;
  std::string message;
};

// The DOS file services.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::unique_ptr<InputStream> OpenRead(std::string_view name) = 0;
  // Creates the file empty, replacing a file of that name.
  virtual std::unique_ptr<OutputStream> Create(std::string_view name) = 0;
  // Opens an existing file for writing at its end.
  virtual std::unique_ptr<OutputStream> Append(std::string_view name) = 0;
  // Opens an existing file for reading and writing. A file without any write
  // permission bit is read-only: dos::kAccessDenied, even for root.
  virtual std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) = 0;
  virtual void Delete(std::string_view name) = 0;
  // Renames a file; fails with dos::kAccessDenied when `to` exists.
  virtual void Rename(std::string_view from, std::string_view to) = 0;

  // The first ordinary file (attribute mask 32: no directories, no hidden
  // files) that matches `pattern`, which may hold '*' and '?' in its last
  // part. Returns false when there is none; never throws.
  virtual bool FindFirst(std::string_view pattern, DirEntry* entry) = 0;
  // True when an ordinary file matching `pattern` is, on disk, the very file
  // that `name` opens (same device and inode). Never throws.
  virtual bool IsSameFile(std::string_view pattern, std::string_view name) = 0;
  // The current directory's full path in DOS form, "C:\..."; its first two
  // characters are the current drive.
  virtual std::string CurrentDirectory() = 0;
  // Free bytes on a drive by number (0 current, 1 A, 2 B, ...), as a 64-bit
  // count (input files are 64-bit too, so no cap may make a test warn
  // falsely); -1 for a drive that does not exist. Never throws.
  virtual int64_t DiskFree(int drive) = 0;

  // The shell commands "erase PATTERN" and "copy SOURCE TARGET", carried out
  // here; they never throw.
  // Erase removes every ordinary file that matches the pattern.
  virtual CommandResult EraseFiles(std::string_view pattern) = 0;
  // Copy replaces an existing target; a failed copy leaves the target as it
  // was (never half written).
  virtual CommandResult CopyFile(std::string_view source, std::string_view target) = 0;
};

}  // namespace vord
