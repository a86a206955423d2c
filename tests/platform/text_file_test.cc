#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/memory_files.h"
#include "support/plain_lines.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;

class TextFileTest : public ::testing::Test {
 protected:
  // Every line of a file with the given bytes, read as the programs read:
  // a line, then the end-of-file test.
  std::vector<std::string> ReadLines(const std::string& bytes, size_t buffer_size) {
    // Written in upper case and opened in lower case, so each read also relies on the file system
    // matching names without regard to case.
    TempDir::WriteFile("INPUT.TXT", bytes);
    TextReader reader(buffer_size);
    reader.Open(files_, "input.txt");
    std::vector<std::string> lines;
    // The line is read before Eof is asked, so an empty file gives one empty line. The limit of
    // 100 ends the loop if a faulty reader never reports the end.
    do {
      lines.emplace_back(reader.ReadLine());
    } while (!reader.Eof() && lines.size() < 100);
    reader.Close();
    return lines;
  }
  // The same, taking the lines a buffer holds whole at once where the reader
  // gives them (ReadWholeLines), as pass 1 does, and each other line alone.
  std::vector<std::string> ReadLinesWholeWherePossible(const std::string& bytes,
                                                       size_t buffer_size) {
    TempDir::WriteFile("INPUT.TXT", bytes);
    TextReader reader(buffer_size);
    reader.Open(files_, "input.txt");
    std::vector<std::string> lines;
    do {
      const std::string_view whole = reader.ReadWholeLines();
      if (whole.empty()) {
        lines.emplace_back(reader.ReadLine());
        // In a do loop this jumps to the condition below, so Eof and the limit are still tested
        // after a single line.
        continue;
      }
      // A block has to end with a line end and fit in one buffer. ADD_FAILURE only records the
      // fault, and reading goes on.
      if (whole.back() != '\n' || whole.size() > buffer_size) {
        ADD_FAILURE() << "not whole lines of the buffer: " << whole;
      }
      for (const std::string& line : testing::PlainLines(whole)) lines.push_back(line);
    } while (!reader.Eof() && lines.size() < 100);
    reader.Close();
    return lines;
  }

  TempDir temp_;
  PosixFileSystem files_;
};

TEST_F(TextFileTest, ReadsLinesAtEveryBufferSize) {
  const std::string x255(255, 'x');
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF is one end, but LF CR is two. In "mixed ends", b is ended by a lone CR, the CR LF after
  // it ends an empty line, and after c the LF and the CR each end a line, the second one empty.
  // The explicit lengths 7 and 5 keep the NUL, which would otherwise end the string.
  const Row rows[] = {
      {"empty file", "", {""}},
      {"CR LF", "abc\r\n", {"abc"}},
      {"lone LF", "abc\n", {"abc"}},
      {"no line end", "abc", {"abc"}},
      {"lone CR", "a\rb", {"a", "b"}},
      {"two empty lines", "\r\n\r\n", {"", ""}},
      {"mixed ends", "a\n\nb\r\r\nc\n\rd", {"a", "", "b", "", "c", "", "d"}},
      {"tab and NUL belong to the line", std::string("a\tb\0c\r\n", 7), {std::string("a\tb\0c", 5)}},
      {"Ctrl-Z ends the file", "ab\r\ncd\x1A" "ef\r\n", {"ab", "cd"}},
      {"Ctrl-Z after a line end", "ab\r\n\x1A" "ef", {"ab"}},
      {"Ctrl-Z alone", "\x1A", {""}},
      {"255 cut, rest skipped", x255 + "yyyy\r\nnext\r\n", {x255, "next"}},
      {"255 cut at the end", x255 + std::string(400, 'z'), {x255}},
      {"exactly 255", x255 + "\nz", {x255, "z"}},
  };
  for (size_t buffer_size : {1, 2, 3, 7, 16, 300, 65536}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", buffer " + std::to_string(buffer_size));
      EXPECT_EQ(ReadLines(row.bytes, buffer_size), row.lines);
      // Whole lines where the rules allow them give the same lines: none
      // past the 255th character, none after a Ctrl-Z, a CR LF one end.
      EXPECT_EQ(ReadLinesWholeWherePossible(row.bytes, buffer_size), row.lines);
    }
  }
}

TEST_F(TextFileTest, WholeLinesAreGivenOnlyWhereNoRuleButTheirEndsApplies) {
  const std::string x255(255, 'x');
  struct Row {
    const char* what;
    std::string bytes;
    std::string whole;  // what the first ReadWholeLines gives
  } rows[] = {
      {"up to the last LF", "ab\r\ncd\ne\rf\r\ngh", "ab\r\ncd\ne\rf\r\n"},
      {"a line of 255", x255 + "\r\nab\n", x255 + "\r\nab\n"},
      {"a line of 256", x255 + "x\r\nab\n", ""},
      {"a line of 256 after short ones", "ab\n" + x255 + "x\nab\n", ""},
      {"a Ctrl-Z among them", "ab\r\n\x1A\r\n", ""},
      {"no LF", "ab\rcd\r", ""},
      {"no line end", "abc", ""},
  };
  std::vector<Row> table(std::begin(rows), std::end(rows));
  // The rules are looked for 64 bytes at a time: a long line and a Ctrl-Z
  // at every place in and across those 64.
  std::vector<std::string> names;
  // The number of bytes before the long line. The lead is itself a line of at most 189 letters and
  // an LF, so it never breaks the 255 rule.
  for (size_t lead : {0, 1, 2, 14, 15, 62, 63, 64, 65, 127, 190}) {
    const std::string before = lead == 0 ? std::string() : std::string(lead - 1, 'a') + "\n";
    table.push_back({"", before + x255 + "\r\n" + std::string(70, 'b') + "\n",
                     before + x255 + "\r\n" + std::string(70, 'b') + "\n"});
    // Built names are kept apart because `what` is a bare pointer and would outlive a temporary
    // string. Each row added here needs its name added in the same order.
    names.push_back("a line of 255 after " + std::to_string(lead) + " bytes");
    table.push_back({"", before + x255 + "x\r\n" + std::string(70, 'b') + "\n", ""});
    names.push_back("a line of 256 after " + std::to_string(lead) + " bytes");
    std::string lines;
    while (lines.size() < 200) lines += "abcdef\r\n";
    // The text is 25 lines of 8 bytes, so place 190 still lies inside it. Places 62 and 63
    // overwrite the CR and the LF of the eighth line.
    lines[lead] = '\x1A';
    table.push_back({"", lines, ""});
    names.push_back("a Ctrl-Z at byte " + std::to_string(lead));
  }
  for (size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    // Names exist only for the generated rows, hence the index less the fixed ones.
    SCOPED_TRACE(i < std::size(rows) ? std::string(row.what) : names[i - std::size(rows)]);
    TempDir::WriteFile("INPUT.TXT", row.bytes);
    TextReader reader;
    reader.Open(files_, "input.txt");
    EXPECT_EQ(reader.ReadWholeLines(), row.whole);
    reader.Close();
  }
}

TEST_F(TextFileTest, EofIsTrueBeforeTheFirstLineOfAnEmptyFile) {
  TempDir::WriteFile("EMPTY", "");
  TextReader reader;
  reader.Open(files_, "empty");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_TRUE(reader.Eof());
  reader.Close();
}

TEST_F(TextFileTest, ALineStraddlingARefillIsWhole) {
  // Lines of every length around the buffer size, so that line ends fall on
  // every position of the buffer, the CR and LF of one line end split included.
  std::string bytes;
  std::vector<std::string> expected;
  for (int length = 0; length < 40; ++length) {
    expected.push_back(std::string(static_cast<size_t>(length), static_cast<char>('a' + length % 26)));
    bytes += expected.back() + "\r\n";
  }
  // Counted in fills of 16, the CR of the line of length 9 is byte 63, the last of the fourth
  // fill, and its LF opens the fifth.
  EXPECT_EQ(ReadLines(bytes, 16), expected);
  EXPECT_EQ(ReadLines(bytes, 17), expected);
}

TEST_F(TextFileTest, WritesEveryLineWithCrLf) {
  for (size_t buffer_size : {2, 5, 65536}) {
    SCOPED_TRACE(buffer_size);
    TextWriter writer(buffer_size);
    writer.Create(files_, "out.txt");
    writer.WriteLine("first line");
    writer.WriteLine("");
    writer.Write("raw ");
    writer.Write("bytes");
    writer.WriteLine("");
    writer.Close();
    EXPECT_EQ(TempDir::ReadFile("OUT.TXT"), "first line\r\n\r\nraw bytes\r\n");

    writer.TEST_Append(files_, "OUT.txt");
    writer.WriteLine("more");
    writer.Close();
    EXPECT_EQ(TempDir::ReadFile("OUT.TXT"), "first line\r\n\r\nraw bytes\r\nmore\r\n");
  }
}

TEST_F(TextFileTest, WritesEndAtMultiplesOfABlockButTheLast) {
  // Lines of every length and rooms of every size up to the buffer's: the
  // file gets every byte once, in order, written in blocks that end at
  // multiples of kBlock (of the buffer's size where that is smaller), but
  // for the last write and one that Flush asks for.
  struct Row {
    const char* name;
    size_t buffer_size;
    size_t block;
  } rows[] = {
      {"the default buffer", 64 * 1024, TextWriter::kBlock},
      {"a buffer of one block", TextWriter::kBlock, TextWriter::kBlock},
      {"a buffer smaller than a block", 1000, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFiles memory;
    TextWriter writer(row.buffer_size);
    writer.Create(memory, "OUT");
    std::string expected;
    uint64_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      const size_t size = static_cast<size_t>(seed >> 33) % 300;
      const std::string text(size, static_cast<char>('a' + i % 26));
      if (i % 3 == 0) {
        writer.WriteLine(text);
        expected += text + "\r\n";
      } else if (i % 3 == 1) {
        writer.Write(text);
        expected += text;
      } else {
        // Room for up to the whole buffer, of which a part is taken.
        const size_t room = static_cast<size_t>(seed >> 20) % writer.TEST_BufferSize() + 1;
        unsigned char* at = writer.Room(room);
        std::memset(at, 'R', room);
        const size_t taken = std::min(room, size);
        writer.Commit(taken);
        expected.append(taken, 'R');
      }
      if (i == 1500) writer.Flush();
    }
    writer.Close();
    EXPECT_EQ(memory.Bytes("OUT"), expected);
    const std::vector<size_t> ends = memory.WriteEnds("OUT");
    ASSERT_GT(ends.size(), 10u);
    size_t off_block = 0;
    for (size_t end : ends) off_block += end % row.block != 0;
    EXPECT_LE(off_block, 2u) << "but for the Flush and the last";
  }
}

TEST_F(TextFileTest, AFullDiskIsReportedWithWhatWasWrittenKept) {
  FaultyFileSystem faulty(files_);
  // The 10 bytes take "abcd", its CR LF and "efgh"; the second CR LF no longer fits.
  faulty.FailWriteAfter("*SORT.1", 10);
  TextWriter writer(8);
  writer.Create(faulty, "sort.1");
  writer.WriteLine("abcd");  // 6 bytes
  RunError error{};
  try {
    // Buffering decides whether this call or Close meets the full disk, so both stand in the try
    // block.
    writer.WriteLine("efgh");
    writer.Close();
  } catch (const RunError& e) {
    error = e;
  }
  EXPECT_EQ(error.code, dos::kDiskWriteError);
  EXPECT_EQ(error.op, FileOp::kWrite);
  // The error carries the name as the caller gave it, not the upper-case name on the disk.
  EXPECT_EQ(error.name, "sort.1");
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "abcd\r\nefgh");
  EXPECT_FALSE(writer.IsOpen());
}

TEST_F(TextFileTest, UsingAFileThatIsNotOpenIsAnError) {
  TextReader reader;
  TextWriter writer;
  // Eof is among them: without an open file it has to throw, not answer true.
  for (auto action : std::initializer_list<std::function<void()>>{
           [&] { reader.ReadLine(); },
           [&] { reader.Eof(); },
           [&] { writer.WriteLine("x"); },
           [&] { writer.Close(); },
       }) {
    try {
      action();
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, dos::kFileNotOpen);
    }
  }
}

}  // namespace
}  // namespace vord
