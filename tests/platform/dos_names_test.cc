/*
 * Checks the text rules for DOS file names without touching a disk: how a drive prefix is split
 * off, what a wildcard matches and how names compare without regard to case. The tests share no
 * state and can run in any order.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

namespace vord {
namespace {

TEST(DosNames, SplitsTheDrivePrefixAndTurnsBackslashes) {
  struct Row {
    const char* name;
    char drive;
    const char* path;
  };
  // The drive comes back as a capital, and 0 means that the name has no drive prefix.
  const Row rows[] = {
      {"sort.1", 0, "sort.1"},
      {"C:sort.1", 'C', "sort.1"},
      {"d:TEMP.$((", 'D', "TEMP.$(("},
      {"D:\\TMP\\x", 'D', "/TMP/x"},
      {"\\a\\b", 0, "/a/b"},
      {"D:", 'D', ""},
      {"1:x", '1', "x"},  // a drive prefix that is no letter: a drive that does not exist
      {"[:x", '[', "x"},
      {"@:", '@', ""},
      {"/:x", 0, "/:x"},  // a separator is never a drive
      {"D;SORT.1", 0, "D;SORT.1"},  // no colon: no drive
      {"a", 0, "a"},
      {"", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DosName name = SplitDosName(row.name);
    EXPECT_EQ(name.drive, row.drive);
    EXPECT_EQ(name.path, row.path);
  }
}

TEST(DosNames, WildcardMatchesWithoutRegardToCase) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A star may stand for nothing, as in sort*.1 and sort.1, while a question mark in these rows
  // needs a character. A name without a dot also fits a pattern that ends in a dot or in .*, so *.
  // finds README but not SORT.1.
  const Row rows[] = {
      {"*.*", "SORT.1", true},
      {"*.*", "README", true},
      {"*.$((", "A.$((", true},
      {"*.$((", "a.$((", true},
      {"*.$((", "SORT.1", false},
      {"*.$((", "A.$((X", false},
      {"sort.1", "SORT.1", true},
      {"SORT.?", "sort.1", true},
      {"SORT.?", "sort.12", false},
      {"SORT.?", "SORT.", false},
      {"sort*.1", "sortA.1", true},
      {"sort*.1", "sort.1", true},
      {"sort*.1", "sort.12", false},
      {"s*t*t", "sxtxtxt", true},
      {"*", "anything.at.all", true},
      {"SORT.*", "SORT", true},
      {"SORT.*", "SORTED", false},
      {"*.", "README", true},
      {"*.", "SORT.1", false},
      {"A?C", "abc", true},
      {"A?C", "ac", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " vs " + row.name);
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.match);
  }
}

TEST(DosNames, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(UpperAscii("sort.1"), "SORT.1");
  EXPECT_EQ(UpperAscii("a.$(("), "A.$((");
  // Code page 437 bytes above 127 (here the byte of a-umlaut) stay.
  EXPECT_EQ(UpperAscii("\x84z"), "\x84Z");
  EXPECT_TRUE(EqualsIgnoreCase("vord.exe", "VORD.EXE"));
  EXPECT_FALSE(EqualsIgnoreCase("vord.exe", "VORD.EX"));
  // These bytes are the small and the capital a-umlaut of code page 437. They still count as
  // different, because case is folded for ASCII letters alone.
  EXPECT_FALSE(EqualsIgnoreCase("\x84", "\x8E"));
}

}  // namespace
}  // namespace vord
