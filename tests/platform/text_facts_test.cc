// What the text reader finds out about its input while it reads: text that
// looks like UTF-8, and lines cut at 255 characters.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;

struct Facts {
  bool utf8;
  int64_t cut;
  bool operator==(const Facts&) const = default;
};

// GoogleTest prints through this operator when a comparison of Facts fails, so both findings show
// by name.
std::ostream& operator<<(std::ostream& out, const Facts& facts) {
  return out << "{utf8 " << facts.utf8 << ", cut " << facts.cut << "}";
}

class TextFactsTest : public ::testing::Test {
 protected:
  // Reads a file of these bytes to its end, as a pass does, and gives what
  // the reader found.
  Facts Read(const std::string& bytes, size_t buffer_size, bool watch = true) {
    TempDir::WriteFile("IN.TXT", bytes);
    TextReader reader(buffer_size);
    // Set before Open, so that one setting holds for the whole file.
    reader.WatchEncoding(watch);
    reader.Open(files_, "IN.TXT");
    do {
      reader.ReadLine();
    } while (!reader.Eof());
    reader.Close();
    // Both findings are asked for after Close, so the reader has to keep them once the file is
    // gone.
    return {reader.LooksLikeUtf8(), reader.CutLines()};
  }

  TempDir temp_;
  PosixFileSystem files_;
};

TEST_F(TextFactsTest, Utf8IsToldFromCodePage437) {
  struct Row {
    const char* what;
    std::string bytes;
    bool utf8;
  };
  // A row is true only if it has a multi-byte sequence and nothing malformed before a Ctrl-Z. In
  // the box drawing row C9 opens a two-byte sequence that CD cannot continue, so the good C3 A4
  // later on does not help. Literals are split where the next letter, like the d of "dchen", would
  // be read as another hex digit.
  const Row rows[] = {
      {"plain ASCII", "Hello world, nothing special here.\r\n", false},
      {"German UTF-8", "M\xC3\xA4" "dchen gr\xC3\xB6\xC3\x9F" "er Stra\xC3\x9F" "e\r\n", true},
      {"emoji, four bytes", "smile \xF0\x9F\x98\x80\r\n", true},
      {"German 437", "M\x84" "dchen gr\x94\xE1" "er Stra\xE1" "e \x8E" "rger \x99l \x9A" "ber\r\n", false},
      {"Spanish 437", "Espa\xA4" "a, \xA8qu\x82 tal? canci\xA2n ma\xA4" "ana \xA5" "and\xA3\r\n", false},
      {"French 437", "\x82t\x82 gar\x87on fen\x88tre No\x89l \x85 c\x93t\x82 o\x96 \x90t\x82\r\n", false},
      {"Dutch 437", "ge\x89rfd \x98s ru\x89ne \x82\x82n caf\x82\r\n", false},
      {"box drawing then accent", "\xC9\xCD\xBB \xC3\xA4\r\n", false},
      {"UTF-8, then one 437 byte far on",
       "gr\xC3\xB6\xC3\x9F" "e\r\n" + std::string(5000, 'x') + "\r\nM\x84" "dchen\r\n", false},
      {"a sequence cut by the end", "abc \xC3\xA4 \xC3", false},
      {"overlong form", "\xC0\xAF and \xC3\xA4\r\n", false},
      {"surrogate", "\xED\xA0\x80 and \xC3\xA4\r\n", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80 and \xC3\xA4\r\n", false},
      {"UTF-8 only after Ctrl-Z", "plain\r\n\x1A" "gr\xC3\xB6\xC3\x9F" "e\r\n", false},
      {"437 only after Ctrl-Z", "gr\xC3\xB6\xC3\x9F" "e\r\n\x1A" "M\x84" "dchen\r\n", true},
  };
  // Sizes 1 and 3 cannot hold the four-byte emoji, so a sequence has to carry over from one fill
  // to the next.
  for (size_t buffer_size : {1, 3, 16, 17, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(Read(row.bytes, buffer_size).utf8, row.utf8);
    }
  }
  // This index relies on the German UTF-8 row staying second in the table.
  EXPECT_FALSE(Read(rows[1].bytes, 65536, false).utf8) << "not watched";
}

TEST_F(TextFactsTest, TheSampleIsNoUtf8) {
  std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  // An empty sample would have no sequences and no long lines, and so prove nothing.
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(Read(sample, 64 * 1024), (Facts{false, 0}));
}

TEST_F(TextFactsTest, LinesCutAt255AreCounted) {
  const std::string x255(255, 'x');
  struct Row {
    const char* what;
    std::string bytes;
    int64_t cut;
  };
  // Lines are counted, not lost characters: the third row has lines of 257 and 855 characters and
  // gives 2. In the last row only the line before the Ctrl-Z counts.
  const Row rows[] = {
      {"exactly 255", x255 + "\r\n" + x255, 0},
      {"256", x255 + "y\r\nshort\r\n", 1},
      {"two long, one short", x255 + "yy\r\nab\r\n" + x255 + std::string(600, 'z') + "\n", 2},
      {"long last line without an end", "ab\r\n" + x255 + "yy", 1},
      {"long line ended by Ctrl-Z", x255 + "yy\x1A" + x255 + "zz\r\n", 1},
  };
  // Sizes 255 and 256 put the end of a buffer right at the limit.
  for (size_t buffer_size : {1, 16, 255, 256, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(Read(row.bytes, buffer_size).cut, row.cut);
    }
  }
}

}  // namespace
}  // namespace vord
