#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

namespace vord {

// A temporary current directory (drive C:) and a second directory that is
// drive D:; no other drive exists.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest()
      : drive_d_(temp_.path() / "drive-d"),
        files_([this](char letter) -> std::optional<std::string> {
          if (letter == 'D') return drive_d_.string();
          return std::nullopt;
        }) {
    std::filesystem::create_directory(drive_d_);
  }

  std::string ReadAll(std::string_view name) {
    auto stream = files_.OpenRead(name);
    std::string bytes;
    char buffer[4096];
    while (size_t n = stream->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    stream->Close();
    return bytes;
  }
  void WriteAll(std::string_view name, std::string_view bytes) {
    auto stream = files_.Create(name);
    stream->Write(bytes.data(), bytes.size());
    stream->Close();
  }
  // The RunError that `action` throws; fails the test when it throws none.
  template <typename Action>
  RunError ErrorOf(Action action) {
    try {
      action();
    } catch (const RunError& error) {
      return error;
    }
    ADD_FAILURE() << "no RunError";
    return RunError{0, FileOp::kOpenRead, "", ""};
  }
  // The names in the current directory that are not the drive D directory.
  std::vector<std::string> CurrentNames() {
    std::vector<std::string> names = testing::TempDir::Names();
    std::erase(names, "drive-d");
    return names;
  }

  testing::TempDir temp_;
  std::filesystem::path drive_d_;
  PosixFileSystem files_;
};

}  // namespace vord
