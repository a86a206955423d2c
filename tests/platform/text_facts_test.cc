// What the text reader finds out about its input while it reads: text that
// looks like UTF-8, Latin-1 or no text at all, lines cut at 255 characters,
// and a Ctrl-Z that ends the text.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;

// One pass's outcome in a form that a single EXPECT_EQ can compare; `cut` counts lines, not the
// characters lost from them.
struct Facts {
  bool utf8;
  int64_t cut;
  bool operator==(const Facts&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it when a comparison fails.
// `utf8` prints as 0 or 1.
std::ostream& operator<<(std::ostream& out, const Facts& facts) {
  return out << "{utf8 " << facts.utf8 << ", cut " << facts.cut << "}";
}

// Each check goes through ReadAll, which writes the bytes to a file and runs a new reader over it.
// The reader stays in `reader_`, so a test can ask it for more than the two values in Facts.
class TextFactsTest : public ::testing::Test {
 protected:
  // Reads a file of these bytes to its end, as a pass does, and gives what
  // the reader found.
  Facts Read(const std::string& bytes, size_t buffer_size, bool watch = true) {
    const TextReader& reader = ReadAll(bytes, buffer_size, watch);
    return {reader.LooksLikeUtf8(), reader.CutLines()};
  }
  // The reader, once it has read a file of these bytes to its end.
  const TextReader& ReadAll(const std::string& bytes, size_t buffer_size, bool watch = true) {
    TempDir::WriteFile("IN.TXT", bytes);
    // A new reader for each pass keeps findings from carrying over. It also destroys the previous
    // one, so a reference from an earlier ReadAll, or from Watched() on it, must not be used after
    // this.
    reader_ = std::make_unique<TextReader>(buffer_size);
    // Set before the file is opened, so that the choice holds from the first byte.
    reader_->WatchEncoding(watch);
    reader_->Open(files_, "IN.TXT");
    // The line comes before the end-of-file test, so even an empty file gets one ReadLine.
    do {
      reader_->ReadLine();
    } while (!reader_->Eof());
    // Callers ask for the findings only after this, so they have to outlive Close.
    reader_->Close();
    return *reader_;
  }

  // Null until the first ReadAll.
  std::unique_ptr<TextReader> reader_;

  TempDir temp_;
  PosixFileSystem files_;
};

TEST_F(TextFactsTest, Utf8IsToldFromCodePage437) {
  struct Row {
    const char* what;
    std::string bytes;
    bool utf8;
  };
  // Literals are split after a hex escape wherever the next letter could be a hex digit: in
  // "\xA4dchen" the escape would take in the "dc" too. Plain ASCII expects false, so valid bytes
  // alone are not enough; a multi-byte sequence has to occur.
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
  // A buffer of one byte splits every multi-byte sequence between fills, while 65536 holds each of
  // these files whole. The answer must not depend on where a fill ends.
  for (size_t buffer_size : {1, 3, 16, 17, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(Read(row.bytes, buffer_size).utf8, row.utf8);
    }
  }
  // The same bytes gave true above, so only the switched-off watching can make this false.
  EXPECT_FALSE(Read(rows[1].bytes, 65536, false).utf8) << "not watched";
}

TEST_F(TextFactsTest, TheSampleIsCodePage437) {
  std::string sample = TempDir::ReadFile(std::string(SAMPLES_DIR) + "/PROSE.TXT");
  // An empty sample could meet the expectations below without testing anything.
  ASSERT_FALSE(sample.empty());
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Read(sample, 64 * 1024), (Facts{false, 0}));
  const TextWatch& watched = reader_->Watched();
  EXPECT_FALSE(watched.LooksLikeLatin1());
  EXPECT_FALSE(watched.LooksLikeUtf8WithInvalidBytes());
  EXPECT_FALSE(watched.LooksLikeNoText());
  // -1 stands for no Ctrl-Z in the text.
  EXPECT_EQ(reader_->CtrlZOffset(), -1);
}

TEST_F(TextFactsTest, LinesCutAt255AreCounted) {
  const std::string x255(255, 'x');
  struct Row {
    const char* what;
    std::string bytes;
    int64_t cut;
  };
  // A line counts once however much is cut: the third row has lines of 257, 2 and 855 characters
  // and gives 2. In the last row the 257 characters before the Ctrl-Z count, and the long line
  // after it does not.
  const Row rows[] = {
      {"exactly 255", x255 + "\r\n" + x255, 0},
      {"256", x255 + "y\r\nshort\r\n", 1},
      {"two long, one short", x255 + "yy\r\nab\r\n" + x255 + std::string(600, 'z') + "\n", 2},
      {"long last line without an end", "ab\r\n" + x255 + "yy", 1},
      {"long line ended by Ctrl-Z", x255 + "yy\x1A" + x255 + "zz\r\n", 1},
  };
  // With 255 the first fill ends just after the last character a line may keep, so only the next
  // fill shows whether the line ends there or is cut.
  for (size_t buffer_size : {1, 16, 255, 256, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(Read(row.bytes, buffer_size).cut, row.cut);
    }
  }
}

// The rule that tells Latin-1 (and Windows-1252) from code page 437, and
// UTF-8 with invalid bytes from both, on a line or two of each.
TEST_F(TextFactsTest, Latin1IsToldFromCodePage437) {
  // Folds three answers of the watch into one value per row. kNone covers code page 437 as well as
  // text with too little evidence.
  enum Verdict { kNone, kLatin1, kWindows1252, kBrokenUtf8 };
  struct Row {
    const char* what;
    std::string bytes;
    Verdict verdict;
  };
  // Three Latin-1 letters are enough and two are not, as the first and third rows show. In the
  // last row the third letter is the file's final byte, so it has to count with nothing after it.
  const Row rows[] = {
      {"the issue's line in Latin-1", "caf\xE9 Z\xFCrich stra\xDF" "e\n", kLatin1},
      {"the same in code page 437", "caf\x82 Z\x81rich stra\xE1" "e\n", kNone},
      {"two Latin-1 votes are too few", "caf\xE9 Z\xFCrich\n", kNone},
      {"German Latin-1", "M\xE4" "dchen gr\xF6\xDF" "er \xC4rger \xD6l \xDC" "ber\r\n", kLatin1},
      {"Spanish Latin-1", "Espa\xF1" "a, \xBFqu\xE9 tal? canci\xF3n ma\xF1" "ana\r\n", kLatin1},
      {"French Latin-1", "\xE9t\xE9 gar\xE7on fen\xEAtre No\xEBl \xE0 c\xF4t\xE9\r\n", kLatin1},
      {"Dutch Latin-1", "ge\xEBrfd ru\xEFne \xE9\xE9n caf\xE9 co\xF6peratie\r\n", kLatin1},
      {"English Windows-1252", "don\x92t \x93quote\x94 it\x92s na\xEFve caf\xE9 r\xF4le\r\n",
       kWindows1252},
      {"apostrophes alone", "don\x92t it\x92s we\x92re can\x92t\r\n", kWindows1252},
      {"German 437", "M\x84" "dchen gr\x94\xE1" "er Stra\xE1" "e \x8E" "rger \x99l \x9A" "ber\r\n", kNone},
      {"French 437", "\x82t\x82 gar\x87on fen\x88tre No\x89l \x85 c\x93t\x82\r\n", kNone},
      {"as many 437 letters as Latin-1 ones",
       "gr\x94\xE1" "er \x84rger \x81" "ber M\x84" "dchen caf\xE9 Z\xFCrich stra\xDF" "e\n", kNone},
      {"437 signs beside letters and digits",
       "20\xF8" "C 5\xF8" "C 7\xF8" "F 5m\xFD 3cm\xFD 2km\xFD\r\n", kNone},
      {"437 box drawing beside letters",
       "\xC9\xCD\xCD\xBB\r\n\xBAName\xBA\r\n\xC3\xC4\xC4" "file\r\n\xC0\xC4" "dir\r\n\xC8\xCD\xCD\xBC\r\n", kNone},
      {"437 nbsp before a colon, French style", "libre\xFF: version\xFF; oui\xFF!\r\n", kNone},
      {"UTF-8 with invalid bytes",
       "J\xC3\xA9r\xC3\xB4me M\xC3\xBCller caf\xC3\xA9 and one bad \xFF byte\n", kBrokenUtf8},
      {"Latin-1 only after a Ctrl-Z", "caf\x82 Z\x81rich\x1A" "caf\xE9 Z\xFCrich stra\xDF" "e\n", kNone},
      {"a Latin-1 letter at the very end", "caf\xE9 Z\xFCrich fianc\xE9", kLatin1},
  };
  for (size_t buffer_size : {1, 2, 3, 16, 17, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      const TextWatch& watched = ReadAll(row.bytes, buffer_size).Watched();
      // Order matters: broken UTF-8 is asked first, and the Windows-1252 bytes only refine a text
      // that already looks like Latin-1.
      const Verdict verdict = watched.LooksLikeUtf8WithInvalidBytes() ? kBrokenUtf8
                              : !watched.LooksLikeLatin1()            ? kNone
                              : watched.HasWindows1252Bytes()         ? kWindows1252
                                                                      : kLatin1;
      EXPECT_EQ(verdict, row.verdict);
      // Holds for the broken UTF-8 row too: one invalid byte rules out plain UTF-8.
      EXPECT_FALSE(watched.LooksLikeUtf8());
    }
  }
  // The votes end at TextWatch::kVotes: what comes after them is not looked at.
  std::string cp437_then_latin1;
  // Each word carries one non-ASCII letter, so these use up the votes. The Latin-1 words that
  // follow are twice as many and would win if they were counted.
  for (int i = 0; i < TextWatch::kVotes; ++i) cp437_then_latin1 += "M\x84" "dchen ";
  for (int i = 0; i < 2 * TextWatch::kVotes; ++i) cp437_then_latin1 += "M\xE4" "dchen ";
  EXPECT_FALSE(ReadAll(cp437_then_latin1, 65536).Watched().LooksLikeLatin1());
  // UTF-8 is watched to the end of the text, past the votes and the first
  // bytes looked at for control codes.
  std::string utf8_then_437;
  while (utf8_then_437.size() < 2 * TextWatch::kControlWindow) utf8_then_437 += "M\xC3\xA4" "dchen ";
  // The text has no line end, so nearly all of it lies past the 255th character of one line; the
  // cut part is watched as well.
  EXPECT_TRUE(ReadAll(utf8_then_437, 65536).LooksLikeUtf8());
  EXPECT_FALSE(ReadAll(utf8_then_437 + "M\x84" "dchen\n", 65536).LooksLikeUtf8());
  // This row gave kLatin1 above, so the false comes from not watching.
  EXPECT_FALSE(ReadAll(rows[0].bytes, 65536, false).Watched().LooksLikeLatin1()) << "not watched";
}

TEST_F(TextFactsTest, NulBytesAndControlCodesAreNoText) {
  struct Row {
    const char* what;
    std::string bytes;
    bool no_text;
  };
  const std::string line = "a line of text\r\n";  // 16 bytes
  // The integer division gives 15 lines, 240 bytes. Four NULs then make 4 in 244, about 1 in 61,
  // which is no text; one more line makes 4 in 260, 1 in 65, which still is text.
  const std::string text63 = [&] {
    std::string text;
    for (int i = 0; i < 63 * 4 / 16; ++i) text += line;
    return text;
  }();
  // Rows with NULs pass a length, since a string built from a bare literal would stop at the first
  // one. Four control codes are the least that count: three bytes that are all control codes still
  // give false. The first row has six bytes below 0x20, so tabs and line ends cannot all be
  // counted.
  const Row rows[] = {
      {"plain text, tabs and a form feed", "a\tb\r\n\x0C" "c\x1B[1md\n", false},
      {"UTF-16", std::string("w\0o\0r\0d\0 \0l\0i\0s\0t\0\r\0\n\0", 22), true},
      {"a program", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24), true},
      {"backspaces of overstrike", "N\bNA\bAM\bME\bE\r\n", true},
      {"three control codes are too few", std::string("\0\x01\x02", 3), false},
      {"4 in 244 bytes", text63 + std::string("\0\0\0\0", 4), true},
      {"4 in 260 bytes", text63 + line + std::string("\0\0\0\0", 4), false},
      {"control codes only after a Ctrl-Z", "text\r\n\x1A" + std::string(64, '\0'), false},
  };
  for (size_t buffer_size : {1, 16, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(ReadAll(row.bytes, buffer_size).Watched().LooksLikeNoText(), row.no_text);
    }
  }
  // Only the first TextWatch::kControlWindow bytes count.
  std::string late(TextWatch::kControlWindow, 'x');
  // The x's fill the window exactly, so every NUL falls outside it.
  late += std::string(1000, '\0');
  const TextWatch& watched = ReadAll(late, 65536).Watched();
  EXPECT_FALSE(watched.LooksLikeNoText());
  EXPECT_EQ(watched.LookedAtForControls(), TextWatch::kControlWindow);
}

TEST_F(TextFactsTest, TheCtrlZThatEndsTheTextIsFound) {
  struct Row {
    const char* what;
    std::string bytes;
    int64_t offset;      // CtrlZOffset
    bool read_after;     // ReadAfterCtrlZ() > 0, with the whole file in one buffer
  };
  // Offsets count file bytes from 0, line ends included: "ab cd" and CR LF take 0 to 6, so the
  // Ctrl-Z is at 7. Characters cut from a long line count too, hence 300. In the last row the
  // Ctrl-Z stands between CR and LF and still ends the text.
  const Row rows[] = {
      {"none", "ab cd\r\nef\r\n", -1, false},
      {"the last byte, as DOS ended texts", "ab cd\r\n\x1A", 7, false},
      {"in a line", "ab cd\x1A" "ef\r\n", 5, true},
      {"at the start of a line", "ab\r\ncd\r\n\x1A" "ef\r\n", 8, true},
      {"the first of two", "ab\x1A" "cd\x1A" "ef", 2, true},
      {"in a line longer than 255", std::string(300, 'x') + "\x1A" "rest", 300, true},
      {"after a CR", "ab\r\x1A" "\n", 3, true},
  };
  for (size_t buffer_size : {1, 3, 16, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      // Watching is on for the even sizes and off for 1 and 3, so the offset has to be found
      // either way.
      const TextReader& reader = ReadAll(row.bytes, buffer_size, buffer_size % 2 == 0);
      EXPECT_EQ(reader.CtrlZOffset(), row.offset);
      // With smaller buffers, what has been read past the Ctrl-Z depends on where the fill ends:
      // at size 3, "ab cd" and its Ctrl-Z fill two buffers exactly and nothing after it is read.
      if (buffer_size == 65536) {
        EXPECT_EQ(reader.ReadAfterCtrlZ() > 0, row.read_after);
      }
    }
  }
}

}  // namespace
}  // namespace vord
