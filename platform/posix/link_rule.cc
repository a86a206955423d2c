#include "platform/posix/link_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "platform/posix/dos_path.h"

namespace vord::posix {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit

// Puts the parts of `path` in front of `parts`, in their order.
void PushFront(std::string_view path, std::deque<std::string>* parts) {
  std::vector<std::string> split;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    split.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  parts->insert(parts->begin(), split.begin(), split.end());
}

// The parent of an absolute path without links.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// True when the kernel would follow a link of `link`'s owner in `folder`.
bool Followed(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == 0 ||
         link.st_uid == folder.st_uid;
}

}  // namespace

std::string UntrustedLinkOnTheWay(std::string_view path) {
  // `done` is the way so far, an absolute path without links.
  std::string done = path.substr(0, 1) == "/" ? "/" : AbsolutePath("");
  std::deque<std::string> parts;
  PushFront(path, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = Parent(done);
      continue;
    }
    const std::string next = done == "/" ? "/" + part : done + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    struct stat folder;
    if (stat(done.c_str(), &folder) != 0) return {};
    if (!Followed(st, folder)) return next;
    if (++links > kMaxLinks) return {};
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t length = readlink(next.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return {};
    const std::string_view to(target.data(), static_cast<size_t>(length));
    if (to.substr(0, 1) == "/") done.assign(1, '/');
    PushFront(to, &parts);
  }
  return {};
}

}  // namespace vord::posix
