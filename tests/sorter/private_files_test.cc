// What other users of the machine can do to a run: read or change its work
// files, move its buffer folder, leave their files beside its own. The run's
// files stay its user's, its buffer folder the one it checked, and it
// removes no file it did not make.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

namespace fs = std::filesystem;

// The modes (the permission bits) of every file the run creates, looked at
// right after its creation, by the name the run gave it.
class ModeWatch : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<OutputStream> Create(std::string_view name) override {
    auto stream = FaultyFileSystem::Create(name);
    Look(name);
    return stream;
  }
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    auto file = FaultyFileSystem::CreateWorkFile(name);
    Look(name);
    return file;
  }
  void Rename(std::string_view from, std::string_view to) override {
    FaultyFileSystem::Rename(from, to);
    Look(to);
  }
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override {
    CommandResult result = FaultyFileSystem::CopyFile(source, target, source_id);
    Look(target);
    return result;
  }
  // "NAME mode" for each file made, in the order made.
  std::vector<std::string> made;

 private:
  void Look(std::string_view name) {
    struct stat st;
    const std::string path = SystemPath(name);
    const int mode = lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    char text[16];
    std::snprintf(text, sizeof text, " %03o", mode);
    made.push_back(UpperAscii(name) + text);
  }
};

// Sets the umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

int ModeOf(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class PrivateFilesTest : public SorterTest {
 protected:
  std::string Text() {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "ba bb ab ca\r\n";
    return text;
  }
};

// Every file of the run's own is the user's alone from its creation on, under
// any umask; SORT.1 here, the result, is as any file the user makes.
TEST_F(PrivateFilesTest, WorkFilesAreTheUsersAloneWhateverTheUmask) {
  TempDir::WriteFile("IN.TXT", Text());
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool pass_by_pass;  // holes refused: the passes hand on TEMP.$((
  };
  const Row rows[] = {
      {"here, pass by pass (TEMP.$(( renamed)", {"IN.TXT", "3"}, true},
      {"buffer drive, pass by pass (TEMP.$(( copied)", {"IN.TXT", "3", "D:"}, true},
      {"buffer drive, one pass", {"IN.TXT", "3", "D:"}, false},
  };
  for (const mode_t mask : {mode_t{000}, mode_t{022}, mode_t{0277}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", umask " + std::to_string(mask));
      for (const auto& entry : fs::directory_iterator(ramdisk)) fs::remove(entry.path());
      fs::remove("SORT.1");
      ModeWatch watch(real_files);
      if (row.pass_by_pass) watch.RefuseDiscard();
      settings.finish_budget = row.pass_by_pass ? 4096 : SpillStore::kArenaSize;
      files = &watch;
      int code;
      {
        Umask umask_of_row(mask);
        code = Sort(row.args);
      }
      files = &real_files;
      ASSERT_EQ(code, 0) << screen;
      bool renamed = false;
      bool copied_between = false;
      for (const std::string& made : watch.made) {
        const bool result_here = made.rfind("SORT.1 ", 0) == 0;
        renamed |= made.rfind("TEMP.$(( ", 0) == 0 && row.args.size() == 2;
        copied_between |= made.rfind("TEMP.$(( ", 0) == 0 && row.args.size() == 3;
        if (result_here) continue;
        EXPECT_EQ(made.substr(made.size() - 3), "600") << made;
      }
      EXPECT_EQ(renamed || copied_between, row.pass_by_pass);
      EXPECT_EQ(ModeOf("SORT.1"), static_cast<int>(0666 & ~mask));
      if (row.args.size() == 3) {
        EXPECT_EQ(ModeOf(fs::path(ramdisk) / "SORT.1"), 0600);
      }
    }
  }
}

// A copy's temporary file is private while it is written, also where the
// file system gives it a name.
TEST_F(PrivateFilesTest, ACopysNamedTemporaryIsPrivateWhileWritten) {
  TempDir::WriteFile(fs::path(ramdisk) / "SORT.1", std::string(300000, 'x'));
  posix::CopyCalls calls = posix::SystemCopyCalls();
  calls.open_unnamed = [](const char*, posix::UniqueFd*) { return EOPNOTSUPP; };
  calls.copy_range = [](int, int, size_t) -> ssize_t {
    errno = EXDEV;
    return -1;
  };
  std::vector<int> modes;
  calls.write = [&](int fd, const char* data, size_t size) {
    struct stat st;
    if (fstat(fd, &st) == 0) modes.push_back(static_cast<int>(st.st_mode & 0777));
    return ::write(fd, data, size);
  };
  real_files.SetCopyCalls(calls);
  Umask open_to_all(000);
  real_files.KeepPrivate("D:*");
  EXPECT_EQ(real_files.CopyFile("D:SORT.1", "SORT.1", {}).message, "");
  EXPECT_EQ(real_files.CopyFile("D:SORT.1", "D:COPY", {}).message, "");
  ASSERT_FALSE(modes.empty());
  for (int mode : modes) EXPECT_EQ(mode, 0600);
  EXPECT_EQ(ModeOf("SORT.1"), 0666) << "the result here follows the umask";
  EXPECT_EQ(ModeOf(fs::path(ramdisk) / "COPY"), 0600);
}

// Does `then` once, right after the run has created a work file whose name
// matches `created`.
class AfterCreated : public FaultyFileSystem {
 public:
  AfterCreated(FileSystem& inner, std::string created, std::function<void()> then)
      : FaultyFileSystem(inner), created_(std::move(created)), then_(std::move(then)) {}
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    auto file = FaultyFileSystem::CreateWorkFile(name);
    if (then_ && WildcardMatch(created_, name)) std::exchange(then_, nullptr)();
    return file;
  }

 private:
  std::string created_;
  std::function<void()> then_;
};

// The buffer folder is the one the run checked, to its end: a folder put in
// its place, or beside it under the name in another case, gets nothing.
TEST_F(PrivateFilesTest, TheBufferFolderReplacedMidRunKeepsTheRunInTheFolderItOpened) {
  TempDir::WriteFile("IN.TXT", Text());
  const std::string expected = SortText(Text(), 3);
  fs::remove("SORT.1");
  const fs::path moved = dir.path() / "moved";
  const fs::path cased = dir.path() / "VicBuf";
  const fs::path look_alike = dir.path() / "vicbuf";
  struct Row {
    const char* what;
    std::string buffer;
    fs::path opened;  // where the run's files are afterwards
    fs::path other;   // the folder that must stay empty
    std::function<void()> then;
  };
  const Row rows[] = {
      {"renamed, another made in its place", "D:", moved, ramdisk,
       [&] {
         fs::rename(ramdisk, moved);
         fs::create_directory(ramdisk);
       }},
      {"typed in another case, the look-alike made meanwhile", look_alike.string(), cased,
       look_alike, [&] { fs::create_directory(look_alike); }},
  };
  fs::create_directory(cased);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AfterCreated after(real_files, "*A.$((", row.then);
    files = &after;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort({"IN.TXT", "3", row.buffer}), 0) << screen;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    files = &real_files;
    EXPECT_EQ(Difference(TempDir::ReadFile("SORT.1"), expected), "");
    EXPECT_EQ(TempDir::Names(row.opened), std::vector<std::string>{"SORT.1"});
    EXPECT_EQ(TempDir::Names(row.other), std::vector<std::string>{});
  }
}

// The clean-up of a run that ends early removes the files it made, not a
// file that took the name of one of them meanwhile.
TEST_F(PrivateFilesTest, TheCleanUpLeavesAFilePutInPlaceOfAWorkFile) {
  TempDir::WriteFile("IN.TXT", Text());
  const fs::path spill = fs::path(ramdisk) / "Q.$((";
  AfterCreated after(real_files, "D:Q.$((", [&] {
    fs::rename(spill, fs::path(ramdisk) / "MOVED");
    TempDir::WriteFile(spill, "another program's\r\n");
    RequestBreak();
  });
  files = &after;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Sort({"IN.TXT", "3", "D:"}), 255) << screen;
  ::testing::internal::GetCapturedStderr();
  files = &real_files;
  EXPECT_EQ(TempDir::ReadFile(spill), "another program's\r\n");
  EXPECT_FALSE(TempDir::Exists(fs::path(ramdisk) / "A.$((")) << "the run's own go";
}

// A copy between passes that fails ends the run with its own reason, its
// message whole on the screen, and the result of the pass before it kept.
TEST_F(PrivateFilesTest, AFailedCopyBetweenPassesEndsTheRunAndKeepsThePassResult) {
  TempDir::WriteFile("IN.TXT", Text());
  const fs::path result = fs::path(ramdisk) / "SORT.1";
  struct Row {
    const char* what;
    int code;
    const char* message;
  };
  const Row rows[] = {
      {"disk full", dos::kDiskWriteError, "Insufficient disk space"},
      {"access denied", dos::kAccessDenied, "Access denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FaultyFileSystem faulty(real_files);
    faulty.RefuseDiscard();
    faulty.FailCommand("copy", row.message, row.code);
    settings.finish_budget = 4096;
    files = &faulty;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort({"IN.TXT", "3", "D:"}), row.code);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    files = &real_files;
    char report[64];
    std::snprintf(report, sizeof report, "%s\nRuntime error %03d at 0000:0C7C.\n", row.message,
                  row.code);
    EXPECT_NE(screen.find(report), std::string::npos) << screen;
    EXPECT_EQ(errors, "VORD-S: D:SORT.1: " + std::string(row.message) + "\n");
    EXPECT_FALSE(TempDir::Exists("TEMP.$(("));
    EXPECT_GT(fs::file_size(result), 0u) << "the result of pass 2";
    fs::remove(result);
  }
}

// The copy back removes what a killed copy of this user left, and nothing
// else: not the input behind a link, nor another program's or user's file.
TEST_F(PrivateFilesTest, TheCopyLeavesForeignFilesOfItsKindAndTheInputAlone) {
  const std::string expected = SortText("ba bb ab ca\r\n", 3);
  fs::remove("SORT.1");
  fs::remove("IN.TXT");
  TempDir::WriteFile(".vord-copy.my-words", "ba bb ab ca\r\n");
  fs::create_symlink(".vord-copy.my-words", "IN.TXT");
  TempDir::WriteFile(".vord-copy.backup", "kept\r\n");
  TempDir::WriteFile(".vord-copy.1.0", "of init, running\r\n");
  TempDir::WriteFile(".vord-copy.999999999.0", "of a dead run\r\n");
  TempDir::WriteFile(".vord-copy.999999999.1", "of a dead run of another user\r\n");
  ASSERT_EQ(chown(".vord-copy.999999999.1", 65534, 65534), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Sort({"IN.TXT", "3", "D:"}), 0) << screen;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(TempDir::Names(),
            (std::vector<std::string>{".vord-copy.1.0", ".vord-copy.999999999.1",
                                      ".vord-copy.backup", ".vord-copy.my-words", "IN.TXT",
                                      "SORT.1", "ramdisk"}));
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), expected);
}

}  // namespace
}  // namespace vord::testing
