/*
 * Maps DOS names, with an optional drive letter, onto host paths. A name is split into drive and
 * path, the path into parts, and each part is looked up by FindEntry in the folder reached so far,
 * so the order of the parts matters. ResolveDosPath requires the folders on the way to exist and
 * reports a status, while SystemPath accepts missing ones and yields just a path. FolderPath and
 * ListDosPattern build on the result of ResolveDosPath. An empty folder string stands for the
 * current folder throughout.
 */
#include "platform/posix/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix/fd.h"

namespace vord::posix {
namespace {

// A link counts by itself, so a dangling one exists here. Any failure of the call reads as
// absence.
bool Exists(const std::string& path, struct stat* st) {
  return fstatat(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The parts of a path after its drive prefix; a name ending in a separator
// (or an empty one) ends in an empty part.
std::vector<std::string_view> SplitParts(std::string_view path) {
  // The views point into the caller's text, which must outlive them. "/A//B/" gives "A", "B" and
  // an empty part: doubled and leading separators vanish, so callers must note a leading one
  // themselves.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) parts.push_back(std::string_view());
  }
  // Guarantees at least one part, which lets ResolveDosPath call back() unchecked.
  if (parts.empty()) parts.push_back(std::string_view());
  return parts;
}

// The folder above `dir` ("" the current one), absolute: the parent of the
// folder that `dir` leads to where it exists (as the system takes "..",
// after any link), else of its path.
std::string ParentOf(const std::string& dir) {
  // Made absolute first, since an empty `dir` means nothing to realpath.
  std::string folder = AbsolutePath(dir);
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  const size_t slash = folder.rfind('/');
  // "/usr" has its only slash at 0 and gives "/"; a plain substr would give "", which means the
  // current folder.
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// `dir` and then `part` as SystemPath names them: "." stays, ".." goes up.
std::string SystemPart(const std::string& dir, std::string_view part) {
  if (part.empty() || part == ".") return dir;
  if (part == "..") return ParentOf(dir);
  // A part without an entry keeps the spelling given, so paths to files not yet made still come
  // out.
  std::optional<std::string> entry = FindEntry(dir, part);
  return JoinPath(dir, entry ? *entry : std::string(part));
}

}  // namespace

std::string DosPath::Path() const { return JoinPath(dir, last); }

// An existing entry keeps its own spelling, so that creating it reaches that file and not a second
// one differing in case.
std::string DosPath::CreateLeaf() const { return exists ? last : UpperAscii(last); }

std::string DosPath::CreatePath() const {
  return exists ? Path() : JoinPath(dir, UpperAscii(last));
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  // Adding a slash to an empty folder would turn the current folder into the root.
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::optional<std::string> CurrentFolder() {
  std::vector<char> buffer(4096);
  // ERANGE means the buffer was too small; it doubles until the path fits.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string AbsolutePath(std::string_view path) {
  std::string absolute;
  if (path.empty() || path.front() != '/') {
    std::optional<std::string> current = CurrentFolder();
    // Without a current folder the path goes back as it came, still relative.
    if (!current) return std::string(path);
    absolute = std::move(*current);
    if (!path.empty() && absolute.back() != '/') absolute += '/';
  }
  absolute += path;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

std::string SystemPath(const DriveDirectories& drives, std::string_view name) {
  DosName dos = SplitDosName(name);
  std::string dir;
  if (dos.drive == 0 || dos.drive == 'C') {
    if (!dos.path.empty() && dos.path.front() == '/') dir = "/";
  } else {
    const bool letter = dos.drive >= 'A' && dos.drive <= 'Z';
    std::optional<std::string> drive = letter && drives ? drives(dos.drive) : std::nullopt;
    if (!drive) return {};
    // SplitParts loses the leading slash, so it is put back here.
    if (!drive->empty() && drive->front() == '/') dir.push_back('/');
    // The drive's folder is a host path: its parts are taken as they stand.
    for (std::string_view part : SplitParts(*drive)) {
      dir = part == "." || part == ".." || part.empty() ? SystemPart(dir, part) : JoinPath(dir, part);
    }
  }
  for (std::string_view part : SplitParts(dos.path)) dir = SystemPart(dir, part);
  return AbsolutePath(dir);
}

// Other errors, such as a refused permission, are real failures to ListDosPattern.
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

std::optional<std::string> FindEntry(const std::string& dir, std::string_view name) {
  struct stat st;
  // The exact spelling wins without a scan of the folder.
  if (Exists(JoinPath(dir, name), &st)) return std::string(name);
  if (name == "." || name == "..") return std::nullopt;
  DirStream d = OpenDirStream(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = readdir(d.get())) {
    std::string_view entry = e->d_name;
    // The smallest name in byte order wins, whatever order readdir gives: for "FOO", "Foo" is
    // taken before "fOO".
    if (EqualsIgnoreCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  return best;
}

DosPath ResolveDosPath(const DriveDirectories& drives, std::string_view name) {
  DosPath r;
  DosName dos = SplitDosName(name);
  if (dos.drive == 0 || dos.drive == 'C') {
    if (!dos.path.empty() && dos.path.front() == '/') r.dir.push_back('/');
  } else {
    bool letter = dos.drive >= 'A' && dos.drive <= 'Z';
    std::optional<std::string> dir = letter && drives ? drives(dos.drive) : std::nullopt;
    if (!dir) {
      r.status = DosPath::kNoDrive;
      r.detail = std::string("drive ") + dos.drive + ": does not exist";
      if (letter) r.detail += std::string(" (VORD_DRIVE_") + dos.drive + " is not set)";
      return r;
    }
    struct stat st;
    if (stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      r.status = DosPath::kNoDrive;
      r.detail = std::string("drive ") + dos.drive + ": directory " + *dir + " is missing";
      return r;
    }
    r.dir = *dir;
  }
  std::vector<std::string_view> parts = SplitParts(dos.path);
  // Stops before the last part, which may be missing or a pattern.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<std::string> entry = FindEntry(r.dir, parts[i]);
    if (!entry && (parts[i] == "." || parts[i] == "..")) entry = std::string(parts[i]);
    if (!entry) {
      r.status = DosPath::kNoPath;
      r.detail = std::strerror(ENOENT);
      return r;
    }
    r.dir = JoinPath(r.dir, *entry);
    struct stat st;
    // Unlike Exists, stat follows links: a link to a folder passes, a dangling one ends here.
    if (stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      r.status = DosPath::kNoPath;
      r.detail = std::strerror(ENOTDIR);
      return r;
    }
  }
  // An empty last part means that the name denotes the folder itself.
  if (!parts.back().empty()) {
    std::optional<std::string> last = FindEntry(r.dir, parts.back());
    r.exists = last.has_value();
    r.last = last ? *last : std::string(parts.back());
  }
  return r;
}

int HoldFolder(DosPath* path) {
  // O_PATH needs no read permission on the folder, and the descriptor stays with it even if its
  // path is renamed.
  return OpenAt(AT_FDCWD, path->Folder(), O_PATH | O_DIRECTORY, 0, &path->folder);
}

std::optional<std::string> FolderPath(const DriveDirectories& drives, std::string_view prefix) {
  DosPath r = ResolveDosPath(drives, prefix);
  if (r.status != DosPath::kOk) return std::nullopt;
  // A prefix ending in a separator had all its parts checked as folders; otherwise the last part
  // must exist.
  if (r.last.empty()) return std::string(r.Folder());
  if (!r.exists) return std::nullopt;
  return r.Path();
}

std::vector<DosMatch> ListDosPattern(const DriveDirectories& drives, std::string_view pattern,
                                     DosPath::Status* status, int* error) {
  std::vector<DosMatch> result;
  *error = 0;
  DosPath r = ResolveDosPath(drives, pattern);
  *status = r.status;
  if (r.status != DosPath::kOk || r.last.empty()) return result;
  // With wildcards no entry has the pattern's name, so `last` is the pattern.
  const bool wildcards = HasWildcards(r.last);
  DirStream d = OpenDirStream(r.Folder());
  if (!d) {
    // A folder that vanished since it was resolved gives an empty list, not an error.
    if (!IsAbsence(errno)) *error = errno;
    return result;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* e = readdir(d.get());
    if (e == nullptr) {
      *error = errno;
      break;
    }
    // A hidden name matches a pattern that names it, not a wildcard.
    if (e->d_name[0] == '.' && (wildcards || !EqualsIgnoreCase(r.last, e->d_name))) continue;
    if (!WildcardMatch(r.last, e->d_name)) continue;
    DosMatch m;
    m.name = e->d_name;
    m.path = JoinPath(r.dir, m.name);
    if (stat(m.path.c_str(), &m.st) != 0) {
      if (IsAbsence(errno)) continue;  // gone meanwhile, or a dangling link
      *error = errno;
      break;
    }
    // A name without wildcards finds any file but a folder (a pipe, a
    // device); a wildcard only ordinary files.
    if (S_ISREG(m.st.st_mode) || (!wildcards && !S_ISDIR(m.st.st_mode))) {
      result.push_back(std::move(m));
    }
  }
  d.reset();
  // The list is whole or empty: a failure midway discards the matches found so far.
  if (*error != 0) result.clear();
  // readdir has no fixed order, so sorting makes the result repeatable.
  std::sort(result.begin(), result.end(),
            [](const DosMatch& a, const DosMatch& b) { return a.name < b.name; });
  return result;
}

}  // namespace vord::posix
