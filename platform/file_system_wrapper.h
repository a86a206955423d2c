/*
 * Passes each call straight to a second file system with the same arguments and hands the result
 * back unchanged, keeping no state but the reference to it. Each method is forwarded on its own,
 * so an override in a derived class changes calls made through the wrapper, not work the target
 * does internally.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vord {

// A file system that forwards every operation to another one. Wrappers that
// change a few operations (fault injection, recording) derive from it and
// override only those.
class FileSystemWrapper : public FileSystem {
 public:
  // Stores only a reference: the caller keeps ownership, and `target` must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  // The stream comes directly from the target, so its later reads don't pass through the wrapper;
  // a derived class that must see them has to return a stream of its own.
  std::unique_ptr<InputStream> OpenRead(std::string_view name) override {
    return target_.OpenRead(name);
  }
  std::unique_ptr<OutputStream> Create(std::string_view name) override {
    return target_.Create(name);
  }
  std::unique_ptr<OutputStream> CreateNew(std::string_view name) override {
    return target_.CreateNew(name);
  }
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    return target_.CreateWorkFile(name);
  }
  std::unique_ptr<OutputStream> Append(std::string_view name) override {
    return target_.Append(name);
  }
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override {
    return target_.OpenReadWrite(name);
  }
  void Delete(std::string_view name) override { target_.Delete(name); }
  void Rename(std::string_view from, std::string_view to) override { target_.Rename(from, to); }
  std::vector<DirEntry> FindAll(std::string_view pattern) override {
    return target_.FindAll(pattern);
  }
  // Does not go through FindAll, so a wrapper that alters search results must override both.
  bool FindFirst(std::string_view pattern, DirEntry* entry) override {
    return target_.FindFirst(pattern, entry);
  }
  std::optional<FileId> IdOf(std::string_view name) override { return target_.IdOf(name); }
  bool IsSameFile(std::string_view pattern, std::string_view name) override {
    return target_.IsSameFile(pattern, name);
  }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  std::string SystemPath(std::string_view name) override { return target_.SystemPath(name); }
  int64_t DiskFree(int drive) override { return target_.DiskFree(drive); }
  int64_t FolderFree(std::string_view prefix) override { return target_.FolderFree(prefix); }
  bool IsCurrentFolder(std::string_view prefix) override {
    return target_.IsCurrentFolder(prefix);
  }
  std::string UntrustedLink(std::string_view prefix) override {
    return target_.UntrustedLink(prefix);
  }
  bool LockFolder(std::string_view prefix) override { return target_.LockFolder(prefix); }
  std::string FolderLockHolder(std::string_view prefix) override {
    return target_.FolderLockHolder(prefix);
  }
  void KeepPrivate(std::string_view pattern) override { target_.KeepPrivate(pattern); }
  bool HoldFolder(std::string_view prefix) override { return target_.HoldFolder(prefix); }
  CommandResult EraseFiles(std::string_view pattern) override {
    return target_.EraseFiles(pattern);
  }
  // The parameter `target` hides the accessor target() here, hence the call through `target_`. An
  // override of OpenRead or Create is not consulted for the copy.
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override {
    return target_.CopyFile(source, target, source_id);
  }

 protected:
  // Lets an override reach the wrapped operation; calling its own method on `this` instead would
  // recurse.
  FileSystem& target() { return target_; }

 private:
  // Being a reference, it can't be pointed elsewhere after construction, and the class has no copy
  // assignment.
  FileSystem& target_;
};

}  // namespace vord
