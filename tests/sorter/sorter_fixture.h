#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "sorter/char_tables.h"
#include "sorter/sorter.h"
#include "support/plain_lines.h"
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

// The words of an input as the scan rules make them, written independently
// of the program: the plain lines; words of 2 or more word characters keep
// 38; the first ÿ becomes IJ.
inline std::vector<std::string> InputWords(const std::string& text) {
  std::vector<std::string> words;
  const std::vector<std::string> lines = PlainLines(text);
  for (const std::string& l : lines) {
    std::string word;
    for (size_t k = 0; k <= l.size(); ++k) {
      unsigned char ch = k < l.size() ? static_cast<unsigned char>(l[k]) : ' ';
      if (WordCharTable[ch] != '*') {
        word += static_cast<char>(ch);
        continue;
      }
      if (word.size() >= 2) {
        word = word.substr(0, 38);
        size_t y = word.find('\x98');
        if (y != std::string::npos) word = (word.substr(0, y) + "IJ" + word.substr(y + 1)).substr(0, 38);
        words.push_back(word);
      }
      word.clear();
    }
  }
  return words;
}

// The words of a result, in order.
inline std::vector<std::string> ResultWords(const std::string& result) {
  std::vector<std::string> words;
  for (const std::string& line : Lines(result)) {
    for (std::string& word : Split(line, " ")) words.push_back(std::move(word));
  }
  return words;
}

// Empty when a result holds every word of its input once, and no other:
// else the count of each and the first word that differs in sorted order.
inline std::string WordsLostOrMadeUp(const std::string& input, const std::string& result) {
  std::vector<std::string> in = InputWords(input);
  std::vector<std::string> out = ResultWords(result);
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  if (in == out) return {};
  auto differ = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
  return std::to_string(out.size()) + " words for " + std::to_string(in.size()) + ", first \"" +
         (differ.first != in.end() ? *differ.first : std::string("(none)")) + "\" against \"" +
         (differ.second != out.end() ? *differ.second : std::string("(none)")) + "\"";
}

}  // namespace vord::testing
