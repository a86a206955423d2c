// The process console end to end, through the small demo program: as plain
// text when stdout is not a terminal, and on a real terminal (tmux, 80x25).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vord {
namespace {

using testing::ProcessResult;
using testing::TempDir;

std::string ReadFile(const std::string& path) { return TempDir::ReadFile(path); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the demo with these blank-separated arguments and stdin from `input`.
ProcessResult RunDemo(const std::string& args, const std::string& input = "") {
  std::vector<std::string> argv = {CONSOLE_DEMO_PATH};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  return testing::RunProcess(argv, input);
}

TEST(PlainDisplay, FullScreenGivesItsRowsWithoutTrailingBlanks) {
  const ProcessResult run = RunDemo("rows 24");
  EXPECT_EQ(run.code, 0);
  std::vector<std::string> expected;
  for (int i = 1; i <= 24; ++i) expected.push_back("Row " + std::to_string(i));
  EXPECT_EQ(Lines(run.out), expected);
}

TEST(PlainDisplay, ScrolledRowsAreWrittenOnceInOrder) {
  const ProcessResult run = RunDemo("rows 60");
  std::vector<std::string> expected;
  for (int i = 1; i <= 60; ++i) expected.push_back("Row " + std::to_string(i));
  EXPECT_EQ(Lines(run.out), expected);
}

TEST(PlainDisplay, ClearWritesRowsUpToTheLastNonBlankOne) {
  EXPECT_EQ(RunDemo("clear").out, "a\n\nb\n\n  c\n");
}

TEST(PlainDisplay, NothingShownWritesNothing) {
  const ProcessResult run = RunDemo("silent");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
}

TEST(PipedKeys, DecodedLikeTerminalKeysAndEndOfInputBreaks) {
  // Esc clears "ab", DEL removes 'y'; then Up, é and a lone Esc at the end.
  const ProcessResult run = RunDemo("readline", "ab\x1bxy\x7fz\r\n\x1b[A\xc3\xa9\x1b");
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"xz", "[xz]", "0 72 130 27 ^C"}));
}

// ---- On a terminal. ----------------------------------------------------------

// The terminal modes that `stty -a` printed: "icanon", "-echo" and so on.
std::set<std::string> Modes(const std::string& stty) {
  std::set<std::string> modes;
  std::istringstream in(stty);
  for (std::string word; in >> word;) modes.insert(word);
  return modes;
}

// The model's rows as the demo wrote them.
std::vector<std::string> DumpedRows(const std::string& path) {
  std::vector<std::string> rows = Lines(ReadFile(path));
  rows.resize(25);
  return rows;
}

class TerminalTest : public ::testing::Test {
 protected:
  // The demo in interactive mode; its status and the terminal modes after it
  // go to files in `dir_`.
  std::string InteractiveCommand() const {
    return std::string(CONSOLE_DEMO_PATH) + " interactive " + dir_.File("dump") +
           "; s=$?; stty -a > " + dir_.File("stty") + "; (exit $s)";
  }
  void ExpectTerminalRestored() {
    const std::set<std::string> modes = Modes(ReadFile(dir_.File("stty")));
    EXPECT_TRUE(modes.count("icanon") == 1 && modes.count("echo") == 1 && modes.count("icrnl") == 1)
        << ReadFile(dir_.File("stty"));
  }

  TempDir dir_;
  test::Tmux tmux_;
};

TEST_F(TerminalTest, ShowsTheScreenModelAndBreaksOnCtrlC) {
  ASSERT_TRUE(tmux_.Start(InteractiveCommand()));
  ASSERT_TRUE(tmux_.WaitForText("Name:")) << tmux_.Contents();
  tmux_.SendText("héllo");
  tmux_.SendKeys({"BSpace", "o", "Enter", "F1"});
  ASSERT_TRUE(tmux_.WaitForText("Press Ctrl-C")) << tmux_.Contents();

  const std::vector<std::string> model = DumpedRows(dir_.File("dump"));
  EXPECT_EQ(tmux_.Capture(), model);
  EXPECT_EQ(model[3], "Line  10           ║ café ñ Σ ½ ║");
  EXPECT_EQ(model[9], "Name: héllo");
  EXPECT_EQ(model[11], "Key: 0 59");
  EXPECT_EQ(model[12], std::string(80, '='));

  tmux_.SendKeys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Contents();
  EXPECT_EQ(tmux_.ExitCode(), 255);
  const std::vector<std::string> final_model = DumpedRows(dir_.File("dump"));
  EXPECT_EQ(final_model[15], "Press Ctrl-C^C");
  EXPECT_EQ(tmux_.Capture(), final_model);
  ExpectTerminalRestored();
}

TEST_F(TerminalTest, KeysArriveAsThePcGaveThem) {
  // stty -g before and after: the program gives the terminal back as it was.
  ASSERT_TRUE(tmux_.Start("stty -g > " + dir_.File("before") + "; " + CONSOLE_DEMO_PATH +
                          " keys; s=$?; stty -g > " + dir_.File("after") + "; (exit $s)"));
  ASSERT_TRUE(tmux_.WaitForText("Name:")) << tmux_.Contents();
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Keys:")) << tmux_.Contents();
  // Alt+X; Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-Z and Ctrl-V, which the terminal no
  // longer takes for itself; Ctrl-J and Enter; Ctrl-@; Alt+1, Alt+=; a lone
  // Esc, and a letter after the Esc wait.
  tmux_.SendKeys({"M-x", "C-\\", "C-s", "C-q", "C-z", "C-v", "C-j", "Enter", "C-@", "M-1", "M-=",
                  "Escape"});
  ASSERT_TRUE(tmux_.WaitForText("0 45 28 19 17 26 22 10 13 0 3 0 120 0 131 27")) << tmux_.Contents();
  tmux_.SendText("a");
  ASSERT_TRUE(tmux_.WaitForText(" 27 97")) << tmux_.Contents();
  tmux_.SendKeys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Contents();
  EXPECT_EQ(tmux_.ExitCode(), 255);
  EXPECT_EQ(tmux_.Capture()[2], "Keys: 0 45 28 19 17 26 22 10 13 0 3 0 120 0 131 27 97 ^C");
  EXPECT_EQ(ReadFile(dir_.File("after")), ReadFile(dir_.File("before")));
}

TEST_F(TerminalTest, SmallTerminalGetsPlainLinesAndSeesWhatIsAsked) {
  tmux_.SetSize(60, 15);
  ASSERT_TRUE(tmux_.Start("echo before; " + std::string(CONSOLE_DEMO_PATH) + " keys"));
  // The prompt shows before the key is read; what is typed shows at once,
  // Backspace included.
  ASSERT_TRUE(tmux_.WaitForText("Name:")) << tmux_.Contents();
  tmux_.SendText("héllx");
  ASSERT_TRUE(tmux_.WaitForText("héllx")) << tmux_.Contents();
  tmux_.SendKeys({"BSpace", "o"});
  ASSERT_TRUE(tmux_.WaitForText("héllo")) << tmux_.Contents();
  tmux_.SendKeys({"Enter", "Up"});
  ASSERT_TRUE(tmux_.WaitForText("Keys: 0 72")) << tmux_.Contents();
  tmux_.SendKeys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Contents();
  EXPECT_EQ(tmux_.ExitCode(), 255);
  // The same lines as through a pipe; no screen was drawn over "before".
  const std::vector<std::string> lines = tmux_.Capture();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"before", "Name: héllo", "[héllo]", "Keys: 0 72 ^C", ""}));
}

TEST_F(TerminalTest, SigtermRestoresTheTerminal) {
  ASSERT_TRUE(tmux_.Start(InteractiveCommand()));
  ASSERT_TRUE(tmux_.WaitForText("Name:")) << tmux_.Contents();
  // The demo is the only child of the pane's shell.
  const std::string shell = tmux_.Run({"display-message", "-p", "-t", "test", "#{pane_pid}"}).second;
  const int shell_pid = std::stoi(shell);
  const std::string children =
      ReadFile("/proc/" + std::to_string(shell_pid) + "/task/" + std::to_string(shell_pid) + "/children");
  ASSERT_FALSE(children.empty());
  ASSERT_EQ(kill(std::stoi(children), SIGTERM), 0);
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Contents();
  EXPECT_EQ(tmux_.ExitCode(), 128 + SIGTERM);
  ExpectTerminalRestored();
}

TEST_F(TerminalTest, NothingShownLeavesTheTerminalAlone) {
  ASSERT_TRUE(tmux_.Start("echo before; " + std::string(CONSOLE_DEMO_PATH) + " silent"));
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Contents();
  EXPECT_EQ(tmux_.ExitCode(), 0);
  const std::vector<std::string> lines = tmux_.Capture();
  EXPECT_EQ(lines[0], "before");
  EXPECT_EQ(lines[1], "");
}

}  // namespace
}  // namespace vord
