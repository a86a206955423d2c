// Runs a command and prints the bytes it read and wrote through system calls
// (rchar and wchar of /proc/PID/io), taken when it has ended and before it
// is reaped: "rchar wchar", then exits with the command's exit code.
//
//   spill_io PROGRAM [ARGUMENTS...]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: spill_io PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  siginfo_t info{};
  // WNOWAIT: the child stays a zombie, its counts still readable.
  if (child < 0 || waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) return 2;
  std::ifstream io("/proc/" + std::to_string(child) + "/io");
  long long rchar = -1, wchar = -1;
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "rchar:") rchar = value;
    if (key == "wchar:") wchar = value;
  }
  std::fprintf(stderr, "%lld %lld\n", rchar, wchar);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
