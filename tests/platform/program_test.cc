/*
 * Checks how RunProgram turns the way a program body ends into three results: an exit code, what
 * is left on the console screen, and lines on stderr. A body may return, throw ProgramExit, fail
 * through FailWith or RunError, or throw something unexpected. The fixture's Run captures stderr
 * around one call, so a test can compare all three. The last test leaves RunProgram aside and
 * checks the text of RunErrorReport, the line shown on screen for a RunError.
 */
#include "platform/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <regex>
#include <stdexcept>
#include <set>
#include <vector>
#include <string>

#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "support/recording_display.h"

namespace vord {
namespace {

using testing::RecordingDisplay;

class RunProgramTest : public ::testing::Test {
 protected:
  // Runs the body and keeps what it wrote on stderr.
  int Run(const std::function<void()>& body) {
    ::testing::internal::CaptureStderr();
    int code = RunProgram(platform_, body);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  // Members are built in this order: console_ takes the address of display_, and platform_ is
  // built from console_ and files_, so platform_ has to come after them.
  RecordingDisplay display_;
  Console console_{&display_, nullptr};
  PosixFileSystem files_;
  Platform platform_{console_, files_, {}, "VORD-S"};
  std::string stderr_;
};

TEST_F(RunProgramTest, ANormalEndAndAnExitGiveTheirCodes) {
  EXPECT_EQ(Run([] {}), 0);
  // The count is read after the first run because the later runs in this test share display_.
  EXPECT_EQ(display_.finishes, 1);
  EXPECT_EQ(Run([] { throw ProgramExit{0}; }), 0);
  EXPECT_EQ(Run([] { throw ProgramExit{255}; }), 255);
  EXPECT_EQ(stderr_, "");
}

TEST_F(RunProgramTest, AFailureTheProgramTestsItselfEndsWithOneAndALineOnStderr) {
  int code = Run([&] {
    console_.Write("NOPE.TXT not found !!");
    FailWith("NOPE.TXT: not found");
  });
  EXPECT_EQ(code, 1);
  // The final newline is how Text() ends a row. No runtime error line appears on screen for
  // FailWith, only the stderr line.
  EXPECT_EQ(console_.screen().Text(), "NOPE.TXT not found !!\n");
  EXPECT_EQ(stderr_, "VORD-S: NOPE.TXT: not found\n");
  EXPECT_EQ(display_.finishes, 1);
}

TEST_F(RunProgramTest, AFailedFileOperationIsReportedOnALineOfItsOwn) {
  int code = Run([&] {
    console_.Write("Sorting");
    // The name is relative and this fixture sets up no folder, so the test needs a current folder
    // without a missing.txt.
    files_.OpenRead("missing.txt");
  });
  EXPECT_EQ(code, dos::kFileNotFound);
  EXPECT_EQ(console_.screen().Text(), "Sorting\nRuntime error 002 at 0000:0A10.\n");
  // "Sorting" is on row 1 and the report on row 2; the report ends its own line, which leaves the
  // cursor at the start of row 3.
  EXPECT_EQ(console_.screen().row(), 3);
  EXPECT_EQ(console_.screen().column(), 1);
  // The line names the file as the system does: its absolute path.
  EXPECT_EQ(stderr_, "VORD-S: " + (std::filesystem::current_path() / "missing.txt").string() +
                         ": No such file or directory\n");
  EXPECT_EQ(display_.finishes, 1);
}

TEST_F(RunProgramTest, AReportAtColumnOneTakesNoEmptyLine) {
  int code = Run([&] {
    console_.Write("Pass 1");
    // This puts the cursor at column 1 of row 2, so the report can start there without a line
    // break first.
    console_.WriteLn();
    throw RunError{dos::kDiskWriteError, FileOp::kWrite, "D:A.$((", "No space left on device"};
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(console_.screen().Text(), "Pass 1\nRuntime error 101 at 0000:0B44.\n");
  EXPECT_EQ(stderr_, "VORD-S: D:A.$((: No space left on device\n");
}

// The notes a run gathered follow the final screen; the line of a failure
// comes after them, the last line on stderr, for a script that reads it.
TEST_F(RunProgramTest, NotesComeBeforeTheLineOfAFailure) {
  const std::vector<std::string> notes = {"IN.TXT: first note", "IN.TXT: second note"};
  struct Row {
    const char* what;
    std::function<void()> body;
    const char* last_line;  // after the notes
  };
  const Row rows[] = {
      {"success", [] {}, ""},
      {"a failed file operation",
       [] { throw RunError{dos::kAccessDenied, FileOp::kRename, "SORT.1", "Permission denied"}; },
       "VORD-S: SORT.1: Permission denied\n"},
      {"a failure the program tests itself", [] { FailWith("D:: in use"); },
       "VORD-S: D:: in use\n"},
      {"an internal error", [] { throw std::logic_error("bucket"); },
       "VORD-S: internal error: bucket\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ::testing::internal::CaptureStderr();
    // All rows share platform_, so its screen gathers text from row to row; only stderr is
    // compared here.
    RunProgram(platform_, row.body, notes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("VORD-S: IN.TXT: first note\nVORD-S: IN.TXT: second note\n") +
                  row.last_line);
  }
}

TEST_F(RunProgramTest, AnUnexpectedExceptionFinishesTheConsoleAndIsAnInternalError) {
  struct Row {
    const char* what;
    std::function<void()> body;
    const char* stderr_line;
  };
  // The first row relies on the standard library's own what() text for bad_alloc. A thrown int has
  // no what(), so its line ends without a colon and detail.
  const Row rows[] = {
      {"out of memory", [] { throw std::bad_alloc(); },
       "VORD-S: internal error: std::bad_alloc\n"},
      {"a logic error", [] { throw std::logic_error("bucket out of range"); },
       "VORD-S: internal error: bucket out of range\n"},
      {"no std::exception", [] { throw 42; }, "VORD-S: internal error\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new display for each row keeps the expected count of finishes at 1.
    RecordingDisplay display;
    Console console(&display, nullptr);
    Platform platform{console, files_, {}, "VORD-S"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram(platform, row.body), kInternalErrorExit);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.stderr_line);
    EXPECT_EQ(display.finishes, 1);
  }
}

TEST(RunErrorReport, GivesTheCodeInThreeDigitsAndADistinctAddressPerOperation) {
  const std::regex format(R"(Runtime error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}\.)");
  std::set<std::string> addresses;
  const std::vector<FileOp> ops = {FileOp::kOpenRead, FileOp::kCreate,   FileOp::kAppend,
                                   FileOp::kOpenReadWrite, FileOp::kRead, FileOp::kWrite,
                                   FileOp::kClose,    FileOp::kRename,   FileOp::kDelete,
                                   FileOp::kFindFirst, FileOp::kCopy};
  for (FileOp op : ops) {
    std::string report = RunErrorReport(RunError{5, op, "x", ""});
    SCOPED_TRACE(report);
    EXPECT_TRUE(std::regex_match(report, format));
    // "Runtime error " is 14 characters, the padded code 3 and the space 1, which makes 18.
    EXPECT_EQ(report.substr(0, 18), "Runtime error 005 ");
    EXPECT_EQ(report, RunErrorReport(RunError{5, op, "other", "other"}));  // stable
    // "at " takes positions 18 to 20, so the address starts at 21. The set drops duplicates, so
    // two operations with one address would make it smaller than ops.
    addresses.insert(report.substr(21));
  }
  EXPECT_EQ(addresses.size(), ops.size());
  EXPECT_EQ(RunErrorReport(RunError{2, FileOp::kOpenRead, "", ""}).substr(0, 17),
            "Runtime error 002");
}

}  // namespace
}  // namespace vord
