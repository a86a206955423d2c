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

// A child process that runs `argv` (argv[0] is looked up on the PATH when it
// holds no '/') in the current directory with `input` as its stdin, from its
// start until Wait. Each "NAME=value" of `environment` is added to the test's
// own. Nothing runs through a shell, so arguments need no quoting.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, std::string_view input = "",
               const std::vector<std::string>& environment = {})
      : in_(process_detail::AnonymousFile()),
        out_(process_detail::AnonymousFile()),
        err_(process_detail::AnonymousFile()) {
    if (in_ < 0 || out_ < 0 || err_ < 0 ||
        write(in_, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in_, 0, SEEK_SET) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in_, STDIN_FILENO);
      dup2(out_, STDOUT_FILENO);
      dup2(err_, STDERR_FILENO);
      for (const std::string& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    Wait();
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  // The process id, or -1 when the process could not be started.
  pid_t pid() const { return pid_; }

  // Waits for the end of the process and gives what it left behind.
  ProcessResult Wait() {
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      result_.code = WIFEXITED(status)     ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : -1;
      result_.out = process_detail::ReadAll(out_);
      result_.err = process_detail::ReadAll(err_);
    }
    return result_;
  }

 private:
  int in_;
  int out_;
  int err_;
  pid_t pid_ = -1;
  ProcessResult result_;
};

// Runs a ChildProcess and waits for its end.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input = "",
                                const std::vector<std::string>& environment = {}) {
  return ChildProcess(argv, input, environment).Wait();
}

}  // namespace vord::testing
