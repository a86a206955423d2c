// The write-back of VORD.EXE on a real file when the disk fails: the file is
// either as it was or fully patched, and stderr says which.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer.h"
#include "installer_test_support.h"
#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace vord::installer {
namespace {

using testing::Filler;
using testing::Place;
using vord::testing::FaultyFileSystem;
using vord::testing::TempDir;

// A disk that stays full once a write to a file of bytes has failed: every
// later write to that file fails before writing anything.
class DiskThatStaysFull : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override {
    return std::make_unique<File>(FaultyFileSystem::OpenReadWrite(name));
  }

 private:
  class File : public ByteFile {
   public:
    explicit File(std::unique_ptr<ByteFile> inner) : inner_(std::move(inner)) {}
    size_t ReadStart(char* data, size_t size) override { return inner_->ReadStart(data, size); }
    void WriteStart(const char* data, size_t size) override {
      if (full_) throw RunError{dos::kDiskWriteError, FileOp::kWrite, "VORD.EXE", "still full"};
      try {
        inner_->WriteStart(data, size);
      } catch (const RunError&) {
        full_ = true;
        throw;
      }
    }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<ByteFile> inner_;
    bool full_ = false;
  };
};

// What VORD.EXE holds after the run.
enum class Left { kAsItWas, kFirstRecordPatched, kPatched };

struct WriteBackCase {
  const char* name;
  long write_limit;   // bytes of the file that can be written; -1 for all
  bool stays_full;    // writes after the first failure fail too
  bool close_fails;   // the closing sync or close fails
  const char* report;  // the screen's last row
  const char* errors;  // the stderr line; {here} stands for the current folder
  Left left;
  friend void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }
};

class WriteBackTest : public ::testing::TestWithParam<WriteBackCase> {};

TEST_P(WriteBackTest, LeavesTheFileAsItWasOrPatchedAndSaysWhich) {
  const WriteBackCase& c = GetParam();
  TempDir dir;
  // Two records: one within the first 4096 bytes, one behind them.
  std::vector<uint8_t> before = Filler(70000);
  Place(before, 100, {3, '.', 'N', 'L', 0});
  Place(before, 30000, {3, '.', 'N', 'L', 0});
  TempDir::WriteFile("vord.exe", std::string(before.begin(), before.end()));

  PosixFileSystem disk;
  DiskThatStaysFull stays_full(disk);
  FaultyFileSystem faulty(disk);
  FaultyFileSystem& files = c.stays_full ? stays_full : faulty;
  if (c.write_limit >= 0) files.FailWriteAfter("VORD.EXE", c.write_limit);
  if (c.close_fails) files.FailOn(FileOp::kClose, "VORD.EXE", dos::kDiskWriteError);

  Console console(nullptr, nullptr);
  Platform platform{console, files, Arguments{{"nl", "uk"}}, "install"};
  InstallerState state;
  ::testing::internal::CaptureStderr();
  const int code = RunProgram(platform, [&] { RunInstaller(platform, state); });
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code, dos::kDiskWriteError);
  EXPECT_EQ(console.screen().Text(),
            std::string("Changing to .UK\nChanging to .UK\n") + c.report + "\n");
  std::string expected_errors = c.errors;
  if (size_t here = expected_errors.find("{here}"); here != std::string::npos) {
    expected_errors.replace(here, 6, dir.path().string());
  }
  EXPECT_EQ(errors, "install: VORD.EXE: " + expected_errors + "\n");
  std::vector<uint8_t> expected = before;
  if (c.left != Left::kAsItWas) Place(expected, 100, {3, '.', 'U', 'K', 0});
  if (c.left == Left::kPatched) Place(expected, 30000, {3, '.', 'U', 'K', 0});
  const std::string after = TempDir::ReadFile("vord.exe");
  EXPECT_TRUE(after == std::string(expected.begin(), expected.end()));
  if (c.left == Left::kFirstRecordPatched) {
    // The bytes that could not be put back are kept beside it.
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"VORD.EXE.ORIG", "vord.exe"}));
    EXPECT_TRUE(TempDir::ReadFile("VORD.EXE.ORIG") == std::string(before.begin(), before.begin() + 64000));
  } else {
    EXPECT_EQ(TempDir::Names(), std::vector<std::string>{"vord.exe"});
  }
}

constexpr char kWriteReport[] = "Runtime error 101 at 0000:0B44.";
constexpr char kCloseReport[] = "Runtime error 101 at 0000:0B68.";

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteBackTest,
    ::testing::Values(
        // The first record was written when the disk filled up: it is put
        // back.
        WriteBackCase{"FullAfterFirstRecord", 4096, false, false, kWriteReport,
                      "injected failure: disk full; VORD.EXE is as it was", Left::kAsItWas},
        WriteBackCase{"FullFromTheStart", 0, false, false, kWriteReport,
                      "injected failure: disk full; VORD.EXE is as it was", Left::kAsItWas},
        WriteBackCase{"StaysFull", 4096, true, false, kWriteReport,
                      "injected failure: disk full; VORD.EXE is partly patched: its original "
                      "bytes could not be written back; its original first 64000 bytes are "
                      "saved in {here}/VORD.EXE.ORIG",
                      Left::kFirstRecordPatched},
        WriteBackCase{"PutBackButCloseFails", 4096, false, true, kWriteReport,
                      "injected failure: disk full; the original bytes were written back but "
                      "are not confirmed on disk",
                      Left::kAsItWas},
        WriteBackCase{"WrittenButCloseFails", -1, false, true, kCloseReport,
                      "injected failure; VORD.EXE was written but is not confirmed on disk",
                      Left::kPatched}),
    [](const auto& info) { return std::string(info.param.name); });

// The save of the original bytes never replaces an earlier one: it takes the
// first free name, and stderr names it.
TEST(SaveOfTheOriginal, NeverReplacesAnEarlierBackup) {
  std::vector<uint8_t> before = Filler(70000);
  Place(before, 100, {3, '.', 'N', 'L', 0});
  Place(before, 30000, {3, '.', 'N', 'L', 0});
  const std::string original(before.begin(), before.begin() + 64000);
  struct Row {
    const char* what;
    std::vector<std::string> earlier;  // files there before, each holding its own name
    bool folder;                       // VORD.EXE.ORIG is a folder
    bool dangling;                     // VORD.EXE.ORIG is a link to nothing
    const char* saved;                 // where the bytes go
  };
  const Row rows[] = {
      {"no earlier backup", {}, false, false, "VORD.EXE.ORIG"},
      {"one earlier backup", {"VORD.EXE.ORIG"}, false, false, "VORD.EXE.ORIG.1"},
      {"two, in another case", {"vord.exe.orig", "Vord.Exe.Orig.1"}, false, false,
       "VORD.EXE.ORIG.2"},
      {"a folder of that name", {}, true, false, "VORD.EXE.ORIG.1"},
      {"a link to nothing of that name", {}, false, true, "VORD.EXE.ORIG.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    TempDir::WriteFile("vord.exe", std::string(before.begin(), before.end()));
    for (const std::string& name : row.earlier) TempDir::WriteFile(name, name);
    if (row.folder) std::filesystem::create_directory("VORD.EXE.ORIG");
    if (row.dangling) std::filesystem::create_symlink(dir.File("gone"), "VORD.EXE.ORIG");
    const std::vector<std::string> names = TempDir::Names();

    PosixFileSystem disk;
    DiskThatStaysFull files(disk);
    files.FailWriteAfter("VORD.EXE", 4096);
    Console console(nullptr, nullptr);
    Platform platform{console, files, Arguments{{"nl", "uk"}}, "install"};
    InstallerState state;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram(platform, [&] { RunInstaller(platform, state); }),
              dos::kDiskWriteError);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string saved = dir.File(row.saved);
    EXPECT_NE(errors.find("; its original first 64000 bytes are saved in " + saved + "\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(TempDir::ReadFile(row.saved) == original);
    for (const std::string& name : row.earlier) EXPECT_EQ(TempDir::ReadFile(name), name);
    std::vector<std::string> now = TempDir::Names();
    std::erase(now, row.saved);
    EXPECT_EQ(now, names);
  }
}

// A backup that cannot be written whole is no backup: the part written goes
// again, and stderr says that the bytes could not be saved.
TEST(SaveOfTheOriginal, APartOfTheBytesIsRemovedAgain) {
  std::vector<uint8_t> before = Filler(70000);
  Place(before, 100, {3, '.', 'N', 'L', 0});
  Place(before, 30000, {3, '.', 'N', 'L', 0});
  TempDir dir;
  TempDir::WriteFile("vord.exe", std::string(before.begin(), before.end()));

  PosixFileSystem disk;
  DiskThatStaysFull files(disk);
  files.FailWriteAfter("VORD.EXE", 4096);
  files.FailWriteAfter("VORD.EXE.ORIG", 1000);
  Console console(nullptr, nullptr);
  Platform platform{console, files, Arguments{{"nl", "uk"}}, "install"};
  InstallerState state;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunProgram(platform, [&] { RunInstaller(platform, state); }), dos::kDiskWriteError);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("; they could not be saved in " + dir.File("VORD.EXE.ORIG") + " either: "),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.back(), '\n');
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(TempDir::Names(), std::vector<std::string>{"vord.exe"});
}

}  // namespace
}  // namespace vord::installer
