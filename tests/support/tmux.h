#pragma once

// Runs a command in a detached tmux session of 80x25 cells (or another size,
// see SetSize), for end-to-end tests of the programs on a real terminal.
// Each Tmux object has its own tmux server (a private socket), so tests may
// run in parallel.
//
// A machine without tmux fails these tests: build.sh installs it.
//
//   vord::test::Tmux tmux;
//   ASSERT_TRUE(tmux.Start("/path/to/VORD-S", dir, {{"VORD_DRIVE_D", "/dev/shm"}}));
//   ASSERT_TRUE(tmux.WaitForText("Press a key"));
//   tmux.SendKeys({"Enter"});
//   ASSERT_TRUE(tmux.WaitForExit());
//   EXPECT_EQ(tmux.ExitCode(), 0);
//   std::vector<std::string> lines = tmux.Capture();  // 25 lines, UTF-8

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"

namespace vord::test {

class Tmux {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;
  // How long a wait for the terminal may take at most: long, for a machine
  // busy with other work; a wait ends as soon as what it waits for is there.
  static constexpr std::chrono::milliseconds kDefaultTimeout{60000};

  Tmux() {
    std::string dir_template =
        (std::filesystem::temp_directory_path() / "vord-tmux-XXXXXX").string();
    if (mkdtemp(dir_template.data()) != nullptr) dir_ = dir_template;
  }
  ~Tmux() {
    if (!dir_.empty()) {
      Run({"kill-server"});
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The size of the pane that Start opens; 80x25 unless set.
  void SetSize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }

  // Starts `command` (a bash command line) in `directory` with `environment`
  // added to the test's own. The pane stays as it is after the command ends,
  // so its last picture can still be captured. Returns false when tmux
  // failed; a missing tmux also fails the test.
  bool Start(const std::string& command, const std::string& directory = ".",
             const Environment& environment = {}) {
    if (dir_.empty()) return false;
    if (Execute({"tmux", "-V"}).first != 0) {
      ADD_FAILURE() << "tmux is not installed (./build.sh deps test installs it)";
      return false;
    }
    const std::string config = dir_ + "/tmux.conf";
    std::ofstream(config) << "set -g status off\n"
                             "set -g remain-on-exit on\n"
                             "set -g history-limit 0\n";
    std::vector<std::string> args = {"-f", config, "new-session", "-d", "-s", "test",
                                     "-x", std::to_string(columns_), "-y", std::to_string(rows_),
                                     "-c", directory, "env"};
    for (const auto& [name, value] : environment) args.push_back(name + "=" + value);
    // bash, unlike dash, outlives a Ctrl-C that its command handles itself.
    // After the command the shell records its status and then idles, so that
    // nothing (such as tmux's notice of a dead pane) changes the picture.
    args.insert(args.end(), {"bash", "-c",
                             command + "\necho $? > " + StatusFile() + ".new; mv " + StatusFile() +
                                 ".new " + StatusFile() + "; exec sleep 1000000"});
    return Run(args).first == 0;
  }

  // Types `text` literally (UTF-8 is fine).
  void SendText(std::string_view text) { Run({"send-keys", "-t", "test", "-l", std::string(text)}); }
  // Presses named keys, as tmux names them: "Enter", "Escape", "BSpace",
  // "C-c", "F1", "Up", "Home", "DC" (Delete), "NPage" ...
  void SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "test"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
  }

  // The pane as 25 lines of UTF-8 text (a smaller pane's padded with empty
  // ones), trailing blanks removed.
  std::vector<std::string> Capture() {
    std::istringstream text(Run({"capture-pane", "-p", "-t", "test"}).second);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    lines.resize(25);
    return lines;
  }
  // The pane as one text, the lines joined by '\n'.
  std::string Contents() {
    std::string all;
    for (const std::string& line : Capture()) all += line + "\n";
    return all;
  }

  // Waits until the pane shows `text` (in one line); false at the timeout.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout) {
    return PollUntil(timeout, [&] { return Contents().find(text) != std::string::npos; });
  }
  // Waits until the command has ended; false at the timeout.
  bool WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout) {
    return PollUntil(timeout, [&] { return Ended(); });
  }
  bool Ended() {
    return std::filesystem::exists(StatusFile()) ||
           Run({"display-message", "-p", "-t", "test", "#{pane_dead}"}).second == "1\n";
  }
  // The exit code of the command once it has ended (128 + N when a signal N
  // ended it).
  std::optional<int> ExitCode() {
    std::ifstream in(StatusFile());
    int code = 0;
    if (!(in >> code)) return std::nullopt;
    return code;
  }

  // Runs a tmux command on this session's server: the exit status and what it
  // wrote on stdout.
  std::pair<int, std::string> Run(const std::vector<std::string>& args) {
    // The server's socket lies in the private directory, which goes with it.
    std::vector<std::string> argv = {"tmux", "-u", "-S", dir_ + "/socket"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Execute(argv);
  }

 private:
  std::string StatusFile() const { return dir_ + "/status"; }

  template <typename Condition>
  static bool PollUntil(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Runs a program with the terminal settings of the test's tmux: its exit
  // status (-1 when it could not run) and its stdout.
  static std::pair<int, std::string> Execute(const std::vector<std::string>& argv) {
    // We may run inside tmux ourselves.
    std::vector<std::string> command = {"env", "-u", "TMUX", "LC_ALL=C.UTF-8"};
    command.insert(command.end(), argv.begin(), argv.end());
    vord::testing::ProcessResult result = vord::testing::RunProcess(command);
    return {result.code == 127 ? -1 : result.code, result.out};
  }

  std::string dir_;
  int columns_ = 80;
  int rows_ = 25;
};

}  // namespace vord::test
