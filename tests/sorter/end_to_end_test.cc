// The built VORD-S in a temporary directory: its screens in a real 80x25
// terminal and as plain text, its messages and the files it leaves.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

using Result = ProcessResult;

// Runs VORD-S in the current directory with these blank-separated arguments
// (none holds a blank), stdin from `keys`, and `environment` ("NAME=value")
// added to the test's own.
Result RunPlain(const std::string& arguments, const std::string& keys = "",
                const std::string& environment = "") {
  std::vector<std::string> args = {VORD_S_PATH};
  for (size_t start = 0; start < arguments.size();) {
    size_t end = arguments.find(' ', start);
    if (end == std::string::npos) end = arguments.size();
    if (end > start) args.push_back(arguments.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> variables;
  if (!environment.empty()) variables.push_back(environment);
  return RunProcess(args, keys, variables);
}

std::vector<std::string> SplitLines(const std::string& text) { return Split(text, "\n"); }

const std::vector<std::string> kUsage = {
    "VORD-S version 1.11   Word list sorter for VORD.  Free to use and to copy.",
    "Sorts huge Extended-ASCII FILES of 1 Mbyte or more. Words will be sort in",
    "ascending order. Utility for building dictionaries. Released with KARVOLA.",
    "",
    "Usage :  VORD-S INPUTFILE DEPTH [Bufferdrive]",
    "",
    "Output:  SORT.1                   [] optional",
    "",
    "Inputfile is text Extended-ASCII file. Maximum line length is 254 bytes.",
    "Depth defines the sorting depth. For example with a depth value of 3, the",
    "program will sort all words in ascending order based on the 3 first letters",
    "of each word. How higher the value depth how more time it will take. Numbers",
    "and other special characters (like %) are removed. (But not ë, ô...)",
    "",
    "To process the input file, the program needs \"2.5 times the filesize\" free disk",
    "space. It has only a limit buffer capacity of 26+1 times 255 bytes, therefore",
    "a ramdisk (made with DOS device VDISK.SYS) will speed up the program a lot.",
    "",
    "In case the ram disk is to small, use the bufferdrive option, to place only the",
    "buffers on ramdisk. For example enter from the hard disk c:   VORD-S FILE 30 D:",
    "In this case a free space of about 2.2 times for the C: and 1.15 times for the",
    "D: drive compared with the original file size is neccesary. Sorting everything",
    "on a ramdisk without a \"Bufferdrive\" is the fastest option.",
    "Enter: VORD-S ? for additional information.",
};

class SorterProgramTest : public ::testing::Test {
 protected:
  SorterProgramTest() { mkdir("ramdisk", 0755); }
  std::string DriveD() const { return "VORD_DRIVE_D=" + (dir.path() / "ramdisk").string(); }
  TempDir dir;
};

TEST_F(SorterProgramTest, UsageAndHelpAsPlainText) {
  Result usage = RunPlain("");
  EXPECT_EQ(usage.code, 0);
  EXPECT_EQ(SplitLines(usage.out), kUsage);
  EXPECT_EQ(SplitLines(RunPlain("ONE.TXT").out), kUsage) << "one argument";

  Result help = RunPlain("? 3 D:");
  EXPECT_EQ(help.code, 0);
  std::vector<std::string> lines = SplitLines(help.out);
  ASSERT_EQ(lines.size(), 23u) << help.out;
  EXPECT_EQ(lines[3], "   KARVOLA filename -GO                    (Sorting via disk D:)");
  EXPECT_EQ(lines[22], "                COPY C:ONE+C:TWO C:FINAL");
}

TEST_F(SorterProgramTest, UsageScreenInATerminal) {
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(VORD_S_PATH, dir.path().string()));
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  std::vector<std::string> screen = tmux.Capture();
  for (size_t row = 0; row < kUsage.size(); ++row) {
    EXPECT_EQ(screen[row], kUsage[row]) << "row " << row + 1;
  }
}

TEST_F(SorterProgramTest, HelpScreenInATerminal) {
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " '?' 3", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  std::vector<std::string> screen = tmux.Capture();
  EXPECT_EQ(screen[0], "In case the size of ram disk is limited, sorting is still possible by");
  EXPECT_EQ(screen[7], "   1)  SORTA.1   With all words starting with the letter A till G.");
  EXPECT_EQ(screen[14], "Example:        VORD-S FILENAME -N");
  EXPECT_EQ(screen[22], "                COPY C:ONE+C:TWO C:FINAL");
  EXPECT_EQ(screen[23], "");
}

TEST_F(SorterProgramTest, MessagesThatEndTheRun) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  struct Row {
    const char* arguments;
    const char* shown;
  } rows[] = {
      {"IN.TXT 3x", "Error in depth\n"},
      {"IN.TXT abc", "Error in depth\n"},
      {"IN.TXT 2147483648", "Error in depth\n"},
      {"NOPE.TXT 3", "NOPE.TXT not found !!\n"},
      {"ramdisk 3", "ramdisk not found !!\n"},
  };
  for (const Row& row : rows) {
    Result result = RunPlain(row.arguments);
    EXPECT_EQ(result.code, 0) << row.arguments;
    EXPECT_EQ(result.out, row.shown) << row.arguments;
  }
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
}

TEST_F(SorterProgramTest, ResultOfTheSample) {
  std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  TempDir::WriteFile("prose.txt", sample);
  Result plain = RunPlain("PROSE.TXT 3");
  ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
  std::string expected = TempDir::ReadFile("SORT.1");
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> lines = SplitLines(plain.out);
  ASSERT_EQ(lines.size(), 9u) << plain.out;
  EXPECT_EQ(lines[1], "Copying/sorting PROSE.TXT to SORT.1");
  EXPECT_EQ(lines[4], "Position:      3");
  EXPECT_EQ(lines[8], "Ready, result written to SORT.1.");

  // The same run with the buffers on drive D: gives the same result.
  std::remove("SORT.1");
  Result buffered = RunPlain("prose.txt 3 d:", "", DriveD());
  ASSERT_EQ(buffered.code, 0) << buffered.out << buffered.err;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), expected);
  EXPECT_EQ(TempDir::ReadFile("ramdisk/SORT.1"), expected);
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"SORT.1", "prose.txt", "ramdisk"}));
}

TEST_F(SorterProgramTest, FreeSpaceWarningOnADriveThatDoesNotExist) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  Result no = RunPlain("IN.TXT 2 q:", "n");
  EXPECT_EQ(no.code, 0);
  EXPECT_EQ(no.out,
            "Warning free space on disk Q: is less then 1.15 times file size !!\n"
            "Continue [Y or N] N\n");

  Result other_key = RunPlain("IN.TXT 2 q:", "\x1b");
  EXPECT_EQ(other_key.code, 0);
  EXPECT_NE(other_key.out.find("Continue [Y or N] N"), std::string::npos);

  // After Y the run goes on and fails when the first spill file cannot be
  // made on the missing drive.
  Result yes = RunPlain("IN.TXT 2 q:", "y");
  EXPECT_EQ(yes.code, 3);
  EXPECT_NE(yes.out.find("Continue [Y or N] Y\n"), std::string::npos) << yes.out;
  EXPECT_NE(yes.out.find("Runtime error 003 at "), std::string::npos) << yes.out;
  EXPECT_NE(yes.err.find("@.$(("), std::string::npos) << yes.err;
}

TEST_F(SorterProgramTest, FreeSpaceQuestionInATerminal) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " IN.TXT 2 q:", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Continue [Y or N]"));
  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  std::vector<std::string> screen = tmux.Capture();
  EXPECT_EQ(screen[0], "Warning free space on disk Q: is less then 1.15 times file size !!");
  EXPECT_EQ(screen[1], "Continue [Y or N] N");
}

TEST_F(SorterProgramTest, RefusesItsOwnFilesAsInput) {
  const std::string text = "zz yy\r\n";
  TempDir::WriteFile("SORT.1", text);
  TempDir::WriteFile("TEMP.$((", text);
  TempDir::WriteFile("B.$((", text);
  TempDir::WriteFile("ramdisk/C.$((", text);
  ASSERT_EQ(link("SORT.1", "LINK.TXT"), 0);
  struct Row {
    const char* arguments;
    const char* name;
  } rows[] = {
      {"sort.1 3", "sort.1"},           {"C:SORT.1 3", "C:SORT.1"},
      {"LINK.TXT 3", "LINK.TXT"},       {"temp.$(( 2", "temp.$(("},
      {"b.$(( 1", "b.$(("},             {"D:c.$(( 2 D:", "D:c.$(("},
  };
  for (const Row& row : rows) {
    Result result = RunPlain(row.arguments, "", DriveD());
    EXPECT_EQ(result.code, 0) << row.arguments;
    EXPECT_EQ(result.out, std::string(row.name) +
                              " is one of the sorter's own files, rename it first !!\n")
        << row.arguments;
  }
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), text);
  EXPECT_EQ(TempDir::ReadFile("TEMP.$(("), text);
  EXPECT_EQ(TempDir::ReadFile("B.$(("), text);
  EXPECT_EQ(TempDir::ReadFile("ramdisk/C.$(("), text);
  EXPECT_EQ(TempDir::Names(),
            (std::vector<std::string>{"B.$((", "LINK.TXT", "SORT.1", "TEMP.$((", "ramdisk"}));

  // A spill file name on the other drive is no danger without a buffer drive.
  Result other = RunPlain("D:c.$(( 1", "", DriveD());
  EXPECT_EQ(other.code, 0) << other.out;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "yy \r\nzz \r\n");
}

TEST_F(SorterProgramTest, LeftoverTempFile) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  // Without a buffer drive the leftover matches *.$(( and is erased first.
  TempDir::WriteFile("TEMP.$((", "old\r\n");
  Result plain = RunPlain("IN.TXT 2");
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba \r\nbb \r\n");

  // With a buffer drive it stays, and the rename before pass 2 fails.
  TempDir::WriteFile("TEMP.$((", "old\r\n");
  Result buffered = RunPlain("IN.TXT 2 D:", "", DriveD());
  EXPECT_EQ(buffered.code, 5) << buffered.out;
  EXPECT_NE(buffered.out.find("Runtime error 005 at "), std::string::npos) << buffered.out;
  EXPECT_EQ(TempDir::ReadFile("TEMP.$(("), "old\r\n");
}

TEST_F(SorterProgramTest, SmallTerminalGetsThePlainOutputAndSeesTheQuestion) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  const Result piped = RunPlain("IN.TXT 2 q:", "y");
  test::Tmux tmux;
  tmux.SetSize(60, 15);
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " IN.TXT 2 q: 2> /dev/null", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Continue [Y or N]")) << tmux.Contents();
  tmux.SendText("y");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Contents();
  EXPECT_EQ(tmux.ExitCode(), piped.code);
  // The pane holds the lines that a pipe gets (-J joins the rows that the
  // terminal wrapped).
  std::vector<std::string> lines =
      SplitLines(tmux.Run({"capture-pane", "-p", "-J", "-t", "test"}).second);
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  EXPECT_EQ(lines, SplitLines(piped.out));
}

// The sample's text 25 times over, about 10 MB: a run on it with depth 38
// takes long enough for keys to be pressed while it goes on.
void WriteLongInput(const std::string& name) {
  const std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  std::string text;
  for (int i = 0; i < 25; ++i) text += sample;
  TempDir::WriteFile(name, text);
}

// The number that the row "Position:" of the pane shows, or -1.
int ShownPosition(test::Tmux& tmux) {
  for (const std::string& line : tmux.Capture()) {
    if (line.rfind("Position:", 0) == 0) return std::atoi(line.c_str() + 9);
  }
  return -1;
}

TEST_F(SorterProgramTest, ControlKeysDoNothingDuringARunAndCtrlCBreaksIt) {
  WriteLongInput("BIG.TXT");
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start("stty -g > stty.before; " + std::string(VORD_S_PATH) +
                             " BIG.TXT 38; s=$?; stty -g > stty.after; (exit $s)",
                         dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Position:")) << tmux.Contents();
  // Once, Ctrl-S froze the output, Ctrl-\ killed the program and Ctrl-Z
  // stopped it. Now the run goes on to its next pass.
  tmux.SendKeys({"C-s", "C-\\", "C-z", "C-q"});
  const int position = ShownPosition(tmux);
  ASSERT_GT(position, 0) << tmux.Contents();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ShownPosition(tmux) == position && !tmux.Ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(ShownPosition(tmux), position) << tmux.Contents();
  // The break key still ends a run that reads no key.
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Contents();
  EXPECT_EQ(tmux.ExitCode(), 255);
  EXPECT_NE(tmux.Contents().find("^C"), std::string::npos) << tmux.Contents();
  EXPECT_EQ(TempDir::ReadFile("stty.after"), TempDir::ReadFile("stty.before"));
}

}  // namespace
}  // namespace vord::testing
