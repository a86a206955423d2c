// The buffer folder as another user of it may change it while a run goes on.

#include <malloc.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "sorter/spill_store.h"
#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

namespace fs = std::filesystem;

// Does `put` once, just before the first copy to `target`: as another user
// who can write the buffer folder could, while the run goes on.
class BeforeCopy : public FileSystemWrapper {
 public:
  BeforeCopy(FileSystem& inner, std::string target, std::function<void()> put)
      : FileSystemWrapper(inner), target_(std::move(target)), put_(std::move(put)) {}
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override {
    if (put_ && target == target_) std::exchange(put_, nullptr)();
    return FileSystemWrapper::CopyFile(source, target, source_id);
  }

 private:
  std::string target_;
  std::function<void()> put_;
};

// Notes, when the result is copied back from the buffer drive, the files the
// run holds open and the heap it holds, and the heap it held at its highest
// while it made its spill files.
class CopyBackWatch : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    held_making_spill_files = std::max(held_making_spill_files, HeapHeld());
    return FaultyFileSystem::CreateWorkFile(name);
  }
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override {
    open_at_copy = open_files();
    held_at_copy = HeapHeld();
    return FaultyFileSystem::CopyFile(source, target, source_id);
  }
  // The bytes the heap holds, in small blocks and in mapped ones.
  static int64_t HeapHeld() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  }

  int open_at_copy = -1;
  int64_t held_at_copy = -1;
  int64_t held_making_spill_files = 0;
};

class BufferFolderTest : public SorterTest {};

// The copy back reads and writes through a buffer of its own; by then every
// spill file is closed and the spill store's memory given back, so that the
// copy adds nothing to the run's highest use of memory.
TEST_F(BufferFolderTest, TheCopyBackFindsTheSpillFilesClosedAndTheirMemoryGivenBack) {
  TempDir::WriteFile("IN.TXT", TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT"));
  for (const char* buffer : {"D:", "ramdisk/"}) {
    SCOPED_TRACE(buffer);
    CopyBackWatch watch(real_files);
    files = &watch;
    ASSERT_EQ(Sort({"IN.TXT", "38", buffer}), 0) << screen;
    files = &real_files;
    EXPECT_EQ(watch.open_at_copy, 0) << "files open at the copy back";
#if !defined(__SANITIZE_ADDRESS__)  // whose heap the C library does not see
    EXPECT_LE(watch.held_at_copy + static_cast<int64_t>(SpillStore::kArenaSize), watch.held_making_spill_files)
        << "heap at the copy back, and while the spill files were made";
#endif
  }
}

TEST_F(BufferFolderTest, AResultReplacedOnTheBufferDriveIsNeverCopiedHere) {
  TempDir::WriteFile("SECRET", "secret words of root\r\n");
  chmod("SECRET", 0600);
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  const fs::path result = fs::path(ramdisk) / "SORT.1";
  struct Row {
    const char* what;
    bool pass_by_pass;   // every pass runs, and copies the result of the one before
    const char* target;  // the copy before which the result is replaced
    std::function<void()> put;
    int code;
  };
  const Row rows[] = {
      {"a link to a file of root's, before the final copy", false, "SORT.1",
       [&] { fs::create_symlink(dir.path() / "SECRET", result); }, dos::kAccessDenied},
      {"another file, before the final copy", false, "SORT.1",
       [&] { TempDir::WriteFile(result, "planted\r\n"); }, dos::kAccessDenied},
      // The failed copy ends the run before the next pass.
      {"a link to a file of root's, before pass 3", true, "TEMP.$((",
       [&] { fs::create_symlink(dir.path() / "SECRET", result); }, dos::kAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    settings.finish_in_memory = !row.pass_by_pass;
    BeforeCopy swapping(real_files, row.target, [&] {
      fs::rename(result, fs::path(ramdisk) / "WRITTEN");
      row.put();
    });
    files = &swapping;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort({"IN.TXT", "3", "D:"}), row.code);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    files = &real_files;

    EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
    EXPECT_FALSE(TempDir::Exists("SORT.1"));
    EXPECT_FALSE(TempDir::Exists("TEMP.$(("));
    if (row.code == dos::kAccessDenied) {
      EXPECT_NE(screen.find("Access denied\nRuntime error 005 at 0000:0C7C.\n"), std::string::npos)
          << screen;
      EXPECT_EQ(errors, "VORD-S: " + result.string() + ": not the file that was written there\n");
    }
    fs::remove(result);
    fs::remove(fs::path(ramdisk) / "WRITTEN");
  }
}

// A buffer folder that is the current folder is no buffer drive: its run asks
// about the room on this drive alone, as a run without one does.
TEST_F(BufferFolderTest, ABufferFolderThatIsThisFolderAsksAsARunWithoutOne) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  std::string alone_screen;
  for (const std::string& buffer : {std::string(), std::string("./"), dir.path().string()}) {
    SCOPED_TRACE("buffer \"" + buffer + "\"");
    FaultyFileSystem faulty(real_files);
    faulty.SetDiskFree(0, 11);  // less than 2.5 times the 10 bytes
    files = &faulty;
    std::vector<std::string> args = {"IN.TXT", "3"};
    if (!buffer.empty()) args.push_back(buffer);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort(args, "n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "VORD-S: " + dir.File("IN.TXT") + ": less free space on " + dir.path().string() +
                  " than 2.50 times its size\n");
    files = &real_files;
    if (buffer.empty()) alone_screen = screen;
    EXPECT_EQ(screen, alone_screen);
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
  }
  EXPECT_EQ(alone_screen,
            "Warning free space on disk C: is less then 2.50 times file size !!\n"
            "Continue [Y or N] N\n");
}

}  // namespace
}  // namespace vord::testing
