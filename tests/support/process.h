#pragma once

// Runs a program as a child process, for the tests that start the built
// programs or a tool without a terminal.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vord::testing {

// What a finished child process left behind.
struct ProcessResult {
  // The exit status, 128 + N when signal N ended the process, or -1 when it
  // could not be started.
  int code = -1;
  std::string out;  // everything it wrote on stdout
  std::string err;  // and on stderr
};

namespace process_detail {

inline std::string ReadAll(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// An unnamed temporary file: its descriptor, or -1.
inline int AnonymousFile() {
  FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd = dup(fileno(file));
  std::fclose(file);
  return fd;
}

}  // namespace process_detail

// Runs `argv` (argv[0] is looked up on the PATH when it holds no '/') in the
// current directory with `input` as its stdin and waits for its end. Each
// "NAME=value" of `environment` is added to the test's own environment.
// Nothing runs through a shell, so arguments need no quoting.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input = "",
                                const std::vector<std::string>& environment = {}) {
  ProcessResult result;
  const int in = process_detail::AnonymousFile();
  const int out = process_detail::AnonymousFile();
  const int err = process_detail::AnonymousFile();
  if (in >= 0 && out >= 0 && err >= 0 &&
      write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()) &&
      lseek(in, 0, SEEK_SET) == 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      for (const std::string& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    if (pid > 0) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.code = WIFEXITED(status)     ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : -1;
      result.out = process_detail::ReadAll(out);
      result.err = process_detail::ReadAll(err);
    }
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  return result;
}

}  // namespace vord::testing
