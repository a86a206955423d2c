// Work files as the attacks on them were run, and folder locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/folder_lock.h"
#include "support/posix_file_system_fixture.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Safe creation, as the attacks on the work files were run: another user
// plants a symbolic link or a hard link where the program creates its file.
TEST_F(PosixFileSystemTest, CreationReplacesPlantedLinksAndNeverWritesThroughThem) {
  struct Row {
    const char* what;
    const char* planted;  // the host name of the planted link
    const char* name;     // the name the program creates
    bool hard;
  };
  const Row rows[] = {
      {"symbolic link as the result", "SORT.1", "SORT.1", false},
      {"symbolic link in another case", "sort.1", "SORT.1", false},
      {"symbolic link on the buffer drive", "drive-d/A.$((", "D:A.$((", false},
      {"hard link on the buffer drive", "drive-d/S.$((", "d:s.$((", true},
      {"hard link in the current folder", "TEMP.$((", "TEMP.$((", true},
  };
  for (bool work_file : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (work_file ? " (work file)" : ""));
      TempDir::WriteFile("victim", "precious");
      if (row.hard) {
        fs::create_hard_link("victim", row.planted);
      } else {
        fs::create_symlink(temp_.path() / "victim", row.planted);
      }
      if (work_file) {
        auto file = files_.CreateWorkFile(row.name);
        file->Append("new", 3);
        file->Close();
      } else {
        auto stream = files_.Create(row.name);
        stream->Write("new", 3);
        stream->Close();
      }
      EXPECT_EQ(TempDir::ReadFile("victim"), "precious");
      EXPECT_EQ(fs::hard_link_count("victim"), 1u);
      EXPECT_FALSE(fs::is_symlink(row.planted));
      EXPECT_EQ(TempDir::ReadFile(row.planted), "new");
      fs::remove(row.planted);
    }
  }
}

// The check that follows the creation of a work file, on its descriptor: a
// second name linked to the new file, or another owner, makes it a file that
// is not the program's own.
TEST(CheckCreated, AcceptsOnlyARegularFileWithOneLinkOfTheRunningUser) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  TempDir dir;
  struct Row {
    const char* what;
    std::function<void(int fd)> change;
    int error;
  };
  const Row rows[] = {
      {"as created", [](int) {}, 0},
      {"a second name linked to it", [](int) { ASSERT_EQ(link("NEW", "SECOND"), 0); }, EACCES},
      {"owned by another user",
       [&](int fd) { ASSERT_EQ(fchown(fd, nobody->pw_uid, static_cast<gid_t>(-1)), 0); },
       EACCES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove("NEW");
    std::filesystem::remove("SECOND");
    posix::UniqueFd fd;
    ASSERT_EQ(posix::Open("NEW", O_RDWR | O_CREAT | O_EXCL, 0644, &fd), 0);
    row.change(fd.get());
    EXPECT_EQ(posix::CheckCreated(fd.get()), row.error);
  }
  posix::UniqueFd folder;
  ASSERT_EQ(posix::OpenFolder(".", &folder), 0);
  EXPECT_EQ(posix::CheckCreated(folder.get()), EACCES) << "a folder";
}

TEST_F(PosixFileSystemTest, ADanglingLinkIsReplacedAndItsTargetNeverCreated) {
  fs::create_symlink(temp_.path() / "drive-d" / "VICTIM", "SORT.1");
  auto stream = files_.Create("sort.1");
  stream->Write("r", 1);
  stream->Close();
  EXPECT_FALSE(TempDir::Exists(drive_d_ / "VICTIM"));
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "r");
  EXPECT_FALSE(fs::is_symlink("SORT.1"));
}

TEST_F(PosixFileSystemTest, AWorkFileAppendsReadsAtAnOffsetAndIsCut) {
  auto file = files_.CreateWorkFile("d:a.$((");
  file->Append("hello ", 6);
  file->Append("world", 5);
  char buffer[16];
  ASSERT_EQ(file->ReadAt(0, buffer, sizeof buffer), 11u);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  ASSERT_EQ(file->ReadAt(6, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "wor");
  EXPECT_EQ(file->ReadAt(11, buffer, sizeof buffer), 0u);
  file->Truncate(3);
  file->Append("p!", 2);
  ASSERT_EQ(file->ReadAt(0, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "help!");
  // Bytes discarded keep the file's length and the offsets after them.
  file->Discard(0, 3);
  ASSERT_EQ(file->ReadAt(3, buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "p!");
  file->Truncate(0);
  EXPECT_EQ(file->ReadAt(0, buffer, sizeof buffer), 0u);
  file->Append("again", 5);
  ASSERT_EQ(file->ReadAt(0, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "again");
  EXPECT_EQ(TempDir::ReadFile(drive_d_ / "A.$(("), "again");  // visible while open
  file->Close();
  EXPECT_EQ(TempDir::Names(drive_d_), std::vector<std::string>{"A.$(("});
}

// A child process that holds an flock lock on a folder until it is released.
class LockingChild {
 public:
  // The child runs as user `uid` (the test's own by default).
  explicit LockingChild(const fs::path& folder, uid_t uid = geteuid()) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      // Opened first: the temporary folders are the test user's alone.
      int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (uid != geteuid() && setresuid(uid, uid, uid) != 0) _exit(1);
      char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char byte;
      (void)!read(release[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 'n';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    release_ = release[1];
    locked_ = ok == 'y';
  }
  ~LockingChild() { Release(); }
  bool locked() const { return locked_; }
  // Lets the child end, and waits for it: the lock is gone afterwards.
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST_F(PosixFileSystemTest, AFolderLockedByAnotherProcessIsRefused) {
  LockingChild child(drive_d_);
  ASSERT_TRUE(child.locked());
  EXPECT_FALSE(files_.LockFolder("D:"));
  EXPECT_TRUE(files_.LockFolder(""));  // another folder
  child.Release();
  EXPECT_TRUE(files_.LockFolder("d:"));
}

// Sets an environment variable for as long as the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Anyone who may read a folder may flock it, and may put a file under the
// name of the user's lock file there first: neither keeps the running user
// out. The user's runs decide among themselves by a lock file in a folder
// that only the user may write ($XDG_RUNTIME_DIR), gone with the lock. A
// process of the running user does keep a run out, and is named.
TEST_F(PosixFileSystemTest, AnotherUsersLockOnAFolderDoesNotCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lock as another user";
  constexpr uid_t kOther = 65534;
  const fs::path runtime = temp_.path() / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ScopedVariable variable("XDG_RUNTIME_DIR", runtime.string());
  LockingChild other(drive_d_, kOther);
  ASSERT_TRUE(other.locked());
  const fs::path planted = drive_d_ / (".vord-lock." + std::to_string(geteuid()));
  testing::TempDir::WriteFile(planted, "");
  ASSERT_EQ(chown(planted.c_str(), kOther, kOther), 0);
  {
    const DriveDirectories drives = [this](char letter) -> std::optional<std::string> {
      if (letter == 'D') return drive_d_.string();
      return std::nullopt;
    };
    PosixFileSystem first(drives);
    EXPECT_TRUE(first.LockFolder("D:"));
    const std::vector<std::string> lock_files = testing::TempDir::Names(runtime);
    ASSERT_EQ(lock_files.size(), 1u);
    EXPECT_EQ(lock_files[0].rfind("vord-lock.", 0), 0u) << lock_files[0];
    EXPECT_EQ(testing::TempDir::Names(drive_d_), std::vector<std::string>{planted.filename()})
        << "none of the user's own in the folder";
    PosixFileSystem second(drives);
    EXPECT_FALSE(second.LockFolder("D:"));
    EXPECT_EQ(second.FolderLockHolder("D:"),
              "platform_tests (pid " + std::to_string(getpid()) + ")");
  }
  EXPECT_EQ(testing::TempDir::Names(runtime), std::vector<std::string>{})
      << "the lock file goes with the lock";
  other.Release();
  fs::remove(planted);
  LockingChild own(drive_d_);
  ASSERT_TRUE(own.locked());
  EXPECT_FALSE(files_.LockFolder("D:"));
  EXPECT_NE(files_.FolderLockHolder("D:").find("platform_tests (pid "), std::string::npos);
}

// The folder of the user's lock files is one that only the user may write:
// $XDG_RUNTIME_DIR when it is such a folder, else the user's own folder in
// /tmp, which another user cannot stand in for.
TEST_F(PosixFileSystemTest, TheLockFilesLieInAFolderOnlyTheUserMayWrite) {
  const fs::path runtime = temp_.path() / "runtime";
  const std::string fallback = "/tmp/vord-" + std::to_string(geteuid());
  struct Row {
    const char* what;
    std::optional<std::string> variable;
    fs::perms modes;
    std::string expected;
  };
  const Row rows[] = {
      {"the user's runtime folder", runtime.string(), fs::perms::owner_all, runtime.string()},
      {"a runtime folder others may write", runtime.string(), fs::perms::all, fallback},
      {"a relative runtime folder", "runtime", fs::perms::owner_all, fallback},
      {"no runtime folder", std::nullopt, fs::perms::owner_all, fallback},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::create_directory(runtime);
    fs::permissions(runtime, row.modes);
    ScopedVariable variable("XDG_RUNTIME_DIR", row.variable);
    posix::UniqueFd fd;
    ASSERT_EQ(posix::OpenPrivateLockFolder(&fd), 0);
    struct stat opened;
    struct stat expected;
    ASSERT_EQ(fstat(fd.get(), &opened), 0);
    ASSERT_EQ(stat(row.expected.c_str(), &expected), 0);
    EXPECT_EQ(opened.st_ino, expected.st_ino);
    EXPECT_EQ(opened.st_mode & 077, 0u);
    EXPECT_EQ(opened.st_uid, geteuid());
  }
}

TEST_F(PosixFileSystemTest, AFolderIsLockedOnceUnderAllItsNamesUntilTheOwnerGoes) {
  fs::create_directory("Sub");
  std::string absolute = "C:" + temp_.path().string() + "\\";
  {
    PosixFileSystem files([this](char letter) -> std::optional<std::string> {
      if (letter == 'D') return drive_d_.string();
      if (letter == 'S') return (temp_.path() / "Sub").string();
      return std::nullopt;
    });
    for (const std::string& name : std::vector<std::string>{"", "C:", absolute, temp_.path().string() + "/", "d:",
                             (temp_.path() / "drive-d").string() + "/", "sub/", "S:"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(files.LockFolder(name));
    }
    EXPECT_FALSE(LockingChild(temp_.path()).locked());
    EXPECT_FALSE(LockingChild(drive_d_).locked());
    EXPECT_FALSE(LockingChild(temp_.path() / "Sub").locked());
  }
  EXPECT_TRUE(LockingChild(temp_.path()).locked());
  EXPECT_TRUE(LockingChild(drive_d_).locked());
  EXPECT_EQ(CurrentNames(), std::vector<std::string>{"Sub"});  // no lock files
}

}  // namespace
}  // namespace vord
