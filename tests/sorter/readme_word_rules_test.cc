// The README's tables of what counts as a word against the sorter's own
// tables, so that the README cannot drift from the program.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "sorter/char_tables.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;

// The rows of the tables of the README's section `heading`, each as its
// cells without the blanks around them; the header and separator rows left
// out.
std::vector<std::vector<std::string>> TableRows(const std::string& readme, const std::string& heading) {
  const size_t start = readme.find("\n" + heading + "\n");
  const size_t end = readme.find("\n## ", start + 1);
  std::istringstream section(readme.substr(start, end - start));
  std::vector<std::vector<std::string>> rows;
  bool header = true;
  for (std::string line; std::getline(section, line);) {
    if (line.size() < 2 || line[0] != '|') {
      header = true;
      continue;
    }
    if (header || line.find("---") != std::string::npos) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

// The codes of the ranges written "0x41-0x5A" or "0x27" in `text`.
std::vector<int> CodeRanges(const std::string& text) {
  std::vector<int> codes;
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 1)) {
    unsigned first = 0, last = 0;
    int used = 0;
    if (std::sscanf(text.c_str() + at, "0x%x-0x%x%n", &first, &last, &used) == 2) {
      for (unsigned code = first; code <= last; ++code) codes.push_back(static_cast<int>(code));
      at += static_cast<size_t>(used) - 1;
    } else if (std::sscanf(text.c_str() + at, "0x%x", &first) == 1) {
      codes.push_back(static_cast<int>(first));
    }
  }
  return codes;
}

// The codes of the characters that `text` lists first, one character to a
// word (a comma after one allowed), up to its first longer word.
std::vector<int> ListedCharacters(const std::string& text) {
  std::vector<int> codes;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word.back() == ',') word.pop_back();
    const std::string byte = Utf8ToCp437(word);
    if (byte.size() != 1 || byte == "?") break;
    codes.push_back(static_cast<unsigned char>(byte[0]));
  }
  return codes;
}

TEST(ReadmeWordRules, TablesAreTheSortersOwn) {
  const std::string readme = TempDir::ReadFile(std::string(SOURCE_DIR) + "/README.md");
  const auto rows = TableRows(readme, "## What counts as a word");
  ASSERT_FALSE(rows.empty());

  std::set<int> letters;
  std::set<int> keyed;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    if (row[0].rfind("0x", 0) == 0) {
      // Codes and the letters they are: the codes of a row are letters, and
      // a row that lists its letters lists those of its codes.
      const std::vector<int> codes = CodeRanges(row[0]);
      letters.insert(codes.begin(), codes.end());
      const std::vector<int> listed = ListedCharacters(row[1]);
      if (listed.size() > 1) {
        EXPECT_EQ(listed, codes) << row[0];
      }
    } else {
      // A key and the letters that sort as it.
      ASSERT_EQ(row[0].size(), 1u) << row[0];
      std::vector<int> codes = ListedCharacters(row[1]);
      const std::vector<int> ranges = CodeRanges(row[1]);
      codes.insert(codes.end(), ranges.begin(), ranges.end());
      for (int code : codes) {
        EXPECT_EQ(KeyTable[code], row[0][0]) << "code 0x" << std::hex << code;
        keyed.insert(code);
      }
    }
  }
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(WordCharTable[code] != kSeparator, letters.count(code) == 1)
        << "code 0x" << std::hex << code;
    // Every letter outside ASCII is in the table of keys.
    if (code >= 0x80) {
      EXPECT_EQ(keyed.count(code), letters.count(code)) << "code 0x" << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace vord
