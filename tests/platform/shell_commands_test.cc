// The shell commands erase and copy on the POSIX file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/atomic_copy.h"
#include "support/posix_file_system_fixture.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST_F(PosixFileSystemTest, EraseRemovesEveryOrdinaryMatch) {
  // Three ordinary files match *.$((, while .keep.$(( is hidden and SUB.$(( is a folder, so both
  // stay. The second erase then meets those two alone and must answer File not found, not success.
  for (const char* name : {"@.$((", "A.$((", "z.$((", ".keep.$((", "SORT.1"}) {
    TempDir::WriteFile(name, "x");
  }
  fs::create_directory("SUB.$((");
  TempDir::WriteFile(drive_d_ / "B.$((", "x");

  EXPECT_EQ(files_.EraseFiles("*.$((").message, "");
  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{".keep.$((", "SORT.1", "SUB.$(("}));
  EXPECT_EQ(files_.EraseFiles("*.$((").message, "File not found");
  EXPECT_EQ(files_.EraseFiles("*.$((").code, 2);
  EXPECT_EQ(files_.EraseFiles("d:*.$((").message, "");
  EXPECT_TRUE(TempDir::Names(drive_d_).empty());
  // Erase tells a missing folder from one without a match, where FindAll gives an empty list for
  // both.
  EXPECT_EQ(files_.EraseFiles("nodir\\*.$((").message, "Path not found");
}

TEST_F(PosixFileSystemTest, EraseKeepsAReadOnlyFileAndRemovesTheOthers) {
  for (const char* name : {"A.$((", "B.$((", "C.$(("}) TempDir::WriteFile(name, "x");
  TempDir::MakeReadOnly("B.$((");
  // A refused file does not end the command: whatever the order of removal, A.$(( and C.$(( both
  // go. The result carries the refusal and names the file that stayed.
  CommandResult result = files_.EraseFiles("*.$((");
  EXPECT_EQ(result.code, dos::kAccessDenied);
  EXPECT_EQ(result.message, "Access denied - B.$((");
  EXPECT_EQ(CurrentNames(), std::vector<std::string>{"B.$(("});
}

TEST_F(PosixFileSystemTest, CopyReplacesTheTargetAndLeavesNoTemporaryFile) {
  std::string big(3 << 20, '\0');
  // Makes each 4096-byte block differ from its neighbours: i * 7 repeats every 256 bytes, and i /
  // 4096 adds one per block, so byte 0 is 0 and byte 4096 is 1. A block lost or swapped with the
  // next shows up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  TempDir::WriteFile(drive_d_ / "SORT.1", big);
  TempDir::WriteFile("sort.1", "old contents");

  EXPECT_EQ(files_.CopyFile("D:SORT.1", "SORT.1", {}).message, "");
  EXPECT_EQ(TempDir::ReadFile("sort.1"), big);
  EXPECT_EQ(files_.CopyFile("D:sort.1", "TEMP.$((", {}).message, "");
  EXPECT_EQ(TempDir::ReadFile("TEMP.$(("), big);
  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"TEMP.$((", "sort.1"}));

  TempDir::WriteFile("small", "s");
  EXPECT_EQ(files_.CopyFile("small", "D:", {}).message, "");  // a drive receives the source's name
  EXPECT_EQ(TempDir::ReadFile(drive_d_ / "SMALL"), "s");
  EXPECT_EQ(TempDir::Names(drive_d_), (std::vector<std::string>{"SMALL", "SORT.1"}));
}

TEST_F(PosixFileSystemTest, AFailedCopyLeavesTheTargetAsItWas) {
  TempDir::WriteFile("TARGET", "kept");
  TempDir::WriteFile("LOCKED", "locked");
  TempDir::MakeReadOnly("LOCKED");
  struct Row {
    const char* source;
    const char* target;
    const char* message;
    std::string path;  // the file that failed, as the system names it
  };
  const std::string here = temp_.path().string() + "/";
  // The message names a missing source but not a refused target, so path is what tells which file
  // failed. It is empty for E:x, since a drive without a directory gives no system name.
  const Row rows[] = {
      {"missing", "target", "File not found - missing", here + "missing"},
      {"D:missing", "target", "File not found - D:missing", drive_d_.string() + "/missing"},
      {"target", "locked", "Access denied", here + "LOCKED"},
      {"target", "TARGET", "File cannot be copied onto itself", here + "TARGET"},
      {"target", "nodir\\x", "Path not found", here + "nodir/x"},
      {"target", "E:x", "Invalid drive", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " to " + row.target);
    CommandResult result = files_.CopyFile(row.source, row.target, {});
    EXPECT_EQ(result.message, row.message);
    EXPECT_EQ(result.path, row.path);
    EXPECT_FALSE(result.detail.empty());
  }
  EXPECT_EQ(TempDir::ReadFile("TARGET"), "kept");
  EXPECT_EQ(TempDir::ReadFile("LOCKED"), "locked");
  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"LOCKED", "TARGET"}));
}

// True when the current folder holds a file under a copy's hidden name.
bool HiddenCopyNameHere() {
  std::vector<std::string> names = TempDir::Names();
  // rfind with position 0 can match at the start alone, so this tests for a prefix without
  // searching the rest of the name.
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.rfind(posix::kCopyLeftoverPrefix, 0) == 0;
  });
}

// The copy's every path, reached by replacing its system calls: the kernel
// copy refused or stopping early (the read-and-write fallback), short writes,
// and failures on either side; each into a file without a name, and into a
// file under a hidden name where the file system refuses files without one.
TEST_F(PosixFileSystemTest, CopyDeliversEveryByteOrFailsOnTheRightSide) {
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 999);
  posix::CopyCalls system = posix::SystemCopyCalls();
  // EXDEV is what copy_file_range may give for two different file systems. The copy then has to go
  // on with read and write.
  auto refuse = [](int, int, size_t) -> ssize_t {
    errno = EXDEV;
    return -1;
  };
  // The replaced copy_range, read and write fail as system calls do, with -1 and errno. close and
  // open_unnamed instead return the error number itself, as with EIO and EOPNOTSUPP below.
  struct Row {
    const char* what;
    std::function<ssize_t(int, int, size_t)> copy_range;
    std::function<ssize_t(int, char*, size_t)> read;
    std::function<ssize_t(int, const char*, size_t)> write;
    int code;
    const char* message;
    std::function<int(int)> close = nullptr;  // the system's when null
  };
  // Shared by the lambdas that count their calls. They capture it by reference, so setting it to 0
  // before a row makes that row's next call number one.
  int calls = 0;
  const Row rows[] = {
      {"the kernel copy", system.copy_range, system.read, system.write, 0, ""},
      {"the kernel copy refused", refuse, system.read, system.write, 0, ""},
      {"the kernel copy stopping early",
       [&](int in, int out, size_t) -> ssize_t {
         // Copies 4096 bytes and then reports 0, as at the end of the source. The null offsets
         // make the kernel use and advance the positions of both descriptors, so a following read
         // and write go on at byte 4096.
         return ++calls == 1 ? copy_file_range(in, nullptr, out, nullptr, 4096, 0) : 0;
       },
       system.read, system.write, 0, ""},
      {"short writes", refuse, system.read,
       [&](int fd, const char* data, size_t size) {
         // Takes at most 1000 to 1006 bytes at a time, so the pieces fall on uneven borders. Code
         // that ignored the returned count would lose bytes.
         return write(fd, data, std::min<size_t>(size, 1000 + (++calls % 7)));
       },
       0, ""},
      {"a read fault", refuse,
       [&](int fd, char* data, size_t size) -> ssize_t {
         if (++calls == 1) return read(fd, data, std::min<size_t>(size, 100));
         errno = EIO;
         return -1;
       },
       system.write, dos::kDiskReadError, "Read fault reading src"},
      {"a read fault in the kernel copy",
       [&](int, int, size_t) -> ssize_t {
         // EIO from a call that both reads and writes does not say which side failed. This row's
         // read fails too, which puts the fault on the source.
         errno = EIO;
         return -1;
       },
       [&](int, char*, size_t) -> ssize_t {
         errno = EIO;
         return -1;
       },
       system.write, dos::kDiskReadError, "Read fault reading src"},
      {"a write fault", refuse, system.read,
       [&](int, const char*, size_t) -> ssize_t {
         errno = EIO;
         return -1;
       },
       dos::kDiskWriteError, "Write fault writing target"},
      {"a write that makes no progress", refuse, system.read,
       [&](int, const char*, size_t) -> ssize_t { return 0; }, dos::kDiskWriteError,
       "Insufficient disk space"},
      {"a full disk in the kernel copy",
       [&](int, int, size_t) -> ssize_t {
         // read and write would work here, so the expected failure shows that a full disk ends the
         // copy instead of leading to the fallback.
         errno = ENOSPC;
         return -1;
       },
       system.read, system.write, dos::kDiskWriteError, "Insufficient disk space"},
      // The source cut while it is copied, or a file system that ends a read
      // early: what was copied is not all of the source.
      {"a read that ends early", refuse,
       [&](int fd, char* data, size_t size) -> ssize_t {
         return ++calls == 1 ? read(fd, data, std::min<size_t>(size, 100)) : 0;
       },
       system.write, dos::kDiskReadError, "Read fault reading src"},
      {"the kernel copy and then the read ending early",
       [&](int in, int out, size_t) -> ssize_t {
         return ++calls == 1 ? copy_file_range(in, nullptr, out, nullptr, 4096, 0) : 0;
       },
       [](int, char*, size_t) -> ssize_t { return 0; }, system.write, dos::kDiskReadError,
       "Read fault reading src"},
      {"a failed close of the copy", system.copy_range, system.read, system.write,
       dos::kDiskWriteError, "Write fault writing target",
       [](int fd) {
         // Closes the descriptor for real before reporting EIO, so the row leaks none. An error at
         // close can be the first sign of a lost write, so the target must not be replaced after
         // it.
         close(fd);
         return EIO;
       }},
  };
  TempDir::WriteFile("SRC", big);
  for (const bool unnamed : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (unnamed ? "" : ", files without a name refused"));
      calls = 0;
      // A row that succeeds leaves big in TARGET, so the old content is put back before the next
      // one.
      TempDir::WriteFile("TARGET", "kept");
      posix::CopyCalls copy = system;
      bool hidden_name_used = false;
      // Looks at the folder in the middle of the copy, since a hidden name is gone again by the
      // end. The lambda refers to this iteration's row and flag, so new calls must be set before a
      // later iteration copies.
      copy.copy_range = [&](int in, int out, size_t size) {
        hidden_name_used = hidden_name_used || HiddenCopyNameHere();
        return row.copy_range(in, out, size);
      };
      copy.read = row.read;
      copy.write = row.write;
      if (row.close) copy.close = row.close;
      if (!unnamed) {
        copy.open_unnamed = [](const char*, posix::UniqueFd*) { return EOPNOTSUPP; };
      }
      files_.SetCopyCalls(copy);
      CommandResult result = files_.CopyFile("src", "target", {});
      EXPECT_EQ(result.code, row.code);
      EXPECT_EQ(result.message, row.message);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing 3 MiB of bytes.
      EXPECT_TRUE(TempDir::ReadFile("TARGET") == (row.code == 0 ? big : "kept"));
      EXPECT_EQ(hidden_name_used, !unnamed);
      EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"SRC", "TARGET"}));
    }
  }
}

// A copy from the very file that was written: another file put in its place
// under its name, a link to one included, is access denied, and nothing is
// written; a pipe put there does not make the copy wait.
TEST_F(PosixFileSystemTest, ACopyFromTheFileWrittenRefusesAnyOtherInItsPlace) {
  TempDir::WriteFile("secret", "secret");
  chmod("secret", 0600);
  const fs::path written = drive_d_ / "SORT.1";
  struct Row {
    const char* what;
    std::function<void()> put;  // puts another file in the place of the one written
  };
  // A null put leaves the written file in place, the one case that must succeed. The link to KEPT
  // leads to the right file and is refused all the same: the name itself must be the file written.
  const Row rows[] = {
      {"the file written", nullptr},
      {"a symbolic link to another file",
       [&] { fs::create_symlink(temp_.path() / "secret", written); }},
      {"a symbolic link to the file written",
       [&] { fs::create_symlink(drive_d_ / "KEPT", written); }},
      {"a hard link to another file", [&] { fs::create_hard_link("secret", written); }},
      {"another file", [&] { TempDir::WriteFile(written, "other"); }},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(written.c_str(), 0666), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(drive_d_ / "KEPT");
    auto stream = files_.Create("d:sort.1");
    stream->Write("result", 6);
    stream->Close();
    const FileId id = stream->Id();
    if (row.put) {
      // Renaming keeps the written file alive as KEPT. Were it deleted, its inode number could go
      // to the file put in its place, and an id built from that number could match.
      fs::rename(written, drive_d_ / "KEPT");  // as another user of that folder could
      row.put();
    }
    CommandResult result = files_.CopyFile("D:SORT.1", "SORT.1", id);
    if (!row.put) {
      EXPECT_EQ(result.message, "");
      EXPECT_EQ(TempDir::ReadFile("SORT.1"), "result");
    } else {
      EXPECT_EQ(result.code, dos::kAccessDenied);
      EXPECT_EQ(result.message, "Access denied");
      EXPECT_EQ(result.path, written.string());
      EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"secret"}));
    }
    // Clears both names for the next row. fs::remove takes away a link and not what it leads to,
    // so secret survives; KEPT goes at the top of the loop.
    fs::remove("SORT.1");
    fs::remove(written);
  }
}

TEST_F(PosixFileSystemTest, CopyReplacesALinkedTargetAndRemovesLeftoversOfAKilledCopy) {
  TempDir::WriteFile("victim", "precious");
  TempDir::WriteFile("SRC", "copied");
  // Both targets are other ways to reach victim. Opening them for writing would overwrite its
  // content, so the copy must put a new file under the name instead.
  fs::create_symlink(temp_.path() / "victim", "SORT.1");
  fs::create_hard_link("victim", drive_d_ / "SORT.1");
  // No process can have a number this high (the kernel allows up to 2^22).
  TempDir::WriteFile(".vord-copy.999999999.0", "left by a killed copy");
  TempDir::WriteFile(".keep", "not ours");

  EXPECT_EQ(files_.CopyFile("src", "sort.1", {}).message, "");
  EXPECT_EQ(files_.CopyFile("src", "d:sort.1", {}).message, "");
  EXPECT_EQ(TempDir::ReadFile("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink("SORT.1"));
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "copied");
  EXPECT_EQ(TempDir::ReadFile(drive_d_ / "SORT.1"), "copied");
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{".keep", "SORT.1", "SRC", "drive-d",
                                                        "victim"}));
}

TEST_F(PosixFileSystemTest, ACopyKilledHalfwayLeavesNoNameBehind) {
  TempDir::WriteFile("SRC", std::string(3 << 20, 's'));
  TempDir::WriteFile("TARGET", "kept");
  posix::CopyCalls calls = posix::SystemCopyCalls();
  calls.copy_range = [](int, int, size_t) -> ssize_t {
    errno = EXDEV;
    return -1;
  };
  int writes = 0;
  calls.write = [&](int fd, const char* data, size_t size) -> ssize_t {
    // _exit runs no destructors and no exit handlers, so nothing in the program can clean up after
    // the first write.
    if (++writes == 2) _exit(9);  // as if killed in the middle of the copy
    return write(fd, data, size);
  };
  files_.SetCopyCalls(calls);
  pid_t child = fork();
  if (child == 0) {
    // The child exits with 0 if CopyFile returns, so the 9 checked below proves that the second
    // write was reached. _exit also keeps the child from going on with the parent's tests.
    files_.CopyFile("src", "target", {});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(TempDir::ReadFile("TARGET"), "kept");
  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"SRC", "TARGET"}));
}

}  // namespace
}  // namespace vord
