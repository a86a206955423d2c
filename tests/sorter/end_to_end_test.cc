// The built VORD-S in a temporary directory: its screens in a real 80x25
// terminal and as plain text, its messages and the files it leaves.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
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

// Only `-h`, `--help` and `--version` alone ask for plain text on stdout;
// every other command line runs as it always has.
TEST_F(SorterProgramTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  const std::string help_start = "Usage: VORD-S INPUTFILE DEPTH [BUFFER]\n";
  struct Row {
    const char* tag;
    const char* arguments;
    int code;
    std::string out_start;
  } rows[] = {
      {"help", "--help", 0, help_start},
      {"short help", "-h", 0, help_start},
      {"version", "--version", 0, "VORD-S (vord) " VORD_VERSION "\n"},
      {"another word is an input file", "--helpx", 0, kUsage[0]},
      {"with a depth it is an input file", "--help 3", 1, "--help not found !!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    Result run = RunPlain(row.arguments);
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.out.substr(0, row.out_start.size()), row.out_start) << run.out;
    if (row.out_start == help_start) {
      EXPECT_NE(run.out.find("VORD-S(1)"), std::string::npos);
      EXPECT_EQ(run.out.back(), '\n');
    }
    if (row.code == 0) {
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists("SORT.1"));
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
  const std::string here = dir.path().string();
  struct Row {
    std::vector<std::string> arguments;
    const char* shown;
    std::string complaint;  // a file as the system names it, an argument as given
  } rows[] = {
      {{"IN.TXT", "3x"}, "Error in depth\n", "VORD-S: 3x: error in depth\n"},
      {{"IN.TXT", "abc"}, "Error in depth\n", "VORD-S: abc: error in depth\n"},
      {{"IN.TXT", "2147483648"}, "Error in depth\n", "VORD-S: 2147483648: error in depth\n"},
      {{"NOPE.TXT", "3"}, "NOPE.TXT not found !!\n", "VORD-S: " + here + "/NOPE.TXT: not found\n"},
      {{"ramdisk", "3"}, "ramdisk not found !!\n", "VORD-S: " + here + "/ramdisk: is a folder\n"},
      {{here + "/ramdisk", "3"}, "", "VORD-S: " + here + "/ramdisk: is a folder\n"},
      {{"ramdisk/", "3"}, "ramdisk/ not found !!\n", "VORD-S: " + here + "/ramdisk: is a folder\n"},
      {{"", "3"}, " not found !!\n", "VORD-S: empty file name\n"},
  };
  for (const Row& row : rows) {
    const std::string tag = "'" + row.arguments[0] + "' " + row.arguments[1];
    std::vector<std::string> args = {VORD_S_PATH};
    args.insert(args.end(), row.arguments.begin(), row.arguments.end());
    Result result = RunProcess(args, "", {});
    EXPECT_EQ(result.code, 1) << tag;
    // The screen keeps the DOS text; an absolute name stands on it as given.
    const std::string shown = *row.shown ? row.shown : row.arguments[0] + " not found !!\n";
    EXPECT_EQ(result.out, shown) << tag;
    EXPECT_EQ(result.err, row.complaint) << tag;
  }
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
}

// A split run writes its words to SORTA.1 and a file for each split letter,
// and leaves SORT.1 empty, as on DOS, with the screen of any other run;
// stderr names the files that hold the words, and says so when a '-' in the
// depth gave no letter to split at.
TEST_F(SorterProgramTest, SplitRunNamesItsFiles) {
  const std::string here = dir.path().string();
  struct Row {
    const char* depth;
    std::vector<std::string> files;  // that hold words, in order
    std::string err;
  } rows[] = {
      {"-GO", {"SORTA.1", "SORTG.1", "SORTO.1"},
       "VORD-S: split at -GO: the words are in " + here + "/SORTA.1, " + here + "/SORTG.1 and " + here +
           "/SORTO.1; " + here + "/SORT.1 is left empty\n"},
      {"-m", {"SORTA.1", "SORTM.1"},
       "VORD-S: split at -m: the words are in " + here + "/SORTA.1 and " + here + "/SORTM.1; " + here +
           "/SORT.1 is left empty\n"},
      {"-1", {"SORTA.1"},
       "VORD-S: -1: no letter B to Z to split at, so every word is in SORTA.1 (a depth is a number,"
       " without '-')\n"
       "VORD-S: split at -1: the words are in " + here + "/SORTA.1; " + here + "/SORT.1 is left empty\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    TempDir::WriteFile("IN.TXT", "zoo hat ape nose gate\r\n");
    Result result = RunPlain(std::string("IN.TXT ") + row.depth);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(SplitLines(result.out).back(), "Ready, result written to SORT.1.");
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(TempDir::ReadFile("SORT.1"), "");
    std::vector<std::string> names = {"IN.TXT", "SORT.1", "ramdisk"};
    names.insert(names.end(), row.files.begin(), row.files.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(TempDir::Names(), names);
    for (const std::string& name : row.files) std::remove(name.c_str());
    std::remove("SORT.1");
  }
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
  EXPECT_EQ(no.code, 1);
  EXPECT_EQ(no.out,
            "Warning free space on disk Q: is less then 1.15 times file size !!\n"
            "Continue [Y or N] N\n");
  EXPECT_EQ(no.err, "VORD-S: " + dir.File("IN.TXT") +
                        ": less free space on drive Q: than 1.15 times its size\n");

  Result other_key = RunPlain("IN.TXT 2 q:", "\x1b");
  EXPECT_EQ(other_key.code, 1);
  EXPECT_NE(other_key.out.find("Continue [Y or N] N"), std::string::npos);

  // After Y the run goes on and fails when the first spill file cannot be
  // made on the missing drive.
  Result yes = RunPlain("IN.TXT 2 q:", "y");
  EXPECT_EQ(yes.code, 3);
  EXPECT_NE(yes.out.find("Continue [Y or N] Y\n"), std::string::npos) << yes.out;
  EXPECT_NE(yes.out.find("Runtime error 003 at "), std::string::npos) << yes.out;
  EXPECT_EQ(yes.err,
            "VORD-S: cannot create work files: drive Q: does not exist"
            " (VORD_DRIVE_Q is not set)\n");
}

TEST_F(SorterProgramTest, FreeSpaceQuestionInATerminal) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " IN.TXT 2 q:", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Continue [Y or N]"));
  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);
  std::vector<std::string> screen = tmux.Capture();
  EXPECT_EQ(screen[0], "Warning free space on disk Q: is less then 1.15 times file size !!");
  EXPECT_EQ(screen[1], "Continue [Y or N] N");
}

TEST_F(SorterProgramTest, RefusesItsOwnFilesAsInput) {
  const std::string text = "zz yy\r\n";
  TempDir::WriteFile("SORT.1", text);
  TempDir::WriteFile("TEMP.$((", text);
  TempDir::WriteFile("B.$((", text);
  TempDir::WriteFile("SORTA.1", text);
  TempDir::WriteFile("SORTG.1", text);
  TempDir::WriteFile("ramdisk/C.$((", text);
  TempDir::WriteFile("ramdisk/SORT.1", text);
  ASSERT_EQ(link("SORT.1", "LINK.TXT"), 0);
  ASSERT_EQ(link("ramdisk/SORT.1", "LINK2.TXT"), 0);
  const std::vector<std::string> names = TempDir::Names();
  struct Row {
    const char* arguments;
    const char* name;
    const char* path;  // as the system names the file
  } rows[] = {
      {"sort.1 3", "sort.1", "SORT.1"},
      {"C:SORT.1 3", "C:SORT.1", "SORT.1"},
      {"LINK.TXT 3", "LINK.TXT", "LINK.TXT"},
      {"temp.$(( 2", "temp.$((", "TEMP.$(("},
      {"b.$(( 1", "b.$((", "B.$(("},
      {"D:c.$(( 2 D:", "D:c.$((", "ramdisk/C.$(("},
      {"D:SORT.1 3 D:", "D:SORT.1", "ramdisk/SORT.1"},  // the result of passes 2 and later
      {"LINK2.TXT 3 d:", "LINK2.TXT", "LINK2.TXT"},     // the same file by another name
      {"SORTA.1 -GO", "SORTA.1", "SORTA.1"},            // split files of this run
      {"sortg.1 -go", "sortg.1", "SORTG.1"},
  };
  for (const Row& row : rows) {
    Result result = RunPlain(row.arguments, "", DriveD());
    EXPECT_EQ(result.code, 1) << row.arguments;
    EXPECT_EQ(result.out, std::string(row.name) +
                              " is one of the sorter's own files, rename it first !!\n")
        << row.arguments;
    EXPECT_EQ(result.err, "VORD-S: " + dir.File(row.path) + ": one of the sorter's own files\n")
        << row.arguments;
  }
  for (const char* name : {"SORT.1", "TEMP.$((", "B.$((", "SORTA.1", "SORTG.1", "ramdisk/C.$((",
                           "ramdisk/SORT.1"}) {
    EXPECT_EQ(TempDir::ReadFile(name), text) << name;
  }
  EXPECT_EQ(TempDir::Names(), names);

  // A file that is no own file of this run is sorted.
  struct Allowed {
    const char* arguments;
    const char* result;
  } allowed[] = {
      {"D:c.$(( 1", "SORT.1"},    // a spill file name on a drive that is not the buffer drive
      {"SORTG.1 -OY", "SORTY.1"},  // a split file of another split
  };
  for (const Allowed& row : allowed) {
    Result result = RunPlain(row.arguments, "", DriveD());
    EXPECT_EQ(result.code, 0) << row.arguments << result.out;
    EXPECT_EQ(TempDir::ReadFile(row.result), "yy \r\nzz \r\n") << row.arguments;
  }
}

TEST_F(SorterProgramTest, LeftoverTempFileIsRemoved) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  for (const char* arguments : {"IN.TXT 2", "IN.TXT 2 D:", "IN.TXT 3 D:"}) {
    TempDir::WriteFile("TEMP.$((", "old\r\n");
    Result result = RunPlain(arguments, "", DriveD());
    EXPECT_EQ(result.code, 0) << arguments << result.out;
    EXPECT_EQ(Lines(TempDir::ReadFile("SORT.1")).front(), "ab") << arguments;
    EXPECT_FALSE(TempDir::Exists("TEMP.$((")) << arguments;
  }
}

TEST_F(SorterProgramTest, AnInputThatCannotBeOpenedTouchesNothing) {
  // The search matches the pattern; the name as typed cannot be opened.
  TempDir::WriteFile("notes.txt", "ba bb ab\r\n");
  TempDir::WriteFile("SORT.1", "earlier result\r\n");
  for (const char* arguments : {"*.txt 3", "*.txt 3 D:"}) {
    Result result = RunPlain(arguments, "", DriveD());
    EXPECT_EQ(result.code, 2) << arguments;
    EXPECT_EQ(result.out, "Runtime error 002 at 0000:0A10.\n") << arguments;
    EXPECT_EQ(TempDir::ReadFile("SORT.1"), "earlier result\r\n") << arguments;
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"SORT.1", "notes.txt", "ramdisk"}));
    EXPECT_TRUE(TempDir::Names("ramdisk").empty());
  }
}

TEST_F(SorterProgramTest, NotesOnTheInputAfterTheFinalScreen) {
  std::string sixty_words;
  for (int i = 0; i < 60; ++i) sixty_words += "word" + std::string(1, static_cast<char>('a' + i % 26)) + " ";
  // Each note names the input as the system does.
  const std::string in = "VORD-S: " + dir.File("IN.TXT");
  struct Row {
    const char* what;
    std::string text;
    std::string notes;
  } rows[] = {
      {"UTF-8", "M\xC3\xA4" "dchen gr\xC3\xB6\xC3\x9F" "er Stra\xC3\x9F" "e\r\n",
       in + ": looks like UTF-8, not code page 437; convert it with"
             " iconv -f UTF-8 -t CP437//TRANSLIT\n"},
      {"German", "M\x84" "dchen gr\x94\xE1" "er Stra\xE1" "e \x8E" "rger \x99l \x9A" "ber\r\n", ""},
      {"Latin-1", "caf\xE9 Z\xFCrich stra\xDF" "e\r\n",
       in + ": looks like Latin-1 (ISO-8859-1), not code page 437; convert it with"
             " iconv -f LATIN1 -t CP437//TRANSLIT\n"},
      {"Windows-1252", "don\x92t \x93quote\x94 na\xEFve caf\xE9\r\n",
       in + ": looks like Windows-1252 (Latin-1 with curly quotes and dashes), not code page"
             " 437; convert it with iconv -f WINDOWS-1252 -t CP437//TRANSLIT\n"},
      {"UTF-8 with an invalid byte", "J\xC3\xA9r\xC3\xB4me M\xC3\xBCller caf\xC3\xA9 \xFF\r\n",
       in + ": looks like UTF-8 with some bytes that are not, not code page 437; convert it"
             " with iconv -c -f UTF-8 -t CP437//TRANSLIT, which drops those bytes\n"},
      {"UTF-16", std::string("w\0o\0r\0d\0 \0l\0i\0s\0t\0\r\0\n\0", 22),
       in + ": does not look like text: 11 of its first 22 bytes are NUL bytes or control codes\n"},
      {"a Ctrl-Z before the end", "ab cd\r\n\x1A" "ef gh\r\n",
       in + ": the text ends at a Ctrl-Z (byte 0x1A) after its first 7 bytes, as on DOS;"
             " the 7 bytes after it were not read (tr -d '\\032' removes such bytes)\n"},
      {"a Ctrl-Z and one byte", "ab cd\x1A\n",
       in + ": the text ends at a Ctrl-Z (byte 0x1A) after its first 5 bytes, as on DOS;"
             " the byte after it was not read (tr -d '\\032' removes such bytes)\n"},
      {"a Ctrl-Z at the end, as DOS ended texts", "ab cd\r\n\x1A", ""},
      {"a Ctrl-Z first", "\x1A" "ab cd\r\n",
       in + ": the text ends at a Ctrl-Z (byte 0x1A) at its start, as on DOS;"
             " the 7 bytes after it were not read (tr -d '\\032' removes such bytes)\n"},
      {"Spanish", "Espa\xA4" "a, \xA8qu\x82 tal? canci\xA2n ma\xA4" "ana \xA5" "and\xA3\r\n", ""},
      {"French", "\x82t\x82 gar\x87on fen\x88tre No\x89l \x85 c\x93t\x82 o\x96 \x90t\x82\r\n", ""},
      {"Dutch", "ge\x89rfd \x98s ru\x89ne \x82\x82n caf\x82\r\n", ""},
      {"the sample", TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT"),
       in + ": 1 word longer than 38 characters was cut to its first 38\n"},
      {"one long line", sixty_words + "\r\n",
       in + ": 1 line longer than 255 characters was cut;"
             " fold -s -w 250 breaks them at blanks\n"},
      {"three long lines", sixty_words + "\r\nab\r\n" + sixty_words + "\n" + sixty_words,
       in + ": 3 lines longer than 255 characters were cut;"
             " fold -s -w 250 breaks them at blanks\n"},
      {"a word of 49 letters", "die Donaudampfschifffahrtsgesellschaftskapitaenswitwe\r\n",
       in + ": 1 word longer than 38 characters was cut to its first 38\n"},
      {"words of 38, 39 and 40 letters, and one cut with its line",
       std::string(38, 'a') + " " + std::string(39, 'b') + " " + std::string(40, 'c') + "\r\n" +
           std::string(250, ' ') + std::string(60, 'd') + "\r\n",
       in + ": 1 line longer than 255 characters was cut;"
               " fold -s -w 250 breaks them at blanks\n" +
           in + ": 2 words longer than 38 characters were cut to their first 38\n"},
  };
  for (const Row& row : rows) {
    TempDir::WriteFile("IN.TXT", row.text);
    Result result = RunPlain("IN.TXT 2");
    EXPECT_EQ(result.code, 0) << row.what;
    EXPECT_EQ(result.err, row.notes) << row.what;
  }
  // From a pipe, whose size tells nothing, the note says that more came.
  Result piped = RunProcess({"/bin/sh", "-c", "printf 'ab cd\\032ef\\r\\n' | \"$0\" /dev/stdin 2", VORD_S_PATH});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "VORD-S: /dev/stdin: the text ends at a Ctrl-Z (byte 0x1A) after its first 5"
                       " bytes, as on DOS; the rest of the input was not read (tr -d '\\032'"
                       " removes such bytes)\n");
  // Both notes, after a run in the terminal: below the final screen.
  TempDir::WriteFile("IN.TXT", "gr\xC3\xB6\xC3\x9F" "er " + sixty_words + "\r\n");
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " IN.TXT 1", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 0);
  std::vector<std::string> screen = tmux.Capture();
  EXPECT_EQ(screen[8], "Ready, result written to SORT.1.");
  EXPECT_EQ(screen[9], "");
  EXPECT_EQ(screen[10].rfind(in + ": looks like UTF-8", 0), 0u) << screen[10];
  EXPECT_EQ(screen[12].rfind(in + ": 1 line longer", 0), 0u) << screen[12];
}

TEST_F(SorterProgramTest, AFolderAsTheBufferDrive) {
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  mkdir("buf", 0755);
  const std::string absolute = (dir.path() / "buf").string();
  for (const std::string& folder : {absolute, absolute + "/", std::string("buf/")}) {
    std::remove("SORT.1");
    Result result = RunPlain("IN.TXT 3 " + folder);
    EXPECT_EQ(result.code, 0) << folder << "\n" << result.out << result.err;
    EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba\r\nbb\r\nca \r\n") << folder;
    EXPECT_EQ(TempDir::Names("buf"), std::vector<std::string>{"SORT.1"}) << folder;
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "SORT.1", "buf", "ramdisk"}));
  }
}

// A buffer folder that is the current folder, under any of its names, is no
// buffer drive: the run is the run without one.
TEST_F(SorterProgramTest, ABufferFolderThatIsThisFolderIsNoBufferDrive) {
  const std::string here = dir.path().string();
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  ASSERT_EQ(symlink(here.c_str(), "here"), 0);
  const Result alone = RunPlain("IN.TXT 3");
  ASSERT_EQ(alone.code, 0) << alone.out << alone.err;
  const std::string result = TempDir::ReadFile("SORT.1");
  const std::vector<std::string> names = TempDir::Names();
  struct Row {
    std::string argument;
    std::string environment;
  } rows[] = {
      {"./", ""}, {here, ""}, {here + "/", ""}, {"here/", ""}, {"D:", "VORD_DRIVE_D=" + here},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    std::remove("SORT.1");
    Result result_run = RunPlain("IN.TXT 3 " + row.argument, "", row.environment);
    EXPECT_EQ(result_run.code, 0);
    EXPECT_EQ(result_run.out, alone.out);
    EXPECT_EQ(result_run.err, alone.err);
    EXPECT_EQ(TempDir::ReadFile("SORT.1"), result);
    EXPECT_EQ(TempDir::Names(), names);
  }
}

TEST_F(SorterProgramTest, BufferArgumentsThatNameNoFolderTouchNothing) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  TempDir::WriteFile("SORT.1", "earlier\r\n");
  TempDir::WriteFile("X.$((", "left\r\n");
  const std::string missing = (dir.path() / "missing").string();
  struct Row {
    std::string argument;
    std::string shown;
    std::string complaint;
  } rows[] = {
      {missing, "Buffer folder " + missing + " not found !!\n",
       "VORD-S: " + missing + ": buffer folder not found\n"},
      {"missing/", "Buffer folder missing/ not found !!\n",
       "VORD-S: " + missing + ": buffer folder not found\n"},
      {"IN.TXT/", "Buffer folder IN.TXT/ not found !!\n",
       "VORD-S: " + dir.File("IN.TXT") + ": buffer folder not found\n"},
      {"\\t", "\\t is no drive and no folder !!\n", "VORD-S: \\t: not a drive or a folder\n"},
      {"..", ".. is no drive and no folder !!\n", "VORD-S: ..: not a drive or a folder\n"},
      {"..\\x", "..\\x is no drive and no folder !!\n", "VORD-S: ..\\x: not a drive or a folder\n"},
  };
  const std::vector<std::string> names = TempDir::Names();
  for (const Row& row : rows) {
    Result result = RunPlain("IN.TXT 3 " + row.argument);
    EXPECT_EQ(result.code, 1) << row.argument;
    EXPECT_EQ(result.out, row.shown) << row.argument;
    EXPECT_EQ(result.err, row.complaint) << row.argument;
    EXPECT_EQ(TempDir::Names(), names) << row.argument;
  }
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "earlier\r\n");
  EXPECT_EQ(TempDir::ReadFile("X.$(("), "left\r\n");
}

TEST_F(SorterProgramTest, ADriveThatIsNoLetterDoesNotExist) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  for (const std::string drive : {"1:", "[:", "@:"}) {
    Result result = RunPlain("IN.TXT 2 " + drive, "y");
    EXPECT_EQ(result.code, 3) << drive;
    EXPECT_EQ(result.out.rfind("Warning free space on disk " + drive +
                                   " is less then 1.15 times file size !!\n"
                                   "Continue [Y or N] Y\n",
                               0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("Runtime error 003 at "), std::string::npos) << result.out;
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"})) << drive;
  }
}

// The current folder as the program names it: "C:" and the path with '\'.
std::string DosPath(const std::filesystem::path& path) {
  std::string text = "C:" + std::filesystem::canonical(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

TEST_F(SorterProgramTest, ASecondRunInTheSameFolderTouchesNothing) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  // The first run waits at its question and holds the current folder.
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start(std::string(VORD_S_PATH) + " IN.TXT 2 q:", dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Continue [Y or N]")) << tmux.Contents();
  TempDir::WriteFile("SORT.1", "earlier\r\n");
  TempDir::WriteFile("X.$((", "left\r\n");
  const std::vector<std::string> names = TempDir::Names();

  Result second = RunPlain("IN.TXT 2");
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.out, DosPath(dir.path()) + " is in use by another run of VORD-S !!\n");
  // Named by its program and process id.
  const std::string in_use = "VORD-S: " + dir.path().string() + ": in use by VORD-S (pid ";
  EXPECT_EQ(second.err.substr(0, in_use.size()), in_use) << second.err;
  EXPECT_EQ(second.err.substr(second.err.size() - 2), ")\n") << second.err;
  EXPECT_EQ(TempDir::Names(), names);
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "earlier\r\n");
  EXPECT_EQ(TempDir::ReadFile("X.$(("), "left\r\n");

  // Once the first run has ended, the folder is free again.
  tmux.SendText("n");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitCode(), 1);
  Result third = RunPlain("IN.TXT 2");
  EXPECT_EQ(third.code, 0) << third.out;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba \r\nbb \r\n");
}

TEST_F(SorterProgramTest, ABufferFolderInUseTouchesNothing) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  TempDir::WriteFile("ramdisk/Q.$((", "left\r\n");
  const std::string folder = (dir.path() / "ramdisk").string();
  {
    // Another holder of the folder, under its own name.
    PosixFileSystem other;
    ASSERT_TRUE(other.LockFolder(folder + "/"));
    for (const std::string& drive : {std::string("D:"), folder}) {
      Result result = RunPlain("IN.TXT 3 " + drive, "", DriveD());
      EXPECT_EQ(result.code, 1) << drive;
      EXPECT_EQ(result.out, drive + " is in use by another run of VORD-S !!\n") << drive;
      EXPECT_EQ(result.err, "VORD-S: " + folder + ": in use by sorter_tests (pid " +
                                std::to_string(getpid()) + ")\n");
      EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"})) << drive;
      EXPECT_EQ(TempDir::ReadFile("ramdisk/Q.$(("), "left\r\n");
    }
  }
  Result free = RunPlain("IN.TXT 3 D:", "", DriveD());
  EXPECT_EQ(free.code, 0) << free.out;
  EXPECT_FALSE(TempDir::Exists("ramdisk/Q.$(("));
}

TEST_F(SorterProgramTest, PlantedLinksAreNeverWrittenThrough) {
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  const std::string expected = "ab\r\nba\r\nbb\r\nca \r\n";
  mkdir("victims", 0755);
  const std::vector<std::string> victims = {"V1", "V2", "V3", "V4", "V5"};
  for (const std::string& name : victims) TempDir::WriteFile("victims/" + name, name + " stays\r\n");
  const std::string at = (dir.path() / "victims").string() + "/";
  ASSERT_EQ(symlink((at + "V1").c_str(), "ramdisk/SORT.1"), 0);
  ASSERT_EQ(link("victims/V2", "ramdisk/A.$(("), 0);
  ASSERT_EQ(symlink((at + "V3").c_str(), "ramdisk/B.$(("), 0);
  ASSERT_EQ(symlink((at + "V4").c_str(), "SORT.1"), 0);
  ASSERT_EQ(symlink((at + "V5").c_str(), "TEMP.$(("), 0);

  Result result = RunPlain("IN.TXT 3 D:", "", DriveD());
  for (const std::string& name : victims) {
    EXPECT_EQ(TempDir::ReadFile("victims/" + name), name + " stays\r\n") << name;
  }
  if (result.code == 0) {
    struct stat st;
    for (const char* name : {"SORT.1", "ramdisk/SORT.1"}) {
      ASSERT_EQ(lstat(name, &st), 0) << name;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(TempDir::ReadFile(name), expected) << name;
    }
  } else {
    EXPECT_NE(result.out.find("Runtime error 005 at "), std::string::npos) << result.out;
  }

  // A link named SORT.1 in the current folder is replaced by pass 1.
  std::remove("SORT.1");
  ASSERT_EQ(symlink((at + "V4").c_str(), "SORT.1"), 0);
  Result plain = RunPlain("IN.TXT 1");
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_EQ(TempDir::ReadFile("victims/V4"), "V4 stays\r\n");
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab \r\nba bb \r\nca \r\n");
}

// A buffer folder reached through a symbolic link that another user made in
// a sticky folder every user may write (/tmp, say) could be pointed anywhere
// by that user: such a way is refused before any file is touched, as the
// kernel's rule for protected symlinks would refuse it.
TEST_F(SorterProgramTest, ABufferFolderBehindALinkOfAnotherUserIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string here = dir.path().string();
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  mkdir("victim", 0700);
  mkdir("shared", 0777);
  chmod("shared", 01777);  // sticky, and every user may write it
  mkdir("open", 0777);
  chmod("open", 0777);  // every user may write it, but it is not sticky
  mkdir("theirs", 0777);
  chmod("theirs", 01777);
  ASSERT_EQ(chown("theirs", nobody->pw_uid, nobody->pw_gid), 0);
  // Links to the victim folder: of another user, of root, and a chain.
  auto link = [&](const std::string& name, const std::string& to, bool of_nobody) {
    ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0) << name;
    if (of_nobody) {
      ASSERT_EQ(lchown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
    }
  };
  link("shared/evil", here + "/victim", true);
  link("shared/mine", here + "/victim", false);
  link("shared/chain", here + "/shared/evil", false);
  link("open/evil", here + "/victim", true);
  link("theirs/evil", here + "/victim", true);  // the folder's owner may

  struct Row {
    std::string argument;
    std::string environment;
    bool refused;
  } rows[] = {
      {here + "/shared/evil", "", true},
      {"shared/evil/", "", true},
      {"D:", "VORD_DRIVE_D=" + here + "/shared/evil", true},
      {here + "/shared/chain", "", true},
      {here + "/shared/mine", "", false},
      {here + "/open/evil", "", false},
      {here + "/theirs/evil", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument + " " + row.environment);
    TempDir::WriteFile("victim/Q.$((", "precious\r\n");
    std::remove("SORT.1");
    Result result = RunPlain("IN.TXT 3 " + row.argument, "", row.environment);
    if (row.refused) {
      EXPECT_EQ(result.code, 1);
      std::string shown = result.out;  // its one row, which a long folder name wraps
      std::erase(shown, '\n');
      EXPECT_EQ(shown,
                "Buffer folder " + row.argument + " is reached through a link of another user !!");
      const std::string folder = row.argument.front() == '/' ? row.argument : here + "/shared/evil";
      EXPECT_EQ(result.err, "VORD-S: " + folder + ": buffer folder refused: " + here +
                                "/shared/evil is a symbolic link of another user in a sticky folder"
                                " that every user may write (the kernel's rule for protected"
                                " symlinks)\n");
      EXPECT_EQ(TempDir::ReadFile("victim/Q.$(("), "precious\r\n");
      EXPECT_FALSE(TempDir::Exists("SORT.1"));
    } else {
      EXPECT_EQ(result.code, 0) << result.out << result.err;
      EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba\r\nbb\r\nca \r\n");
    }
  }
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

// About 54 MB in 24 groups too big for memory, one per initial letter. In
// each, at every letter after the first, a few of the words leave the bucket
// that the others go on to, so that a run with depth 38 replays each group
// through some 36 letters in the spill files: the run takes long enough for
// keys to be pressed while it goes on, and the word count moves on from
// group to group.
void WriteLongInput(const std::string& name) {
  std::string text;
  int words = 0;
  for (char initial = 'a'; initial <= 'x'; ++initial) {
    for (int i = 0; i < 100000; ++i) {
      std::string word = initial + std::string(static_cast<size_t>(1 + i % 36), 'a') + 'b';
      word += static_cast<char>('a' + i / 36 % 26);
      text += word.substr(0, 38);
      text += ++words % 6 == 0 ? "\r\n" : " ";
    }
  }
  TempDir::WriteFile(name, text);
}

// The rows "Position:" and "Words:" of the pane, which change as a run goes
// on.
std::string ShownProgress(test::Tmux& tmux) {
  std::string rows;
  for (const std::string& line : tmux.Capture()) {
    if (line.rfind("Position:", 0) == 0 || line.rfind("Words:", 0) == 0) rows += line + "\n";
  }
  return rows;
}

TEST_F(SorterProgramTest, ControlKeysDoNothingDuringARunAndCtrlCBreaksIt) {
  WriteLongInput("BIG.TXT");
  test::Tmux tmux;
  ASSERT_TRUE(tmux.Start("stty -g > stty.before; " + std::string(VORD_S_PATH) +
                             " BIG.TXT 38; s=$?; stty -g > stty.after; (exit $s)",
                         dir.path().string()));
  ASSERT_TRUE(tmux.WaitForText("Position:")) << tmux.Contents();
  // Once, Ctrl-S froze the output, Ctrl-\ killed the program and Ctrl-Z
  // stopped it. Now the run goes on.
  tmux.SendKeys({"C-s", "C-\\", "C-z", "C-q"});
  const std::string progress = ShownProgress(tmux);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ShownProgress(tmux) == progress && !tmux.Ended() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(tmux.Ended()) << tmux.Contents();
  ASSERT_NE(ShownProgress(tmux), progress) << tmux.Contents();
  // The break key still ends a run that reads no key.
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Contents();
  EXPECT_EQ(tmux.ExitCode(), 255);
  EXPECT_NE(tmux.Contents().find("^C"), std::string::npos) << tmux.Contents();
  EXPECT_EQ(TempDir::ReadFile("stty.after"), TempDir::ReadFile("stty.before"));
  // The break took the run's work files with it; SORT.1 stays as written.
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"BIG.TXT", "SORT.1", "ramdisk",
                                                        "stty.after", "stty.before"}));
}

// A run ended by a signal while it works removes the files that only it used,
// TEMP.$(( and the spill files; SORT.1 stays as far as it was written. SIGINT
// is the break key (exit code 255); SIGTERM and SIGHUP end the process by
// themselves once the files are gone.
TEST_F(SorterProgramTest, ASignalEndsARunWithoutItsWorkFiles) {
  WriteLongInput("BIG.TXT");
  struct Row {
    int signal;
    const char* buffer;
    int code;
    std::vector<std::string> here;     // what the current folder holds afterwards
    std::vector<std::string> ramdisk;  // and the buffer drive
  } rows[] = {
      {SIGINT, "", 255, {"BIG.TXT", "SORT.1", "ramdisk"}, {}},
      {SIGTERM, "", 128 + SIGTERM, {"BIG.TXT", "SORT.1", "ramdisk"}, {}},
      {SIGHUP, "", 128 + SIGHUP, {"BIG.TXT", "SORT.1", "ramdisk"}, {}},
      {SIGTERM, "D:", 128 + SIGTERM, {"BIG.TXT", "ramdisk"}, {"SORT.1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(strsignal(row.signal)) + " " + row.buffer);
    std::filesystem::remove("SORT.1");
    std::filesystem::remove(dir.path() / "ramdisk" / "SORT.1");
    std::vector<std::string> args = {VORD_S_PATH, "BIG.TXT", "38"};
    if (*row.buffer != '\0') args.push_back(row.buffer);
    ChildProcess run(args, "", {DriveD()});
    ASSERT_GT(run.pid(), 0);
    // The run finishes its buckets once its result holds lines.
    const std::filesystem::path sorted =
        *row.buffer != '\0' ? dir.path() / "ramdisk" / "SORT.1" : dir.path() / "SORT.1";
    auto writing = [&] {
      std::error_code error;
      return std::filesystem::file_size(sorted, error) > 0 && !error;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(writing()) << "the run never began to write its result";
    ASSERT_EQ(kill(run.pid(), row.signal), 0);
    const Result result = run.Wait();
    EXPECT_EQ(result.code, row.code) << result.out << result.err;
    EXPECT_EQ(TempDir::Names(), row.here);
    EXPECT_EQ(TempDir::Names("ramdisk"), row.ramdisk);
  }
}

}  // namespace
}  // namespace vord::testing
