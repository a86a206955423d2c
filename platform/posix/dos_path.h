#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/fd.h"

namespace vord {

// The directory that stands for a drive letter 'A'..'Z' other than C, or
// nothing when that drive does not exist.
using DriveDirectories = std::function<std::optional<std::string>(char letter)>;

namespace posix {

// A DOS name resolved against the disk: drive C: is the current directory
// ("C:\x" is the absolute path /x), any other letter the directory that the
// DriveDirectories name, and every part is matched without regard to case.
struct DosPath {
  enum Status { kOk, kNoDrive, kNoPath } status = kOk;
  std::string dir;      // host path of the folder ("" for the current one)
  std::string last;     // last part: as on disk when it exists, else as given
  bool exists = false;  // the last part exists (in some case)
  std::string detail;   // why the status is not kOk
  // The folder, held open from HoldFolder on, so that
  // the entry is opened, created, removed or renamed in this very folder
  // (openat and its kin with Leaf or CreateLeaf), whatever happens to the
  // folder's path meanwhile.
  UniqueFd folder;

  // The last part as on disk when it exists, else as given.
  const std::string& Leaf() const { return last; }
  // The last part under which the file is created: the existing entry of that
  // name in any case, else the name in capitals.
  std::string CreateLeaf() const;

  // The host path of the named entry.
  std::string Path() const;
  // The host path under which the file is created: the existing entry of
  // that name in any case, else the name in capitals.
  std::string CreatePath() const;
  // The folder as the system calls take it: "." for the current one.
  const char* Folder() const { return dir.empty() ? "." : dir.c_str(); }
};

// Resolves a DOS name. A name that ends in a separator, or a bare drive,
// resolves to its folder with an empty last part. A drive prefix that is no
// letter names a drive that does not exist.
DosPath ResolveDosPath(const DriveDirectories& drives, std::string_view name);

// Opens the folder of a resolved name (status kOk) into its `folder`;
// returns 0 or the errno value of the failure.
int HoldFolder(DosPath* path);

// The host path of the folder that `prefix` names ("" the current folder, a
// drive prefix, or a folder path ending in a separator), or nothing when the
// drive or a folder on the way does not exist.
std::optional<std::string> FolderPath(const DriveDirectories& drives, std::string_view prefix);

// The entry of folder `dir` ("" the current one) that `name` stands for
// without regard to case: the exact name when it exists, else the least (in
// byte order) of the names equal to it without regard to case.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name);

// `name` in folder `dir` ("" the current one).
std::string JoinPath(const std::string& dir, std::string_view name);

// The current folder's host path, or nothing when the system cannot tell it.
std::optional<std::string> CurrentFolder();

// A host path made absolute: a relative one is taken in the current folder
// ("" is the current folder itself). A separator at the end is left out.
std::string AbsolutePath(std::string_view path);

// The absolute host path that a DOS name stands for, as the user of the
// system would name the file: each part as on disk where an entry matches it
// (see FindEntry), else as given. A name that ends in a separator, and a bare
// drive, give their folder. Empty when the name's drive does not exist.
std::string SystemPath(const DriveDirectories& drives, std::string_view name);

// One ordinary file that matched a pattern.
struct DosMatch {
  std::string name;  // as on disk
  std::string path;  // host path
  struct stat st;
};

// The files that match a DOS pattern, in byte order of their names: with a
// wildcard, the ordinary files whose names do not begin with '.'; without
// one, the entries of that name in any case, whatever they begin with, that
// are no folders (an ordinary file, a pipe, a device). `status` tells a missing drive
// or folder (which has none); `error` receives the errno value of a folder
// that could not be read (then there are none either), else 0.
std::vector<DosMatch> ListDosPattern(const DriveDirectories& drives, std::string_view pattern,
                                     DosPath::Status* status, int* error);

// True for the errno values that say that a name is not there, as opposed to
// a folder that cannot be read.
bool IsAbsence(int error);

}  // namespace posix
}  // namespace vord
