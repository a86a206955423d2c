#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "sorter/sorter.h"
#include "support/scripted_keys.h"
#include "support/temp_dir.h"

namespace vord::testing {

// A sort run in a fresh current directory, on the real file layer, with the
// console kept in memory. Drive D: is the subdirectory "ramdisk".
class SorterTest : public ::testing::Test {
 protected:
  SorterTest() { std::filesystem::create_directory(dir.path() / "ramdisk"); }

  // Runs VORD-S with these arguments; keys are the answers it may read.
  int Sort(std::vector<std::string> args, std::string_view keys = "") {
    ScriptedKeys scripted(keys);
    Console console(display, &scripted);
    Platform platform{console, *files, Arguments{std::move(args)}, "VORD-S"};
    int code = SorterMain(platform, settings);
    screen = console.screen().Text();
    return code;
  }

  // Sorts a text of CR LF lines at a depth and gives SORT.1.
  std::string SortText(std::string_view text, int depth) {
    TempDir::WriteFile("IN.TXT", text);
    EXPECT_EQ(Sort({"IN.TXT", std::to_string(depth)}), 0) << screen;
    return TempDir::ReadFile("SORT.1");
  }

  TempDir dir;
  std::string ramdisk = (dir.path() / "ramdisk").string();
  PosixFileSystem real_files{[this](char letter) -> std::optional<std::string> {
    if (letter == 'D') return ramdisk;
    return std::nullopt;
  }};
  FileSystem* files = &real_files;
  SorterSettings settings;
  Display* display = nullptr;  // sees every change of the screen, when set
  std::string screen;
};

// The parts of a text that each end at `separator` (the last may end at
// the end of the text instead).
inline std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return parts;
}

// The lines of a CR LF text, without their ends.
inline std::vector<std::string> Lines(std::string_view text) { return Split(text, "\r\n"); }

// Empty when two CR LF texts are equal; otherwise where they first differ,
// short enough for a failure message on texts of megabytes.
inline std::string Difference(std::string_view actual, std::string_view expected) {
  if (actual == expected) return {};
  const std::vector<std::string> a = Lines(actual);
  const std::vector<std::string> e = Lines(expected);
  size_t line = 0;
  while (line < a.size() && line < e.size() && a[line] == e[line]) ++line;
  auto show = [&](const std::vector<std::string>& lines) {
    return line < lines.size() ? "\"" + lines[line] + "\"" : std::string("(no line)");
  };
  return "line " + std::to_string(line + 1) + " of " + std::to_string(a.size()) + " (expected " +
         std::to_string(e.size()) + "): " + show(a) + ", expected " + show(e);
}

}  // namespace vord::testing
