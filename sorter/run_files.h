// The file services of one run: what it creates is its own, and only that
// is removed when it ends.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system_wrapper.h"

namespace vord {

// True for the name of one of the 27 spill files: a letter '@'..'Z' (in any
// case) and ".$((", without drive or folder. Other names that end in ".$(("
// are no work files of the sorter's.
bool IsSpillName(std::string_view leaf);

// The file services of one sort run, which keep the names of the work files
// that the run has made and not removed yet: the spill files it created, by
// name and by the file on disk, and TEMP.$(( once the run has put it in
// place, by name and by the file it renamed or copied there. A run that ends early removes those (RemoveWorkFiles) and
// nothing else: a file the run did not make itself, though it may bear a
// work file's name, is never touched.
class RunFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // Removes the work files that the run has made and not removed, as far as
  // they can be; the names are forgotten either way. Never throws.
  void RemoveWorkFiles() noexcept;

  // The erase at the end of a run: removes the files the run made whose
  // names match `pattern`, each only while it is the very file the run made;
  // any other file stays, whatever its name. Returns what the erase command
  // returns: code 0, or the last failure with its message.
  CommandResult EraseMade(std::string_view pattern);

  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override;
  void Rename(std::string_view from, std::string_view to) override;
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override;
  void Delete(std::string_view name) override;
  CommandResult EraseFiles(std::string_view pattern) override;

 private:
  // Notes `name` when it is TEMP.$((, the file `id` (where known).
  void MadeByRenameOrCopy(std::string_view name, std::optional<FileId> id);
  void Forget(std::string_view name);

  struct Made {
    std::string name;  // as the run gave it
    std::optional<FileId> id;  // the file created under it, where known
  };
  std::vector<Made> made_;
};

}  // namespace vord
