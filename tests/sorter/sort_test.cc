// The files a sort run writes, byte for byte.

#include <fstream>
#include <string>

#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

std::string Repeat(std::string_view word, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += word;
    text += ' ';
  }
  return text;
}

TEST_F(SorterTest, WorkedExampleDepthTwo) {
  EXPECT_EQ(SortText("ba bb ab\r\n", 1), "ab \r\nba bb \r\n");
  EXPECT_EQ(SortText("ba bb ab\r\n", 2), "ab\r\nba \r\nbb \r\n");
  EXPECT_FALSE(TempDir::Exists("TEMP.$((")) << "the last pass deletes its input";
}

TEST_F(SorterTest, ApostropheWordsAreNotBroughtTogether) {
  for (int depth = 1; depth <= 3; ++depth) {
    EXPECT_EQ(SortText("ab ab'c ab\r\n", depth), "ab ab'c ab \r\n") << "depth " << depth;
  }
  EXPECT_EQ(SortText("ab ab'c ab\r\n", 4), "ab\r\nab'c\r\nab \r\n");
}

TEST_F(SorterTest, GroupsOfOneWordAreSingleLinesAndTheLastGroupIsDrained) {
  // Pass 2 sees the groups B (bxb, bxa, ba), C (cq alone) and D (dd alone,
  // but last).
  EXPECT_EQ(SortText("dd bxb cq bxa ba\r\n", 2), "ba \r\nbxb bxa \r\ncq\r\ndd \r\n");
}

TEST_F(SorterTest, ApostropheAndCaseAndAccents) {
  // 'tis sorts first ('@' bucket); É and e share a key and keep their order.
  EXPECT_EQ(SortText("zz \x90t\xA0 'tis et\xA0 ab\r\n", 1), "'tis \r\nab \r\n\x90t\xA0 et\xA0 \r\nzz \r\n");
  // ç has the key X, so it sorts after w and before y.
  EXPECT_EQ(SortText("ya \x87" "a wa\r\n", 1), "wa \r\n\x87" "a \r\nya \r\n");
}

TEST_F(SorterTest, SeparatorsOneLetterWordsAndLongWords) {
  std::string forty(40, 'q');
  EXPECT_EQ(SortText("abc123def a b c don't " + forty + "\r\n", 1),
            "abc \r\ndef don't \r\n" + std::string(38, 'q') + " \r\n");
}

TEST_F(SorterTest, IJRuleInPassOneOnly) {
  // z ÿ n becomes zIJn, keyed ZIJN; a second ÿ stays and keys as Y.
  EXPECT_EQ(SortText("z\x98n a\x98\x98\r\n", 3), "aIJ\x98\r\nzIJn \r\n");
  // A 38-character word with ÿ loses its last character.
  const std::string word = std::string(1, '\x98').append(37, 'k');
  EXPECT_EQ(SortText(word + "\r\n", 1), "IJ" + std::string(36, 'k') + " \r\n");
}

TEST_F(SorterTest, LineEndsCtrlZAndLongLines) {
  // A lone LF ends a line too; nothing after Ctrl-Z is read.
  EXPECT_EQ(SortText("bb\naa\rcc\r\ndd\x1A" "ee ff\r\n", 1), "aa \r\nbb \r\ncc \r\ndd \r\n");
  // A line keeps its first 255 characters: the word that ends at 255 counts,
  // the rest of the line is skipped.
  std::string line = std::string(250, ' ') + "abcdefgh xy\r\nzz\r\n";
  EXPECT_EQ(SortText(line, 1), "abcde \r\nzz \r\n");
}

TEST_F(SorterTest, EmptyInputGivesEmptyResult) {
  EXPECT_EQ(SortText("", 3), "");
  EXPECT_NE(screen.find("Words:         0\n"), std::string::npos) << screen;
  EXPECT_EQ(SortText("a b c\r\n", 1), "");
}

TEST_F(SorterTest, BucketOf216StaysAndTheNextWordSpills) {
  // 72 words of two letters fill 216 characters: one line from memory.
  EXPECT_EQ(SortText(Repeat("aa", 72) + "\r\n", 1), Repeat("aa", 72) + "\r\n");
  // The 73rd word spills all 219 characters as one line.
  EXPECT_EQ(SortText(Repeat("aa", 73) + "\r\n", 1), Repeat("aa", 73) + "\r\n");
  // 71 x "aa " and "aaa " make a spill line of exactly 217; the remainder follows.
  std::string text = Repeat("aa", 71) + "aaa ab\r\n";
  EXPECT_EQ(SortText(text, 1), Repeat("aa", 71) + "aaa \r\nab \r\n");
}

TEST_F(SorterTest, SpillLineOf255IsReadBackWhole) {
  const std::string long_word = std::string(1, 'a').append(37, 'z');
  std::string text = Repeat("ab", 72) + long_word + "\r\nac\r\n";
  std::string pass1 = SortText(text, 1);
  ASSERT_EQ(Lines(pass1).size(), 2u);
  EXPECT_EQ(Lines(pass1)[0].size(), 255u);
  // Pass 2 reads the 255-character line whole: the long word comes through.
  EXPECT_EQ(SortText(text, 2), Repeat("ab", 72) + "\r\nac \r\n" + long_word + " \r\n");
}

TEST_F(SorterTest, SpilledLinesComeBeforeTheRemainderInOrder) {
  // Enough words to spill bucket B many times and through the disk.
  std::string text;
  std::string expected_b;
  for (int i = 0; i < 20000; ++i) {
    std::string word = {'b', static_cast<char>('a' + i % 26)};
    text += word + " a\r\n";
    expected_b += word + " ";
  }
  std::string result = SortText(text, 1);
  std::vector<std::string> lines = Lines(result);
  ASSERT_GT(lines.size(), 2u);
  std::string words_b;
  for (const std::string& line : lines) {
    if (line[0] == 'b') words_b += line;
    EXPECT_EQ(line.back(), ' ');
    EXPECT_LE(line.size(), 255u);
  }
  EXPECT_EQ(words_b, expected_b);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i][0] == lines[i + 1][0]) {
      EXPECT_GE(lines[i].size(), 217u) << "line " << i;
    }
  }
}

TEST_F(SorterTest, SplitModeWritesTheSplitFiles) {
  TempDir::WriteFile("IN.TXT", "zebra 'tis apple fig gate hat nose open quay\r\n");
  ASSERT_EQ(Sort({"IN.TXT", "-go"}), 0);
  EXPECT_EQ(TempDir::ReadFile("SORTA.1"), "'tis \r\napple \r\nfig \r\n");
  EXPECT_EQ(TempDir::ReadFile("SORTG.1"), "gate \r\nhat \r\nnose \r\n");
  EXPECT_EQ(TempDir::ReadFile("SORTO.1"), "open \r\nquay \r\nzebra \r\n");
  EXPECT_TRUE(TempDir::Exists("SORT.1"));
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "");
  EXPECT_NE(screen.find("Ready, result written to SORT.1."), std::string::npos);
}

TEST_F(SorterTest, SplitWithDashAloneAndWithA) {
  TempDir::WriteFile("IN.TXT", "zebra 'tis apple\r\n");
  ASSERT_EQ(Sort({"IN.TXT", "-"}), 0);
  EXPECT_EQ(TempDir::ReadFile("SORTA.1"), "'tis \r\napple \r\nzebra \r\n");
  // 'A' names the first file again: it stays open and keeps bucket '@'.
  ASSERT_EQ(Sort({"IN.TXT", "-aZZ"}), 0);
  EXPECT_EQ(TempDir::ReadFile("SORTA.1"), "'tis \r\napple \r\n");
  EXPECT_EQ(TempDir::ReadFile("SORTZ.1"), "zebra \r\n");
}

TEST_F(SorterTest, BufferDriveHoldsSpillFilesAndTheLaterResults) {
  FaultyFileSystem recording(real_files);
  files = &recording;
  settings.finish_in_memory = false;  // three passes, two of them on drive D:
  TempDir::WriteFile("IN.TXT", "ba bb ab ca\r\n");
  ASSERT_EQ(Sort({"IN.TXT", "3", "d:"}), 0) << screen;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba\r\nbb\r\nca \r\n");
  EXPECT_EQ(TempDir::ReadFile(ramdisk + "/SORT.1"), TempDir::ReadFile("SORT.1"));
  EXPECT_TRUE(recording.Did("CreateWorkFile", "D:@.$(("));
  EXPECT_TRUE(recording.Did("Rename", "SORT.1>TEMP.$(("));
  EXPECT_TRUE(recording.Did("Copy", "D:SORT.1>TEMP.$(("));
  EXPECT_TRUE(recording.Did("Copy", "D:SORT.1>SORT.1"));
  EXPECT_LE(recording.max_open_files(), kBucketCount + 2);
  EXPECT_EQ(TempDir::Names(ramdisk), std::vector<std::string>{"SORT.1"});
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "SORT.1", "ramdisk"}));
}

TEST_F(SorterTest, DepthZeroIsOnePass) {
  EXPECT_EQ(SortText("ba bb ab\r\n", 0), "ab \r\nba bb \r\n");
}

TEST_F(SorterTest, ScreenOfARun) {
  SortText("ba bb ab\r\n", 2);
  EXPECT_EQ(screen,
            "\n"
            "Copying/sorting IN.TXT to SORT.1\n"
            "\n"
            "\n"
            "Position:      2\n"
            "Words:         3\n"
            "\n"
            "\n"
            "Ready, result written to SORT.1.\n");
}

TEST_F(SorterTest, DiskFullWhileSpillingIsARunTimeError) {
  FaultyFileSystem faulty(real_files);
  faulty.FailWriteAfter("*.$((", 0);
  files = &faulty;
  // Twice as many spilled lines as wait in memory: some reach the disk.
  std::string text;
  for (size_t i = 0; i < 2 * SpillStore::kBufferSize / 5; ++i) text += "word\r\n";
  TempDir::WriteFile("IN.TXT", text);
  EXPECT_EQ(Sort({"IN.TXT", "1"}), 101);
  EXPECT_NE(screen.find("Runtime error 101 at "), std::string::npos) << screen;
}

TEST_F(SorterTest, TheCountOfWordsWrittenClearsTheCountOfWordsRead) {
  // Pass 1 counts a million words, seven digits; finishing its buckets, it
  // fails at the first read of a spill file with the count of words written,
  // 0, on screen, and nothing of the longer count stays.
  std::string line;
  for (int i = 0; i < 50; ++i) line += "ab ";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += line + "\r\n";
  TempDir::WriteFile("IN.TXT", text);
  FaultyFileSystem faulty(real_files);
  faulty.FailOn(FileOp::kRead, "*.$((", dos::kDiskReadError);
  files = &faulty;
  EXPECT_EQ(Sort({"IN.TXT", "2"}), dos::kDiskReadError);
  EXPECT_NE(screen.find("Position:      2\nWords:         0\n"), std::string::npos) << screen;
}

TEST_F(SorterTest, TheSpillFilesStayOpenForTheRunAndTwoFilesMore) {
  FaultyFileSystem recording(real_files);
  files = &recording;
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    text += {'x', static_cast<char>('a' + i % 26), 'y', '\r', '\n'};
  }
  TempDir::WriteFile("IN.TXT", text);
  ASSERT_EQ(Sort({"IN.TXT", "3"}), 0);
  // The spill files are made once and held open; besides them only the
  // pass's input and output are open, and nothing stays open after the run.
  EXPECT_LE(recording.max_open_files(), kBucketCount + 2);
  EXPECT_EQ(recording.open_files(), 0);
  EXPECT_TRUE(recording.Did("CreateWorkFile", "X.$(("));
  EXPECT_FALSE(recording.Did("Append"));
  EXPECT_FALSE(recording.Did("OpenRead", "?.$(("));
  EXPECT_FALSE(recording.Did("Create", "?.$(("));
}

}  // namespace
}  // namespace vord::testing

namespace vord::testing {
namespace {

TEST_F(SorterTest, InputsOver2GiBAreTestedForFreeSpace) {
  // A sparse file of 3 GiB: as a signed 32-bit size it would be negative and
  // never warn.
  {
    std::ofstream big("BIG.TXT", std::ios::binary);
    big.seekp((int64_t{3} << 30) - 1);
    big.put('\n');
  }
  FaultyFileSystem faulty(real_files);
  faulty.SetDiskFree(0, int64_t{7} << 30);  // less than 2.5 times 3 GiB
  files = &faulty;
  EXPECT_EQ(Sort({"BIG.TXT", "3"}, "n"), 1);
  EXPECT_EQ(screen,
            "Warning free space on disk C: is less then 2.50 times file size !!\n"
            "Continue [Y or N] N\n");
  EXPECT_FALSE(TempDir::Exists("SORT.1"));
}

}  // namespace
}  // namespace vord::testing

namespace vord::testing {
namespace {

TEST_F(SorterTest, AFailedFinalCopyIsNoSuccess) {
  FaultyFileSystem faulty(real_files);
  faulty.FailCommand("copy", "Insufficient disk space", 101);
  files = &faulty;
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  EXPECT_EQ(Sort({"IN.TXT", "2", "D:"}), 101);
  EXPECT_NE(screen.find("Insufficient disk space\nRuntime error 101 at 0000:0C7C.\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
  EXPECT_EQ(TempDir::ReadFile(ramdisk + "/SORT.1"), "ab\r\nba \r\nbb \r\n");
}

}  // namespace
}  // namespace vord::testing
