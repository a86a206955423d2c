#include "installer/installer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/selection_table.h"
#include "installer_test_support.h"
#include "platform/console.h"

namespace vord::installer {
namespace {

using testing::Filler;
using testing::MemoryFile;
using testing::MemoryFileSystem;
using testing::Place;
using testing::PlaceTable;
using testing::ScriptedKeys;

using testing::kMenu;

// One run of the installer on a fresh state, with scripted keys and files in
// memory, through RunProgram as the program runs.
class InstallerRunTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> args = {}) {
    Platform platform{console_, files_, Arguments{std::move(args)}, "install"};
    // Held in the fixture and not in a local, so that a test can still read fields such as
    // ImageLength after the run has ended.
    state_ = std::make_unique<InstallerState>();
    ::testing::internal::CaptureStderr();
    // The exit code comes from RunProgram, so failures raised inside RunInstaller reach the tests
    // as a number and a line on stderr.
    const int code = RunProgram(platform, [&] { RunInstaller(platform, *state_); });
    errors_ = ::testing::internal::GetCapturedStderr();
    return code;
  }
  std::string Row(int row) const { return console_.screen().RowText(row); }
  void ExpectMenuRows() const {
    // Screen rows count from 1 and kMenu from 0, so row 12 is compared with kMenu[11].
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(Row(row), kMenu[static_cast<size_t>(row - 1)]) << row;
  }

  // Declared before console_, which is given its address: members are built in this order and
  // destroyed in reverse, so the keys outlive the console.
  ScriptedKeys keys_;
  Console console_{nullptr, &keys_};
  MemoryFileSystem files_;
  // Null until the first Run.
  std::unique_ptr<InstallerState> state_;
  std::string errors_;  // what the run wrote to stderr
};

TEST_F(InstallerRunTest, TwoArgumentsChangeTheLanguageWithoutTheMenu) {
  std::vector<uint8_t> bytes = Filler(300);
  Place(bytes, 0, {3, '.', 'N', 'L', 0});
  // A record takes five bytes, so 295 is the last offset at which one fits in 300 bytes.
  Place(bytes, 295, {3, '.', 'N', 'L', 0});
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("2");  // never read

  EXPECT_EQ(Run({"nl", "uk"}), 0);

  EXPECT_EQ(console_.screen().Text(), "Changing to .UK\nChanging to .UK\n");
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(keys_.left(), 1u);
  // The expected image is the input with just the records replaced, so the comparison also catches
  // a stray change anywhere else.
  Place(bytes, 0, {3, '.', 'U', 'K', 0});
  Place(bytes, 295, {3, '.', 'U', 'K', 0});
  EXPECT_EQ(file.bytes, bytes);
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(file.closes, 1);
}

TEST_F(InstallerRunTest, ArgumentsAreTakenAsTypedAnswersInCodePage437) {
  std::vector<uint8_t> bytes = Filler(100);
  // The first byte counts the dot and the letters, here 2 for ".D", and the unused places are
  // zero.
  Place(bytes, 40, {2, '.', 'D', 0, 0});
  MemoryFile& file = files_.Add("vord.exe", bytes);

  // U+00DC is code 154 in code page 437; the fourth character is cut off.
  EXPECT_EQ(Run({"d", "\xC3\x9C" "ber"}), 0);

  // The literal is split because B and E are hex digits and would otherwise be read as part of the
  // \x9A escape.
  EXPECT_EQ(console_.screen().Text(), "Changing to .\x9A" "BE\n");
  Place(bytes, 40, {4, '.', 0x9A, 'B', 'E'});
  EXPECT_EQ(file.bytes, bytes);
}

// The record name is reported in capitals although the argument was typed as nl, and the failure
// appears both on the screen and on stderr.
TEST_F(InstallerRunTest, ArgumentsWithoutTheRecordEndWithExitCode1) {
  const std::vector<uint8_t> bytes = Filler(100);
  MemoryFile& file = files_.Add("vord.exe", bytes);

  EXPECT_EQ(Run({"nl", "uk"}), 1);

  EXPECT_EQ(console_.screen().Text(), "Error !!! .NL not found in VORD.EXE\n");
  EXPECT_EQ(errors_, "install: vord.exe: language record .NL not found\n");
  EXPECT_EQ(file.writes, 0);
  EXPECT_EQ(file.bytes, bytes);
}

TEST_F(InstallerRunTest, OtherCommandLinesGiveTheUsageLineAndTouchNothing) {
  // Seven key presses that would carry a run through the menu and both prompts. All seven must be
  // left afterwards, which shows that a bad command line does not fall back to the menu.
  keys_.Add("1nl\rnl\r");
  const std::vector<std::vector<std::string>> lines = {
      {"a", "b", "c"}, {"nl", "uk", "uk", "nl"}, {"", "uk"}, {"nl", ""}};
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(console_.screen().Text(), "");
    EXPECT_EQ(errors_, "install: Usage: INSTALL CURRENTLANGUAGE NEWLANGUAGE\n");
    EXPECT_EQ(files_.opens(), 0);
    EXPECT_EQ(keys_.left(), 7u);
  }
}

struct MenuKeyCase {
  const char* name;
  std::vector<std::string> args;
  int key;
  std::string echo;  // row 13 as shown
  // Found by GoogleTest through argument lookup, so a failing case is printed by its name.
  friend void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << c.name; }
};

class MenuKeyTest : public InstallerRunTest,
                    public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, EchoesTheKeyAndEndsWithoutOpeningTheFile) {
  keys_.AddCode(GetParam().key);
  keys_.AddCode(59);  // the scan code behind a function key's 0 stays unread
  EXPECT_EQ(Run(GetParam().args), 0);
  ExpectMenuRows();
  EXPECT_EQ(Row(13), GetParam().echo);
  // The cursor at the start of row 14 shows that the echoed key was followed by a line end.
  EXPECT_EQ(console_.screen().row(), 14);
  EXPECT_EQ(console_.screen().column(), 1);
  EXPECT_EQ(files_.opens(), 0);
}

// A single argument behaves like none and leads to the menu. RowText drops trailing blanks, which
// is why the function key's row ends at the question mark.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(MenuKeyCase{"Zero", {}, '0', "Selection ? 0"},
                      MenuKeyCase{"OneArgument", {"nl"}, '0', "Selection ? 0"},
                      MenuKeyCase{"Letter", {}, 'q', "Selection ? q"},
                      MenuKeyCase{"Three", {}, '3', "Selection ? 3"},
                      // Esc shows as the glyph of code 27.
                      MenuKeyCase{"Esc", {}, 27, "Selection ? \x1B"},
                      // A function key's 0 shows as a blank cell.
                      MenuKeyCase{"FunctionKey", {}, 0, "Selection ?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerRunTest, BreakAtTheMenuEndsWith255) {
  keys_.AddCode(KeyInput::kBreak);
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(files_.opens(), 0);
}

// A signal that asks the program to end while it reads VORD.EXE ends it
// before anything is written, and the line on stderr says so.
TEST_F(InstallerRunTest, ASignalThatEndsTheRunIsNamedOnStderr) {
  struct Row {
    int signal;
    const char* line;
  };
  const Row rows[] = {
      {SIGTERM, "install: ended by SIGTERM; VORD.EXE was not changed\n"},
      {SIGHUP, "install: ended by SIGHUP (the terminal was closed); VORD.EXE was not changed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::vector<uint8_t> bytes = Filler(5000);
    Place(bytes, 1234, {3, '.', 'N', 'L', 0});
    MemoryFile& file = files_.Add("VORD.EXE", bytes);
    file.on_read = [&] { RequestBreak(row.signal); };
    EXPECT_EQ(Run({"NL", "UK"}), 255);
    EXPECT_EQ(errors_, row.line);
    EXPECT_EQ(file.writes, 0);
    EXPECT_EQ(file.bytes, bytes);
  }
}

// The menu takes its key without Enter, while each language answer ends with one. The answers are
// echoed as typed, but searched for and written in capitals.
TEST_F(InstallerRunTest, LanguageChoiceReplacesTheRecordAndWritesBack) {
  std::vector<uint8_t> bytes = Filler(5000);
  Place(bytes, 1234, {3, '.', 'N', 'L', 0});
  MemoryFile& file = files_.Add("VORD.EXE", bytes);
  keys_.Add("1nl\ruk\r");

  EXPECT_EQ(Run(), 0);

  ExpectMenuRows();
  EXPECT_EQ(Row(13), "Selection ? 1");
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(Row(15), "Enter current default language (NL, UK, D ....): nl");
  EXPECT_EQ(Row(16), "New default language: uk");
  EXPECT_EQ(Row(17), "Changing to .UK");
  EXPECT_EQ(Row(18), "");
  Place(bytes, 1234, {3, '.', 'U', 'K', 0});
  EXPECT_EQ(file.bytes, bytes);
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(state_->MenuChoice, '1');
}

// Each empty answer leaves a blank row and asks again, so the first prompt stands on rows 15 and
// 17 and the second on 18 and 19. Esc wipes the x, leaving abcdef, which is echoed whole but
// stored as .ABC, since a record has room for three letters.
TEST_F(InstallerRunTest, EmptyAnswersRepeatThePrompts) {
  std::vector<uint8_t> bytes = Filler(100);
  Place(bytes, 50, {4, '.', 'A', 'B', 'C'});
  files_.Add("vord.exe", bytes);
  // An empty first answer, then one edited with Backspace and Esc, then an
  // empty second answer.
  keys_.Add("1\rx\x1B" "abcdef\r\r" "d\r");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(Row(15), "Enter current default language (NL, UK, D ....):");
  EXPECT_EQ(Row(16), "");
  EXPECT_EQ(Row(17), "Enter current default language (NL, UK, D ....): abcdef");
  EXPECT_EQ(Row(18), "New default language:");
  EXPECT_EQ(Row(19), "New default language: d");
  EXPECT_EQ(Row(20), "Changing to .D");
  // The record starts at 50 with its length, the dot is at 51 and the first letter at 52.
  EXPECT_EQ(files_.Find("VORD.EXE")->bytes[52], 'D');
  const LanguageRecord abc = {4, '.', 'A', 'B', 'C'};
  const LanguageRecord d = {2, '.', 'D', 0, 0};
  EXPECT_EQ(state_->CurrentLanguage, abc);
  EXPECT_EQ(state_->NewLanguage, d);
}

TEST_F(InstallerRunTest, RecordTwiceGivesTwoLinesAndOneWrite) {
  std::vector<uint8_t> bytes = Filler(300);
  Place(bytes, 0, {3, '.', 'N', 'L', 0});
  Place(bytes, 295, {3, '.', 'N', 'L', 0});  // the last five bytes
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("1NL\ruk\r");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Row(17), "Changing to .UK");
  EXPECT_EQ(Row(18), "Changing to .UK");
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(file.bytes[296], '.');
  EXPECT_EQ(file.bytes[297], 'U');
}

// The first record fills 63995 to 63999 and is the last that fits in the loaded part. The second
// lies wholly behind it and must survive, so one line is reported and not two.
TEST_F(InstallerRunTest, OnlyTheFirst64000BytesAreSearchedAndWritten) {
  std::vector<uint8_t> bytes = Filler(70000);
  Place(bytes, 63995, {3, '.', 'N', 'L', 0});  // the last five loaded bytes
  Place(bytes, 64010, {3, '.', 'N', 'L', 0});  // behind them
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("1nl\ruk\r");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(state_->ImageLength, 64000);
  EXPECT_EQ(Row(17), "Changing to .UK");
  EXPECT_EQ(Row(18), "");
  Place(bytes, 63995, {3, '.', 'U', 'K', 0});
  EXPECT_EQ(file.bytes, bytes);  // same length, bytes behind 64000 as they were
}

// The record covers 63997 to 64001: three bytes are loaded and two are not, so it must not match
// on its first part.
TEST_F(InstallerRunTest, RecordAcrossThe64000LimitIsNotFound) {
  std::vector<uint8_t> bytes = Filler(70000);
  Place(bytes, 63997, {3, '.', 'N', 'L', 0});
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("1nl\ruk\r");

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(Row(17), "Error !!! .NL not found in VORD.EXE");
  EXPECT_EQ(errors_, "install: vord.exe: language record .NL not found\n");
  EXPECT_EQ(file.writes, 0);
  EXPECT_EQ(file.bytes, bytes);
}

struct FileFailureCase {
  const char* name;
  int menu_key;
  bool present;
  bool read_only;
  // Serves both as the exit code and as the number in the runtime error text.
  int exit_code;
  friend void PrintTo(const FileFailureCase& c, std::ostream* os) { *os << c.name; }
};

class FileFailureTest : public InstallerRunTest,
                        public ::testing::WithParamInterface<FileFailureCase> {};

// All keys used and one open attempted prove the order: the questions or the editor come first,
// and the file is touched after them.
TEST_P(FileFailureTest, OpenFailsAfterThePromptsOrTheEditor) {
  const FileFailureCase& c = GetParam();
  if (c.present) files_.Add("vord.exe", Filler(100)).read_only = c.read_only;
  keys_.AddCode(c.menu_key);
  if (c.menu_key == '1') {
    keys_.Add("nl\ruk\r");
  } else {
    keys_.Add("+\x1B");
  }

  EXPECT_EQ(Run(), c.exit_code);

  EXPECT_EQ(files_.opens(), 1);
  EXPECT_EQ(keys_.left(), 0u);
  const std::string text = console_.screen().Text();
  // Gives "Runtime error 002 at " for code 2. The two fixed zeros suit one-digit codes, and what
  // follows "at" is not compared.
  const std::string report = "Runtime error 00" + std::to_string(c.exit_code) + " at ";
  EXPECT_NE(text.find(report), std::string::npos) << text;
  // With no file added there is no entry whose writes could be counted.
  if (c.present) {
    EXPECT_EQ(files_.Find("vord.exe")->writes, 0);
  }
}

// 2 and 5 are the DOS codes for file not found and access denied. A read-only file already fails
// at the open, before any patching.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailureTest,
    ::testing::Values(FileFailureCase{"LanguageMissing", '1', false, false, 2},
                      FileFailureCase{"LanguageReadOnly", '1', true, true, 5},
                      FileFailureCase{"TableMissing", '2', false, false, 2},
                      FileFailureCase{"TableReadOnly", '2', true, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerRunTest, TableChoicePatchesTheFileAfterTheEditor) {
  std::vector<uint8_t> bytes = Filler(64000 + 50);
  PlaceTable(bytes, 21000);
  MemoryFile& file = files_.Add("VORD.EXE", bytes);
  keys_.Add("2+\xC5\x1B");

  EXPECT_EQ(Run(), 0);

  // The editor's last screen, then the patch's lines below it.
  EXPECT_EQ(Row(14), "Enter character to add to selection table. (E.g \xC5 is ALT-197)");
  EXPECT_EQ(Row(17), "Character:");
  EXPECT_EQ(Row(18), "");
  EXPECT_EQ(Row(19), "Changing ASCII table");
  EXPECT_EQ(Row(20), "");
  // At takes the column first: this is column 14 of row 4, not row 14, which holds the prompt.
  EXPECT_EQ(console_.screen().At(14, 4), '+');
  EXPECT_EQ(console_.screen().At(18, 9), 0xC5);
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(file.bytes.size(), bytes.size());
  // The entry for a character code lies at 21000 + code - 130. For '+', code 43, that is 21000 -
  // 87, and for 0xC5, code 197, it is 21000 + 67.
  EXPECT_EQ(file.bytes[21000 - 87], '+');
  EXPECT_EQ(file.bytes[21000 + 67], 0xC5);
  // The neighbouring entry, for code 196, was not chosen in the editor and so does not hold its
  // own character.
  EXPECT_EQ(file.bytes[21000 + 66], '*');
  EXPECT_EQ(file.bytes[21000 - 88], 42);  // '#' entries keep the file's byte
}

// A table placed at 19998 is not found although the file runs on to 20199 bytes, whereas the one
// at 21000 above is.
TEST_F(InstallerRunTest, TableNotFoundLeavesTheFileAsItWas) {
  std::vector<uint8_t> bytes = Filler(19999 + 200);
  PlaceTable(bytes, 19998);
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("2\x1B");

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(Row(19), "Changing ASCII table");
  EXPECT_EQ(Row(20), "Error !!!,  ASCII table not found in VORD.EXE");
  EXPECT_EQ(errors_, "install: vord.exe: ASCII table not found\n");
  EXPECT_EQ(file.writes, 0);
  EXPECT_EQ(file.bytes, bytes);
}

// A file too short for the table search ends in the ordinary not-found report, with no write.
TEST_F(InstallerRunTest, ShortFileWithoutRoomForATable) {
  std::vector<uint8_t> bytes = Filler(19999);
  MemoryFile& file = files_.Add("vord.exe", bytes);
  keys_.Add("2\x1B");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Row(20), "Error !!!,  ASCII table not found in VORD.EXE");
  EXPECT_EQ(file.writes, 0);
}

// A length of zero counts as a record not found, with exit code 1, and not as a file error.
TEST_F(InstallerRunTest, EmptyFileHoldsNoRecord) {
  MemoryFile& file = files_.Add("vord.exe", {});
  keys_.Add("1nl\ruk\r");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Row(17), "Error !!! .NL not found in VORD.EXE");
  EXPECT_EQ(file.writes, 0);
}

// Both files hold a matching record, so it is the clash of names that stops the run. It is noticed
// after the prompts but before either file is opened.
TEST_F(InstallerRunTest, TwoFilesThatDifferOnlyInCaseAreBothLeftAlone) {
  std::vector<uint8_t> bytes = Filler(100);
  Place(bytes, 50, {3, '.', 'N', 'L', 0});
  MemoryFile& upper = files_.Add("VORD.EXE", bytes);
  MemoryFile& lower = files_.Add("vord.exe", bytes);
  keys_.Add("1nl\ruk\r");

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(Row(17), "Error !!! VORD.EXE and vord.exe differ only in case");
  EXPECT_EQ(errors_,
            "install: VORD.EXE and vord.exe differ only in case; nothing was changed\n");
  EXPECT_EQ(files_.opens(), 0);
  EXPECT_EQ(upper.bytes, bytes);
  EXPECT_EQ(lower.bytes, bytes);
}

}  // namespace
}  // namespace vord::installer
