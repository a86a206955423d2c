// The built program, run in a temporary directory on an 80x25 terminal
// (tmux) and through pipes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <ostream>
#include <sstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/installer_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vord::installer {
namespace {

using vord::test::Tmux;
using vord::testing::TempDir;

const std::string kProgram = INSTALL_PATH;

// A synthetic VORD.EXE: filler bytes, the language record .NL at `record`
// and a table whose byte for each code is the code itself, with its marker
// (the byte for code 130) at `marker`. A negative position leaves it out.
std::string Image(size_t size, long record, long marker) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0xF0 + i % 7);
  if (record >= 0) bytes.replace(static_cast<size_t>(record), 5, std::string("\x03.NL\0", 5));
  if (marker >= 0) {
    for (int code = 0; code < 256; ++code) {
      bytes[static_cast<size_t>(marker + code - 130)] = static_cast<char>(code);
    }
  }
  return bytes;
}

constexpr size_t kSize = 70000;
constexpr long kRecord = 1000;
constexpr long kMarker = 30000;

// The byte that the table holds for `code`.
unsigned char TableByte(const std::string& bytes, int code) {
  return static_cast<unsigned char>(bytes[static_cast<size_t>(kMarker + code - 130)]);
}

// The characters of a UTF-8 line, one per screen column.
std::u32string Columns(const std::string& line) {
  std::u32string out;
  for (size_t i = 0; i < line.size();) {
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + static_cast<size_t>(k) < line.size(); ++k) {
      ch = (ch << 6) | (static_cast<unsigned char>(line[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out.push_back(ch);
    i += static_cast<size_t>(length);
  }
  return out;
}

// The character at a 1-based column and row of a captured pane; a blank past
// the end of a line.
char32_t Cell(const std::vector<std::string>& lines, int column, int row) {
  const std::u32string cells = Columns(lines[static_cast<size_t>(row - 1)]);
  const size_t at = static_cast<size_t>(column - 1);
  return at < cells.size() ? cells[at] : U' ';
}

// The index of the first byte where two files differ (a difference in
// length counts at the shorter one's end), or -1 when they are the same.
long FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

using testing::kMenu;

const std::regex kRunError2(R"(Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.)");
const std::regex kRunError5(R"(Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.)");

class TerminalTest : public ::testing::Test {
 protected:
  void Start(const std::string& args = "") {
    ASSERT_TRUE(tmux_.Start("'" + kProgram + "'" + args, dir_.path().string()));
  }
  void StartAtMenu() {
    Start();
    ASSERT_TRUE(tmux_.WaitForText("Selection ?"));
  }
  // Waits for the end of the program and returns its exit code.
  int Finish() {
    EXPECT_TRUE(tmux_.WaitForExit());
    return tmux_.ExitCode().value_or(-1);
  }
  void TypeLanguages(const std::string& current, const std::string& replacement) {
    ASSERT_TRUE(tmux_.WaitForText("Enter current default language (NL, UK, D ....):"));
    tmux_.SendText(current);
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("New default language:"));
    tmux_.SendText(replacement);
    tmux_.SendKeys({"Enter"});
  }
  void WaitForEditor() { ASSERT_TRUE(tmux_.WaitForText("Character:")); }
  // Waits until the pane shows `ch` at a 1-based column and row.
  bool WaitForCell(int column, int row, char32_t ch) {
    const auto deadline = std::chrono::steady_clock::now() + Tmux::kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Cell(tmux_.Capture(), column, row) == ch) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir dir_;
  Tmux tmux_;
};

TEST_F(TerminalTest, LanguageChoiceShowsMenuAndPromptsAndChangesTheFile) {
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("vord.exe", before);
  StartAtMenu();
  std::vector<std::string> lines = tmux_.Capture();
  for (size_t i = 0; i < kMenu.size(); ++i) EXPECT_EQ(lines[i], kMenu[i]) << i;
  EXPECT_EQ(lines[12], "Selection ?");

  tmux_.SendText("1");
  TypeLanguages("nl", "uk");
  EXPECT_EQ(Finish(), 0);

  lines = tmux_.Capture();
  EXPECT_EQ(lines[12], "Selection ? 1");
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], "Enter current default language (NL, UK, D ....): nl");
  EXPECT_EQ(lines[15], "New default language: uk");
  EXPECT_EQ(lines[16], "Changing to .UK");
  std::string expected = before;
  expected.replace(kRecord, 5, std::string("\x03.UK\0", 5));
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("vord.exe"), expected), -1);
  EXPECT_EQ(TempDir::Names(), std::vector<std::string>{"vord.exe"});
}

TEST_F(TerminalTest, TableChoiceShowsTheGridAndPatchesTheFile) {
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);
  StartAtMenu();
  tmux_.SendText("2");
  WaitForEditor();
  std::vector<std::string> lines = tmux_.Capture();
  EXPECT_EQ(lines[0], "Default table (downcase):                           # = Can not be used.");
  EXPECT_EQ(Cell(lines, 1, 3), U'#');    // code 0
  EXPECT_EQ(Cell(lines, 30, 4), U'*');   // code 59
  EXPECT_EQ(Cell(lines, 6, 5), U'a');    // code 65
  EXPECT_EQ(Cell(lines, 9, 7), U'ç');    // code 128
  EXPECT_EQ(Cell(lines, 14, 4), U'*');   // code 43
  EXPECT_EQ(Cell(lines, 16, 11), U'*');  // code 255
  EXPECT_EQ(Cell(lines, 17, 11), U' ');
  EXPECT_EQ(lines[13], "Enter character to add to selection table. (E.g ┼ is ALT-197)");
  EXPECT_EQ(lines[14], "ESC to save, CRTL-Break to cancel.");
  EXPECT_EQ(lines[16], "Character:");

  tmux_.SendText("+");
  EXPECT_TRUE(WaitForCell(14, 4, U'+')) << tmux_.Contents();
  // ┼ typed as UTF-8 is code 197; F1 (0 and then its scan code 59) is refused.
  tmux_.SendText("┼");
  tmux_.SendKeys({"F1"});
  EXPECT_TRUE(WaitForCell(18, 9, U'┼')) << tmux_.Contents();
  tmux_.SendKeys({"Escape"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_TRUE(tmux_.WaitForText("Changing ASCII table"));

  const std::string after = TempDir::ReadFile("VORD.EXE");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(TableByte(after, 43), '+');
  EXPECT_EQ(TableByte(after, 197), 197);
  EXPECT_EQ(TableByte(after, 59), '*');
  EXPECT_EQ(TableByte(after, 65), 'a');
  EXPECT_EQ(TableByte(after, 42), 42);
  EXPECT_EQ(TableByte(after, 41), 41);
  // Everything outside the table's run of codes 42 to 255 is as it was.
  EXPECT_EQ(FirstDifference(after.substr(0, kMarker - 88), before.substr(0, kMarker - 88)), -1);
  EXPECT_EQ(FirstDifference(after.substr(kMarker + 126), before.substr(kMarker + 126)), -1);
}

// What the failure rows leave: the exit code, a text the pane must show and
// whether the file must be absent afterwards.
struct FailureCase {
  const char* name;
  bool present;
  bool read_only;
  long record;
  long marker;
  const char* args;
  const char* keys;  // typed text; "^C" stands for Ctrl-C
  int exit_code;
  const char* shown;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalFailureTest : public TerminalTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TerminalFailureTest, EndsAsTheRowSaysAndLeavesTheFile) {
  const FailureCase& c = GetParam();
  const std::string before = Image(kSize, c.record, c.marker);
  if (c.present) {
    TempDir::WriteFile("VORD.EXE", before);
    if (c.read_only) TempDir::MakeReadOnly("VORD.EXE");
  }
  Start(c.args);
  if (std::string(c.args).empty()) {
    ASSERT_TRUE(tmux_.WaitForText("Selection ?"));
  }
  // Keys are sent one at a time, each after the screen that asks for it.
  const std::string keys = c.keys;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys.compare(i, 2, "^C") == 0) {
      // The break key drops keys typed ahead: it goes once the screen shows
      // the others read, the row's line up to its "^C".
      std::string read = c.shown;
      read = read.substr(0, read.rfind("^C"));
      read.erase(read.find_last_not_of(' ') + 1);
      ASSERT_TRUE(tmux_.WaitForText(read)) << tmux_.Contents();
      tmux_.SendKeys({"C-c"});
      ++i;
    } else if (keys[i] == '\r') {
      tmux_.SendKeys({"Enter"});
    } else if (keys[i] == '\x1B') {
      tmux_.SendKeys({"Escape"});
    } else {
      tmux_.SendText(std::string(1, keys[i]));
    }
    if (keys[i] == '\r' || keys[i] == '1' || keys[i] == '2') {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(Finish(), c.exit_code);
  const std::string contents = tmux_.Contents();
  if (std::string(c.shown) == "blank") {
    EXPECT_EQ(contents.find_first_not_of("\n"), std::string::npos) << contents;
  } else if (std::string(c.shown) == "error 2") {
    EXPECT_TRUE(std::regex_search(contents, kRunError2)) << contents;
  } else if (std::string(c.shown) == "error 5") {
    EXPECT_TRUE(std::regex_search(contents, kRunError5)) << contents;
  } else {
    EXPECT_NE(("\n" + contents).find(std::string("\n") + c.shown + "\n"), std::string::npos)
        << contents;
  }
  if (c.present) {
    EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before), -1);
  } else {
    EXPECT_TRUE(TempDir::Names().empty()) << "the program must not create VORD.EXE";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TerminalFailureTest,
    ::testing::Values(
        FailureCase{"MissingAfterPrompts", false, false, -1, -1, "", "1nl\ruk\r", 2, "error 2"},
        FailureCase{"MissingAfterEditor", false, false, -1, -1, "", "2+\x1B", 2, "error 2"},
        FailureCase{"ReadOnly", true, true, kRecord, kMarker, "", "1nl\ruk\r", 5, "error 5"},
        FailureCase{"RecordNotFound", true, false, -1, kMarker, "", "1nl\ruk\r", 1,
                    "Error !!! .NL not found in VORD.EXE"},
        FailureCase{"TableNotFound", true, false, kRecord, 19990, "", "2\x1B", 1,
                    "Error !!!,  ASCII table not found in VORD.EXE"},
        FailureCase{"BreakAtMenu", true, false, kRecord, kMarker, "", "^C", 255, "Selection ? ^C"},
        FailureCase{"BreakAtPrompt", true, false, kRecord, kMarker, "", "1nl^C", 255,
                    "Enter current default language (NL, UK, D ....): nl^C"},
        FailureCase{"BreakInEditor", true, false, kRecord, kMarker, "", "2+^C", 255,
                    "Character: ^C"},
        FailureCase{"QuitAtMenu", false, false, -1, -1, "", "0", 0, "Selection ? 0"},
        FailureCase{"TwoArgumentsRecordNotFound", true, false, -1, kMarker, " nl uk", "", 1,
                    "Error !!! .NL not found in VORD.EXE"},
        FailureCase{"TwoArgumentsNoFile", false, false, -1, -1, " nl uk", "", 2, "error 2"},
        FailureCase{"ThreeArguments", true, false, kRecord, kMarker, " nl uk d", "", 1,
                    "vord-install: Usage: INSTALL CURRENTLANGUAGE NEWLANGUAGE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the program in the current directory with `input` as stdin and these
// blank-separated arguments.
vord::testing::ProcessResult RunPiped(const std::string& input, const std::string& args = "") {
  std::vector<std::string> argv = {kProgram};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  return vord::testing::RunProcess(argv, input);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(PipeTest, KeysComeFromStdinAndTheScreenLeavesAsPlainLines) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);

  struct stat old_stat {};
  ASSERT_EQ(stat("VORD.EXE", &old_stat), 0);

  const vord::testing::ProcessResult run = RunPiped("1nl\nuk\n");

  EXPECT_EQ(run.code, 0);
  std::vector<std::string> expected = kMenu;
  expected.insert(expected.end(), {"Selection ? 1", "",
                                   "Enter current default language (NL, UK, D ....): nl",
                                   "New default language: uk", "Changing to .UK"});
  EXPECT_EQ(run.out, Lines(expected));
  std::string expected_file = before;
  expected_file.replace(kRecord, 5, std::string("\x03.UK\0", 5));
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), expected_file), -1);
  // The file is written in place: the same inode and mode.
  struct stat new_stat {};
  ASSERT_EQ(stat("VORD.EXE", &new_stat), 0);
  EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
  EXPECT_EQ(new_stat.st_mode, old_stat.st_mode);
}

TEST(PipeTest, EditorScreensAreWrittenAsUtf8) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);

  const vord::testing::ProcessResult run = RunPiped("2\xE2\x94\xBC\x1B");

  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("(E.g ┼ is ALT-197)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Character:\n\nChanging ASCII table\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(TableByte(TempDir::ReadFile("VORD.EXE"), 197), 197);
}

TEST(PipeTest, EndOfInputAtAPromptEndsAsTheBreakKey) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);

  const vord::testing::ProcessResult run = RunPiped("1nl");

  EXPECT_EQ(run.code, 255);
  EXPECT_NE(run.out.find("Enter current default language (NL, UK, D ....): nl^C\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before), -1);
}

TEST(PipeTest, TwoArgumentsChangeTheLanguageWithPlainLines) {
  TempDir dir;
  std::string before = Image(kSize, kRecord, kMarker);
  before.replace(40000, 5, std::string("\x03.NL\0", 5));
  TempDir::WriteFile("VORD.EXE", before);

  const vord::testing::ProcessResult run = RunPiped("", " nl UK");

  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "Changing to .UK\nChanging to .UK\n");
  EXPECT_EQ(run.err, "");
  std::string expected = before;
  expected.replace(kRecord, 5, std::string("\x03.UK\0", 5));
  expected.replace(40000, 5, std::string("\x03.UK\0", 5));
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), expected), -1);
}

// `-h`, `--help` and `--version` alone answer on stdout and leave the menu
// closed and the keys on stdin unread; any other single argument opens the
// menu, and with a second argument they name languages, as always.
TEST(PipeTest, HelpAndVersionOnlyAsTheOnlyArgument) {
  const std::string help_start = "Usage: vord-install [CURRENT NEW]\n";
  struct Row {
    const char* tag;
    const char* arguments;
    int code;
    std::string out_start;
    bool changed;
  } rows[] = {
      {"help", "--help", 0, help_start, false},
      {"short help", "-h", 0, help_start, false},
      {"version", "--version", 0, "vord-install (vord) " VORD_VERSION "\n", false},
      {"another word opens the menu", "--helps", 0, kMenu[0] + "\n", true},
      {"two arguments are languages", "--help uk", 1, "Error !!! .--H not found in VORD.EXE\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    TempDir dir;
    const std::string before = Image(kSize, kRecord, kMarker);
    TempDir::WriteFile("VORD.EXE", before);

    const vord::testing::ProcessResult run = RunPiped("1nl\nuk\n", row.arguments);

    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.out.substr(0, row.out_start.size()), row.out_start) << run.out;
    if (row.out_start == help_start) {
      EXPECT_NE(run.out.find("vord-install(1)"), std::string::npos);
    }
    if (row.code == 0) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before) != -1, row.changed);
  }
}

TEST_F(TerminalTest, EditorTakesAltAndControlKeysAsKeys) {
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);
  StartAtMenu();
  tmux_.SendText("2");
  WaitForEditor();

  // Alt+X is 0 and 45: the 0 is refused and the 45 is the key the refusal
  // waits for. Ctrl-\, Ctrl-S, Ctrl-Q and Ctrl-Z are the control codes 28,
  // 19, 17 and 26: each is refused behind its echo.
  tmux_.SendKeys({"M-x"});
  const struct {
    const char* key;
    const char* echo;
  } refused[] = {{"C-\\", "∟"}, {"C-s", "‼"}, {"C-q", "◄"}, {"C-z", "→"}};
  for (const auto& row : refused) {
    tmux_.SendKeys({row.key});
    const std::string refusal = std::string("\nCharacter: ") + row.echo + " Not allowed !!, hit any key.\n";
    ASSERT_TRUE(tmux_.WaitForText(refusal)) << row.key << "\n" << tmux_.Contents();
    tmux_.SendText("a");
    ASSERT_TRUE(tmux_.WaitForText("\nCharacter:\n")) << row.key << "\n" << tmux_.Contents();
  }
  // Ctrl-J is a line feed: its echo moves one row down, where the message
  // follows.
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(tmux_.WaitForText("\nCharacter:\n" + std::string(11, ' ') + " Not allowed !!, hit any key.\n"))
      << tmux_.Contents();
  tmux_.SendText("a");
  ASSERT_TRUE(tmux_.WaitForText("\nCharacter:\n\n")) << tmux_.Contents();
  EXPECT_FALSE(tmux_.Ended());
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before), -1);

  tmux_.SendKeys({"Escape"});
  EXPECT_EQ(Finish(), 0);
  const std::string after = TempDir::ReadFile("VORD.EXE");
  EXPECT_EQ(TableByte(after, 45), '*') << "the scan code of Alt+X selected '-'";
  EXPECT_EQ(TableByte(after, 43), '*');
}

TEST(SmallTerminalTest, RefusedBeforeTheScreenOrTheFileIsTouched) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);
  const struct {
    int columns;
    int rows;
  } sizes[] = {{60, 15}, {79, 25}, {80, 24}};
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    Tmux tmux;
    tmux.SetSize(size.columns, size.rows);
    ASSERT_TRUE(tmux.Start("echo before; stty -g > stty.before; '" + kProgram +
                               "' 2> errors.out; s=$?; stty -g > stty.after; (exit $s)",
                           dir.path().string()));
    ASSERT_TRUE(tmux.WaitForExit()) << name;
    EXPECT_EQ(tmux.ExitCode(), 1) << name;
    EXPECT_EQ(tmux.Capture()[0], "before") << name;
    EXPECT_EQ(tmux.Capture()[1], "") << name;
    EXPECT_EQ(TempDir::ReadFile("errors.out"),
              "vord-install: needs a terminal of 80x25 or more; this one is " + name + "\n");
    EXPECT_EQ(TempDir::ReadFile("stty.after"), TempDir::ReadFile("stty.before")) << name;
  }
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before), -1);
  EXPECT_EQ(TempDir::Names(),
            (std::vector<std::string>{"VORD.EXE", "errors.out", "stty.after", "stty.before"}));
}

TEST(CommandLineTerminalTest, TwoArgumentsWritePlainLinesBelowWhatTheTerminalShows) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);
  // Neither the screen nor the size of the terminal matters to this form.
  for (const int columns : {80, 60}) {
    TempDir::WriteFile("VORD.EXE", before);
    Tmux tmux;
    tmux.SetSize(columns, columns == 80 ? 25 : 15);
    ASSERT_TRUE(tmux.Start("echo before; '" + kProgram + "' nl UK", dir.path().string()));
    ASSERT_TRUE(tmux.WaitForExit()) << columns;
    EXPECT_EQ(tmux.ExitCode(), 0) << columns;
    const std::vector<std::string> rows = tmux.Capture();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "before") << columns;
    EXPECT_EQ(rows[1], "Changing to .UK") << columns;
    std::string expected = before;
    expected.replace(kRecord, 5, std::string("\x03.UK\0", 5));
    EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), expected), -1) << columns;
  }
}

TEST(PipeTest, TwoFilesThatDifferOnlyInCaseAreNamedAndLeftAlone) {
  TempDir dir;
  const std::string before = Image(kSize, kRecord, kMarker);
  TempDir::WriteFile("VORD.EXE", before);
  TempDir::WriteFile("Vord.exe", before);

  const vord::testing::ProcessResult run = RunPiped("", " nl uk");

  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "Error !!! VORD.EXE and Vord.exe differ only in case\n");
  EXPECT_EQ(run.err, "vord-install: " + dir.File("VORD.EXE") + " and " + dir.File("Vord.exe") +
                         " differ only in case; nothing was changed\n");
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("VORD.EXE"), before), -1);
  EXPECT_EQ(FirstDifference(TempDir::ReadFile("Vord.exe"), before), -1);
}

// Each line on stderr names VORD.EXE as the system does: the path of the
// file as it lies on disk, or where it was looked for; the program names
// itself vord-install, whatever its file is called (build/install, a copy).
TEST(PipeTest, StderrNamesTheFileAsTheSystemDoes) {
  TempDir dir;
  struct Row {
    const char* what;
    const char* file;  // the name on disk, if any
    bool read_only;
    int code;
    std::string line;
  } rows[] = {
      {"missing", nullptr, false, 2, dir.File("VORD.EXE") + ": No such file or directory"},
      {"read-only", "vord.exe", true, 5, dir.File("vord.exe") + ": Permission denied"},
      {"no record", "Vord.Exe", false, 1, dir.File("Vord.Exe") + ": language record .D not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& name : TempDir::Names()) std::filesystem::remove(name);
    if (row.file != nullptr) {
      TempDir::WriteFile(row.file, Image(kSize, kRecord, kMarker));
      if (row.read_only) TempDir::MakeReadOnly(row.file);
    }
    const vord::testing::ProcessResult run = RunPiped("", " d uk");
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.err, "vord-install: " + row.line + "\n");
  }
  std::filesystem::copy_file(kProgram, "install");
  const std::filesystem::path link = std::filesystem::path(kProgram).parent_path() / "install";
  for (const std::filesystem::path& program : {link, dir.path() / "install"}) {
    SCOPED_TRACE(program.string());
    const vord::testing::ProcessResult run = vord::testing::RunProcess({program.string(), "d", "uk"});
    EXPECT_EQ(run.err, "vord-install: " + dir.File("Vord.Exe") + ": language record .D not found\n");
  }
}

}  // namespace
}  // namespace vord::installer
