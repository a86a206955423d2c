/*
 * Tables of sort command-line arguments run through the parsers that turn them into a depth, a
 * buffer place and split letters. The parsers are called directly, with no files or console, and
 * the buffer cases take C: as the current drive, so naming it counts as naming no buffer.
 */
#include "sorter/sorter_args.h"

#include <optional>

#include <gtest/gtest.h>

namespace vord {
namespace {

// Depths above 38 are cut to 38, so 39 and 300 both give 38. After $ the digits are hexadecimal:
// $26 is 2 * 16 + 6 = 38. Eight hex digits may set the top bit, and then the low byte counts:
// $FFFFFF05 gives 5, not 38.
TEST(ParseDepth, Table) {
  struct Row {
    const char* text;
    // Empty when the text is refused, which differs from a depth of 0.
    std::optional<int> depth;
  } rows[] = {
      {"0", 0},           {"1", 1},           {"3", 3},
      {"38", 38},         {"39", 38},         {"300", 38},
      {"+3", 3},          {"$A", 10},         {"$a", 10},
      {"$26", 38},        {"007", 7},         {"2147483647", 38},
      {"2147483648", {}}, {"99999999999", {}}, {"3x", {}},
      {"abc", {}},        {"", {}},           {"+", {}},
      {"$", {}},          {"$G", {}},         {"$FFFFFFFF", 38},
      {"$FFFFFF05", 5},   {"$80000026", 38},  {"$7FFFFFFF", 38},
      {"$100000000", {}}, {" 3", {}},         {"+$A", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseDepth(row.text), row.depth) << "depth argument \"" << row.text << "\"";
  }
}

TEST(BufferDriveFrom, Table) {
  struct Row {
    const char* argument;
    const char* drive;
  } rows[] = {
      {"d:", "D:"}, {"D:", "D:"}, {"c:", ""},   {"C:", ""},     {"D", ""},
      {"", ""},     {"D:\\TMP", "D:"}, {"dx", "Dx"}, {"1:", "1:"},
  };
  for (const Row& row : rows) {
    // Two characters are kept and the first is made a capital; a shorter argument gives no drive.
    EXPECT_EQ(BufferDriveFrom(row.argument, "C:"), row.drive) << "argument \"" << row.argument << "\"";
  }
}

TEST(BufferChoiceFrom, Table) {
  using K = BufferChoice::Kind;
  struct Row {
    const char* argument;
    K kind;
    // Goes straight before a file name, so a folder's ends in exactly one slash.
    const char* prefix;
    // A folder or a refused argument keeps its spelling as typed; a drive shows its prefix.
    const char* label;
  } rows[] = {
      {"", K::kNone, "", ""},
      {"D", K::kNone, "", ""},
      {"c:", K::kNone, "", ""},
      {"d:", K::kDrive, "D:", "D:"},
      {"d:\\", K::kDrive, "D:", "D:"},
      {"d:/", K::kDrive, "D:", "D:"},
      {"d:\\tmp", K::kRefused, "", "d:\\tmp"},
      {"d:/tmp", K::kRefused, "", "d:/tmp"},
      {"C:\\tmp\\x", K::kRefused, "", "C:\\tmp\\x"},
      {"c:\\", K::kNone, "", ""},
      {"dxy", K::kRefused, "", "dxy"},
      {"1:", K::kDrive, "1:", "1:"},
      {"@:", K::kDrive, "@:", "@:"},
      {"dx", K::kDrive, "Dx", "Dx"},
      {"/dev/shm", K::kFolder, "/dev/shm/", "/dev/shm"},
      {"/dev/shm/", K::kFolder, "/dev/shm/", "/dev/shm/"},
      {"buf/", K::kFolder, "buf/", "buf/"},
      {"../buf", K::kFolder, "../buf/", "../buf"},
      {"1:/tmp", K::kFolder, "1:/tmp/", "1:/tmp"},
      {"/t", K::kFolder, "/t/", "/t"},
      {"\\t", K::kRefused, "", "\\t"},
      {"\\", K::kNone, "", ""},
      {"..", K::kRefused, "", ".."},
      {"..\\x", K::kRefused, "", "..\\x"},
      {"x\\", K::kRefused, "", "x\\"},
  };
  for (const Row& row : rows) {
    BufferChoice choice = BufferChoiceFrom(row.argument, "C:");
    EXPECT_EQ(choice.kind, row.kind) << "argument \"" << row.argument << "\"";
    EXPECT_EQ(choice.prefix, row.prefix) << "argument \"" << row.argument << "\"";
    EXPECT_EQ(choice.label, row.label) << "argument \"" << row.argument << "\"";
  }
}

TEST(SplitLettersFrom, CapitalsAndFirst28) {
  EXPECT_EQ(SplitLettersFrom("-go"), "-GO");
  EXPECT_EQ(SplitLettersFrom("a-b"), "A-B");
  EXPECT_EQ(SplitLettersFrom("-\x82z["), "-\x82Z[");
  // The dash counts among the 28: dash, 26 letters and 0 stay, 123 is dropped.
  EXPECT_EQ(SplitLettersFrom("-abcdefghijklmnopqrstuvwxyz0123"), "-ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
}

}  // namespace
}  // namespace vord
