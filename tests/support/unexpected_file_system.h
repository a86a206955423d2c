/*
 * Turns a missing override in a test's file system into an immediate exception, so a call nobody
 * planned for cannot pass as an empty or false result. Each override here ignores its arguments
 * and goes straight to one shared helper, which throws. The class holds no state, and no operation
 * falls back on another.
 */
#pragma once

// A file system on which every operation is unexpected: the base of the
// tests' small file systems in memory, which override only what the code
// under test may use.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vord::testing {

// A subclass that overrides only OpenRead serves reads, while Delete("a") on it still throws
// std::logic_error. Overriding IdOf does not make IsSameFile work; each needs its own override.
class UnexpectedFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputStream> OpenRead(std::string_view) override { Unexpected(); }
  std::unique_ptr<OutputStream> Create(std::string_view) override { Unexpected(); }
  std::unique_ptr<OutputStream> CreateNew(std::string_view) override { Unexpected(); }
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view) override { Unexpected(); }
  std::unique_ptr<OutputStream> Append(std::string_view) override { Unexpected(); }
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view) override { Unexpected(); }
  void Delete(std::string_view) override { Unexpected(); }
  void Rename(std::string_view, std::string_view) override { Unexpected(); }
  std::vector<DirEntry> FindAll(std::string_view) override { Unexpected(); }
  bool FindFirst(std::string_view, DirEntry*) override { Unexpected(); }
  std::optional<FileId> IdOf(std::string_view) override { Unexpected(); }
  bool IsSameFile(std::string_view, std::string_view) override { Unexpected(); }
  std::string CurrentDirectory() override { Unexpected(); }
  std::string SystemPath(std::string_view) override { Unexpected(); }
  int64_t DiskFree(int) override { Unexpected(); }
  int64_t FolderFree(std::string_view) override { Unexpected(); }
  bool IsCurrentFolder(std::string_view) override { Unexpected(); }
  std::string UntrustedLink(std::string_view) override { Unexpected(); }
  bool LockFolder(std::string_view) override { Unexpected(); }
  std::string FolderLockHolder(std::string_view) override { Unexpected(); }
  void KeepPrivate(std::string_view) override { Unexpected(); }
  bool HoldFolder(std::string_view) override { Unexpected(); }
  CommandResult EraseFiles(std::string_view) override { Unexpected(); }
  CommandResult CopyFile(std::string_view, std::string_view, std::optional<FileId>) override {
    Unexpected();
  }

 protected:
  // The noreturn attribute lets overrides with a return type end without a return statement, so
  // this must throw on every path; returning would be undefined behaviour. Being protected, it can
  // also be called by subclasses, for instance to reject a path they don't serve.
  [[noreturn]] static void Unexpected() {
    // A handler for std::runtime_error lets this through, but one for std::exception catches it.
    throw std::logic_error("the code under test used a file operation the test's files lack");
  }
};

}  // namespace vord::testing
