// The checks a sort run makes before it writes anything, on the file layer
// as the driver uses it.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

// Tests what a sort run does before its first write, and how it words its failures, through a file
// layer that records calls and can inject faults. The constructor points `files` at such a layer
// over `real_files`; Sort then works through it, returns the exit code and leaves its output in
// `screen`. Order is judged by position in the recorded calls, a lower index being an earlier
// call. Faults must be set before Sort runs. Where stderr is captured it is compared whole, so an
// extra line fails the test.
class DriverTest : public SorterTest {
 protected:
  DriverTest() { files = &faulty; }

  // The index of the first call of one of these kinds, or the number of
  // calls when there is none.
  static size_t First(const FaultyFileSystem& faulty, std::initializer_list<std::string_view> kinds) {
    const auto& calls = faulty.calls();
    auto it = std::find_if(calls.begin(), calls.end(), [&](const FaultyFileSystem::Call& call) {
      return std::find(kinds.begin(), kinds.end(), call.kind) != kinds.end();
    });
    return static_cast<size_t>(it - calls.begin());
  }
  // A call that was not made yields the number of calls, which is never below the index of a
  // write, so a missing open or lock fails the EXPECT_LT just as a late one does.
  static size_t Index(const FaultyFileSystem& faulty, const FaultyFileSystem::Call& wanted) {
    const auto& calls = faulty.calls();
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), wanted) - calls.begin());
  }

  FaultyFileSystem faulty{real_files};
};

TEST_F(DriverTest, InputOpenAndFoldersLockedBeforeAnyFileIsWritten) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  for (const char* buffer : {"", "D:", "ramdisk/"}) {
    SCOPED_TRACE(std::string("buffer \"") + buffer + "\"");
    FaultyFileSystem recording(real_files);
    files = &recording;
    std::vector<std::string> args = {"IN.TXT", "3"};
    if (*buffer != '\0') args.push_back(buffer);
    ASSERT_EQ(Sort(args), 0) << screen;
    // These are the kinds counted as writes; one that changes files but is not listed here would
    // escape the check.
    const size_t first_write = First(
        recording, {"Create", "CreateWorkFile", "Append", "Delete", "Rename", "Erase", "Copy"});
    // Without this, a run that recorded no write would give the number of calls as its limit, and
    // the comparisons below would prove nothing about order.
    ASSERT_LT(first_write, recording.calls().size());
    EXPECT_LT(Index(recording, {"OpenRead", "IN.TXT"}), first_write);
    EXPECT_LT(Index(recording, {"LockFolder", ""}), first_write);
    // The lock is looked up under the buffer's name as the driver passes it on; the empty name
    // above stands for the current folder.
    const std::string prefix = *buffer == 'D' ? "D:" : *buffer == 'r' ? "ramdisk/" : "";
    if (!prefix.empty()) {
      EXPECT_LT(Index(recording, {"LockFolder", prefix}), first_write);
    }
  }
}

TEST_F(DriverTest, AFolderThatCannotBeSearchedIsARunTimeError) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  TempDir::WriteFile("SORT.1", "earlier\r\n");
  faulty.FailOn(FileOp::kFindFirst, "IN.TXT", dos::kDiskReadError);
  EXPECT_EQ(Sort({"IN.TXT", "3"}), dos::kDiskReadError);
  EXPECT_EQ(screen, "Runtime error 100 at 0000:0C58.\n");
  // The search fails before anything is written, so the result of an earlier run must survive.
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "earlier\r\n");
}

TEST_F(DriverTest, FreeSpaceWarningNamesTheFolder) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  // The input is 8 characters and a line end, 10 bytes; the run asks for 11.5, so 11 is just too
  // little.
  faulty.SetFolderFree("ramdisk/", 11);  // less than 1.15 times 10 bytes
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Sort({"IN.TXT", "3", "ramdisk/"}, "n"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VORD-S: " + dir.File("IN.TXT") + ": less free space on " + ramdisk +
                " than 1.15 times its size\n");
  EXPECT_EQ(screen,
            "Warning free space on disk ramdisk/ is less then 1.15 times file size !!\n"
            "Continue [Y or N] N\n");
  EXPECT_FALSE(TempDir::Exists("SORT.1"));
  EXPECT_TRUE(TempDir::Names("ramdisk").empty());
}

// A run that fails after pass 1 has read its input, as it writes its
// result: the notes on the input come first, and the line of the failure is
// the last on stderr.
TEST_F(DriverTest, TheLineOfAFailureIsTheLastOnStderr) {
  // The word takes 9 bytes with its blank, so 34 of them make a line of 306, over the limit of
  // 255. The literal is split before "er" because the hex escape would otherwise take in the e.
  std::string long_line;
  while (long_line.size() < 300) long_line += "gr\xC3\xB6\xC3\x9F" "er ";
  TempDir::WriteFile("IN.TXT", long_line + "\r\n");
  faulty.FailOn(FileOp::kWrite, "SORT.1", dos::kAccessDenied);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Sort({"IN.TXT", "3"}), dos::kAccessDenied);
  const std::string in = "VORD-S: " + dir.File("IN.TXT");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            in + ": looks like UTF-8, not code page 437; convert it with"
                 " iconv -f UTF-8 -t CP437//TRANSLIT\n" +
                in + ": 1 line longer than 255 characters was cut;"
                     " fold -s -w 250 breaks them at blanks\n"
                     "VORD-S: sort.1: injected failure\n");
}

// The line of a failure names the file as the system does; a failure on one
// of the run's work files says so and names their folder.
TEST_F(DriverTest, TheLineOfAFailureNamesTheFileOrTheFolderOfTheWorkFiles) {
  std::string text;
  // Each line is 16 bytes, 320,000 in all, so that the rows with faults on spill files have such
  // files to fail on.
  for (int i = 0; i < 20000; ++i) text += "ab" + std::to_string(i % 7) + "cd ba bb ab\r\n";
  TempDir::WriteFile("IN.TXT", text);
  const std::string here = dir.path().string();
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::function<void(FaultyFileSystem&)> fault;
    std::string line;
  };
  const Row rows[] = {
      {"a read-only SORT.1", {"IN.TXT", "3"},
       [](FaultyFileSystem&) {
         TempDir::WriteFile("SORT.1", "earlier\r\n");
         TempDir::MakeReadOnly("SORT.1");
       },
       "VORD-S: " + here + "/SORT.1: Permission denied\n"},
      {"a read-only spill file", {"IN.TXT", "3", "D:"},
       [&](FaultyFileSystem&) {
         TempDir::WriteFile(ramdisk + "/Q.$((", "earlier\r\n");
         TempDir::MakeReadOnly(ramdisk + "/Q.$((");
       },
       "VORD-S: cannot create work files in " + ramdisk + ": Permission denied\n"},
      {"a full disk under the spill files", {"IN.TXT", "3"},
       [](FaultyFileSystem& faulty) { faulty.FailWriteAfter("*.$((", 0); },
       "VORD-S: cannot write work files in " + here + ": injected failure: disk full\n"},
      {"a spill file that cannot be read", {"IN.TXT", "3", "D:"},
       [](FaultyFileSystem& faulty) {
         faulty.FailOn(FileOp::kRead, "D:*.$((", dos::kDiskReadError);
       },
       "VORD-S: cannot read work files in " + ramdisk + ": injected failure\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh layer for each row keeps one row's fault from striking in the next.
    FaultyFileSystem faulty(real_files);
    files = &faulty;
    row.fault(faulty);
    ::testing::internal::CaptureStderr();
    EXPECT_NE(Sort(row.args), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.line);
    // Reset before the row's own layer goes out of scope, or `files` would point at a dead object.
    files = &real_files;
    // The first two rows leave read-only files behind. A leftover Q.$(( would make the last row
    // fail on creating its work files instead of on reading them.
    for (const char* name : {"SORT.1", "ramdisk/Q.$(("}) {
      if (TempDir::Exists(name)) {
        std::filesystem::permissions(name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove(name);
      }
    }
  }
}

}  // namespace
}  // namespace vord::testing
