// disk_peak: runs a command and reports how far the used space of some file
// systems rose above where it stood when the command started.
//
//   disk_peak FOLDER[:FOLDER...] -- COMMAND [ARGUMENT...]
//
// It samples the used space of each folder's file system (statvfs) as often
// as it can while the command runs, and writes one line per folder to
// stderr: "disk_peak FOLDER BYTES". Its exit code is the command's. A peak
// shorter than one sample can be missed; a small file system (a tmpfs
// mount) makes every sample cheap.

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t UsedBytes(const std::string& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_blocks - info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: disk_peak FOLDER[:FOLDER...] -- COMMAND [ARGUMENT...]\n");
    return 2;
  }
  std::vector<std::string> folders;
  for (std::string list = argv[1]; !list.empty();) {
    const size_t colon = list.find(':');
    folders.push_back(list.substr(0, colon));
    list = colon == std::string::npos ? "" : list.substr(colon + 1);
  }
  std::vector<int64_t> base, peak;
  for (const std::string& folder : folders) {
    base.push_back(UsedBytes(folder));
    if (base.back() < 0) {
      std::fprintf(stderr, "disk_peak: %s: %s\n", folder.c_str(), std::strerror(errno));
      return 2;
    }
    peak.push_back(base.back());
  }

  const pid_t child = fork();
  if (child < 0) {
    std::perror("disk_peak: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[3], argv + 3);
    std::perror("disk_peak: exec");
    _exit(127);
  }
  int status = 0;
  for (;;) {
    for (size_t i = 0; i < folders.size(); ++i) {
      const int64_t used = UsedBytes(folders[i]);
      if (used > peak[i]) peak[i] = used;
    }
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      std::perror("disk_peak: waitpid");
      return 2;
    }
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    std::fprintf(stderr, "disk_peak %s %lld\n", folders[i].c_str(),
                 static_cast<long long>(peak[i] - base[i]));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
