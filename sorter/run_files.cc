// The file services of one run (run_files.h).

#include "sorter/run_files.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "sorter/sorter.h"

namespace vord {

// Takes exactly five characters, a letter or '@' before the suffix, in either case: "@.$((" and
// "b.$((" pass, while "TEMP.$((" fails on its length.
bool IsSpillName(std::string_view leaf) {
  if (leaf.size() != 5 || !EqualsIgnoreCase(leaf.substr(1), ".$((")) return false;
  const char letter = leaf[0];
  return (letter >= '@' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

CommandResult RunFiles::EraseMade(std::string_view pattern) {
  CommandResult result;
  // The loop runs over a copy, because Forget and push_back change made_ on the way.
  std::vector<Made> made = made_;
  for (const Made& file : made) {
    if (!WildcardMatch(pattern, file.name)) continue;
    // The record goes before the identity test, so a name now held by another file is dropped too;
    // only a failed erase puts it back.
    Forget(file.name);
    // Another file put in its place stays.
    if (file.id && target().IdOf(file.name) != file.id) continue;
    CommandResult erased = target().EraseFiles(file.name);
    if (erased.code == dos::kFileNotFound) continue;  // gone already
    if (erased.code != 0) {
      made_.push_back(file);  // for RemoveWorkFiles to try once more
      result = std::move(erased);
    }
  }
  return result;
}

void RunFiles::RemoveWorkFiles() noexcept {
  // The records are taken out first, so a second call finds nothing to do. Each file has its own
  // try, so one failure does not keep the rest from being removed.
  std::vector<Made> made = std::move(made_);
  made_.clear();
  for (const Made& file : made) {
    try {
      // Another file put in its place stays.
      if (file.id && target().IdOf(file.name) != file.id) continue;
      target().Delete(file.name);
    } catch (...) {
      // Gone already, or it cannot be removed: nothing more can be done.
    }
  }
}

std::unique_ptr<WorkFile> RunFiles::CreateWorkFile(std::string_view name) {
  std::unique_ptr<WorkFile> file = target().CreateWorkFile(name);
  // Runs after the creation, so that an exception there leaves the old record, and a name made
  // twice keeps one record, with the new id.
  Forget(name);
  made_.push_back({std::string(name), file->Id()});
  return file;
}

void RunFiles::Rename(std::string_view from, std::string_view to) {
  // Read before the rename, while `from` still names the file.
  const std::optional<FileId> id = target().IdOf(from);
  target().Rename(from, to);
  Forget(from);
  MadeByRenameOrCopy(to, id);
}

CommandResult RunFiles::CopyFile(std::string_view source, std::string_view target,
                                 std::optional<FileId> source_id) {
  CommandResult result = FileSystemWrapper::CopyFile(source, target, source_id);
  if (result.code == 0) MadeByRenameOrCopy(target, this->target().IdOf(target));
  return result;
}

void RunFiles::Delete(std::string_view name) {
  target().Delete(name);
  Forget(name);
}

CommandResult RunFiles::EraseFiles(std::string_view pattern) {
  CommandResult result = target().EraseFiles(pattern);
  // Every file the pattern matched is gone.
  if (result.code == 0) {
    std::erase_if(made_, [&](const Made& file) { return WildcardMatch(pattern, file.name); });
  }
  return result;
}

void RunFiles::MadeByRenameOrCopy(std::string_view name, std::optional<FileId> id) {
  // Under any other name the file is not recorded, so RemoveWorkFiles leaves it in place.
  if (!EqualsIgnoreCase(name, kTempName)) return;
  Forget(name);
  made_.push_back({std::string(name), id});
}

void RunFiles::Forget(std::string_view name) {
  std::erase_if(made_, [&](const Made& made) { return EqualsIgnoreCase(made.name, name); });
}

}  // namespace vord
