// A whole sort with each of its file operations failing in turn: the input
// stays as it was, and every run either reports the failure or gives the
// result of a run without faults.

#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

class FaultSweepTest : public SorterTest {
 protected:
  // Removes everything but the input from the current folder and the
  // buffer folder.
  void Clean() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename() != "IN.TXT" && entry.path().filename() != "ramdisk") {
        std::filesystem::remove_all(entry.path());
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(ramdisk)) {
      std::filesystem::remove_all(entry.path());
    }
  }
};

// Words over many letters, enough for buckets to spill and for groups in
// every pass.
std::string SweepText() {
  std::string text;
  for (int line = 0; line < 300; ++line) {
    for (int word = 0; word < 6; ++word) {
      const int n = line * 6 + word;
      text += {static_cast<char>('a' + n * 7 % 26), static_cast<char>('a' + n * 3 % 26),
               static_cast<char>('a' + n % 5), ' '};
    }
    text += "\r\n";
  }
  return text;
}

TEST_F(FaultSweepTest, EveryFailedOperationIsReportedOrHarmless) {
  const std::string text = SweepText();
  TempDir::WriteFile("IN.TXT", text);
  struct Case {
    std::vector<std::string> args;
    // The memory of the finish: with little, pass 2 replays its buckets in
    // the spill files.
    size_t budget = SorterSettings().finish_budget;
  };
  for (const Case& sweep : {Case{{"IN.TXT", "3"}}, Case{{"IN.TXT", "3", "D:"}},
                            Case{{"IN.TXT", "-GO"}}, Case{{"IN.TXT", "3", "D:"}, 256}}) {
    const std::vector<std::string>& args = sweep.args;
    settings.finish_budget = sweep.budget;
    const std::string run = (args.size() == 3 ? args[1] + " " + args[2] : args[1]) +
                            ", budget " + std::to_string(sweep.budget);
    Clean();
    ASSERT_EQ(Sort(args), 0) << screen;
    const std::string expected = TempDir::ReadFile("SORT.1");
    const std::string expected_split = TempDir::ReadFile("SORTG.1");
    ASSERT_TRUE(!expected.empty() || !expected_split.empty()) << run;

    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE("VORD-S IN.TXT " + run + ", operation " + std::to_string(n) + " fails");
      Clean();
      FaultyFileSystem faulty(real_files);
      faulty.FailNth(n);
      files = &faulty;
      ::testing::internal::CaptureStderr();
      const int code = Sort(args);
      ::testing::internal::GetCapturedStderr();
      files = &real_files;

      EXPECT_EQ(TempDir::ReadFile("IN.TXT"), text);
      if (code == 0) {
        EXPECT_EQ(TempDir::ReadFile("SORT.1"), expected);
        EXPECT_EQ(TempDir::ReadFile("SORTG.1"), expected_split);
        EXPECT_NE(screen.find("Ready, result written to SORT.1."), std::string::npos) << screen;
      } else {
        EXPECT_NE(screen.find("Runtime error "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
      }
      if (faulty.operations() < n) {
        EXPECT_EQ(code, 0) << "a run without a fault";
        break;
      }
      if (::testing::Test::HasFailure() || n > 100000) FAIL() << "stopped";
    }
  }
}

// The sweep takes a run that ends well with the right result for harmless;
// a failed close of a file the run wrote is no such thing: it ends the run
// with the run-time error report, and the line on stderr names the file.
TEST_F(FaultSweepTest, AFailedCloseOfAFileTheRunWroteIsReported) {
  TempDir::WriteFile("IN.TXT", SweepText());
  const std::string here = dir.path().string();
  struct Row {
    const char* what;
    std::vector<std::string> args;
    const char* file;
    std::string line;
  };
  const Row rows[] = {
      {"a spill file", {"IN.TXT", "3"}, "?.$((",
       "VORD-S: cannot close work files in " + here + ": injected failure\n"},
      {"a spill file on the buffer drive", {"IN.TXT", "3", "D:"}, "D:?.$((",
       "VORD-S: cannot close work files in " + ramdisk + ": injected failure\n"},
      // The fault names no path: the line names the file as the run gave it.
      {"the result", {"IN.TXT", "3"}, "SORT.1", "VORD-S: sort.1: injected failure\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Clean();
    FaultyFileSystem faulty(real_files);
    faulty.FailOn(FileOp::kClose, row.file, dos::kDiskWriteError);
    files = &faulty;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort(row.args), dos::kDiskWriteError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.line);
    files = &real_files;
    EXPECT_NE(screen.find("Runtime error 101 at 0000:0B68."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace vord::testing
