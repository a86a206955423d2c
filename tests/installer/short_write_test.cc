// The write-back of VORD.EXE when the system writes less than it was asked
// to, as pwrite may: the rest is written, not taken as done.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "installer_test_support.h"
#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

namespace {

// While positive, each pwrite of this program writes at most this many bytes.
std::atomic<size_t> g_write_cap{0};
// The writes cut short so far.
std::atomic<int> g_short_writes{0};

ssize_t CappedPwrite(int fd, const void* data, size_t size, off_t offset) {
  const size_t cap = g_write_cap.load();
  if (cap > 0 && size > cap) {
    size = cap;
    ++g_short_writes;
  }
  return syscall(SYS_pwrite64, fd, data, size, offset);
}

}  // namespace

// These stand in for the C library's functions in this test program, so that
// a test can make the system write less than asked.
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) noexcept {
  return CappedPwrite(fd, data, size, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) noexcept {
  return CappedPwrite(fd, data, size, offset);
}

namespace vord::installer {
namespace {

using testing::Filler;
using testing::Place;
using vord::testing::TempDir;

TEST(ShortWriteTest, TheRestOfAShortWriteIsWritten) {
  TempDir dir;
  std::vector<uint8_t> bytes = Filler(70000);
  Place(bytes, 100, {3, '.', 'N', 'L', 0});
  Place(bytes, 30000, {3, '.', 'N', 'L', 0});
  TempDir::WriteFile("VORD.EXE", std::string(bytes.begin(), bytes.end()));

  PosixFileSystem files;
  Console console(nullptr, nullptr);
  Platform platform{console, files, Arguments{{"nl", "uk"}}, "install"};
  InstallerState state;
  g_short_writes = 0;
  g_write_cap = 4096;
  const int code = RunProgram(platform, [&] { RunInstaller(platform, state); });
  g_write_cap = 0;

  EXPECT_EQ(code, 0);
  EXPECT_GT(g_short_writes.load(), 0) << "the write-back no longer goes through pwrite";
  Place(bytes, 100, {3, '.', 'U', 'K', 0});
  Place(bytes, 30000, {3, '.', 'U', 'K', 0});
  EXPECT_TRUE(TempDir::ReadFile("VORD.EXE") == std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace vord::installer
