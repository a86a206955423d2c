// A whole install with each of its file operations failing in turn: VORD.EXE
// is afterwards either as it was or fully patched, and only a run that
// reported no failure claims success.

#include <gtest/gtest.h>

#include <string>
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
using vord::testing::ScriptedKeys;
using vord::testing::TempDir;

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(InstallFaultSweep, VordExeIsAsItWasOrFullyPatched) {
  TempDir dir;
  // Two records, 5000 bytes apart, in a file longer than the part patched.
  std::vector<uint8_t> image = Filler(70000);
  Place(image, 100, {3, '.', 'N', 'L', 0});
  Place(image, 5100, {3, '.', 'N', 'L', 0});
  std::vector<uint8_t> patched = image;
  Place(patched, 100, {3, '.', 'U', 'K', 0});
  Place(patched, 5100, {3, '.', 'U', 'K', 0});
  const std::string before = Bytes(image);
  const std::string after = Bytes(patched);

  PosixFileSystem real;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " fails");
    TempDir::WriteFile("VORD.EXE", before);
    FaultyFileSystem faulty(real);
    faulty.FailNth(n);
    ScriptedKeys keys("1nl\ruk\r");
    Console console(nullptr, &keys);
    Platform platform{console, faulty, Arguments{}, "install"};
    InstallerState state;
    ::testing::internal::CaptureStderr();
    const int code = RunProgram(platform, [&] { RunInstaller(platform, state); });
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string now = TempDir::ReadFile("VORD.EXE");
    EXPECT_TRUE(now == before || now == after) << "VORD.EXE half patched";
    if (code == 0) {
      EXPECT_EQ(now, after);
    } else {
      EXPECT_NE(errors, "") << "a failure without a word on stderr";
    }
    if (faulty.operations() < n) {
      EXPECT_EQ(code, 0) << "a run without a fault";
      EXPECT_EQ(now, after);
      break;
    }
    if (::testing::Test::HasFailure() || n > 1000) FAIL() << "stopped";
  }
}

}  // namespace
}  // namespace vord::installer
