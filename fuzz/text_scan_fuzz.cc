// The text reader and the word scanner on any bytes. The reader's lines are
// checked against a plain line splitter at a small and at the usual buffer
// size, and what it finds about the text (the watch's verdicts, where a
// Ctrl-Z ended it) must not depend on the pieces it read; a whole sort at Depth 1 must write exactly the words a plain word
// splitter finds, in the order of their first key character, keeping the
// input's order among words of one letter.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "sorter/char_tables.h"
#include "sorter/sorter.h"
#include "support/plain_lines.h"
#include "support/scripted_keys.h"
#include "support/temp_dir.h"
#include "work_folder.h"

namespace {

using vord::testing::PlainLines;
using vord::testing::TempDir;

using vord::fuzz::Fail;

bool IsWordChar(unsigned char ch) { return vord::WordCharTable[ch] != vord::kSeparator; }

// The words pass 1 distributes: runs of 2 or more word characters, each cut
// to 38, with the first ÿ written as IJ.
std::vector<std::string> PlainWords(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  for (const std::string& line : lines) {
    size_t i = 0;
    while (i < line.size()) {
      if (!IsWordChar(static_cast<unsigned char>(line[i]))) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < line.size() && IsWordChar(static_cast<unsigned char>(line[end]))) ++end;
      if (end - i >= 2) {
        std::string word = line.substr(i, std::min<size_t>(end - i, 38));
        const size_t y = word.find('\x98');
        if (y != std::string::npos) word = (word.substr(0, y) + "IJ" + word.substr(y + 1)).substr(0, 38);
        words.push_back(word);
      }
      i = end;
    }
  }
  return words;
}

// The bucket of a word in pass 1: 0 for an apostrophe, else its key letter.
int FirstBucket(const std::string& word) {
  return word[0] == '\'' ? 0 : vord::KeyTable[static_cast<unsigned char>(word[0])] - 'A' + 1;
}

// What the reader found about the text, beside its lines.
struct Facts {
  bool utf8, broken_utf8, latin1, windows1252, no_text;
  int64_t ctrl_z;
  bool operator==(const Facts&) const = default;
};

std::vector<std::string> ReaderLines(vord::FileSystem& files, size_t buffer_size, Facts* facts) {
  vord::TextReader reader(buffer_size);
  reader.WatchEncoding(true);
  reader.Open(files, "IN.TXT");
  std::vector<std::string> lines;
  do {
    lines.emplace_back(reader.ReadLine());
  } while (!reader.Eof());
  reader.Close();
  const vord::TextWatch& watched = reader.Watched();
  *facts = {watched.LooksLikeUtf8(), watched.LooksLikeUtf8WithInvalidBytes(), watched.LooksLikeLatin1(),
            watched.HasWindows1252Bytes(), watched.LooksLikeNoText(), reader.CtrlZOffset()};
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vord::fuzz::WorkFolder folder;
  const vord::fuzz::InFolder in_folder(folder.path());
  const std::string text(reinterpret_cast<const char*>(data), size);
  TempDir::WriteFile("IN.TXT", text);
  vord::PosixFileSystem files;

  const std::vector<std::string> lines = PlainLines(text);
  Facts small, usual;
  if (ReaderLines(files, 1 + size % 61, &small) != lines) Fail("lines at a small buffer size");
  if (ReaderLines(files, 64 * 1024, &usual) != lines) Fail("lines at the usual buffer size");
  if (!(small == usual)) Fail("what the reader found at two buffer sizes");
  const size_t ctrl_z = text.find('\x1A');
  if (usual.ctrl_z != (ctrl_z == std::string::npos ? -1 : static_cast<int64_t>(ctrl_z))) {
    Fail("where the Ctrl-Z ended the text");
  }

  std::vector<std::string> expected[27];
  for (const std::string& word : PlainWords(lines)) expected[FirstBucket(word)].push_back(word);

  vord::testing::ScriptedKeys keys("Y");
  vord::Console console(nullptr, &keys);
  vord::Platform platform{console, files, vord::Arguments{{"IN.TXT", "1"}}, "VORD-S"};
  if (vord::SorterMain(platform) != 0) Fail("the sort ended with an exit code");

  // SORT.1: lines of at most 255 characters, each word followed by a blank.
  const std::string sorted = TempDir::ReadFile("SORT.1");
  std::vector<std::string> written;
  size_t start = 0;
  while (start < sorted.size()) {
    const size_t end = sorted.find("\r\n", start);
    if (end == std::string::npos) Fail("SORT.1 ends without a line end");
    const std::string_view line(sorted.data() + start, end - start);
    if (line.empty() || line.size() > 255 || line.back() != ' ') Fail("a line of SORT.1");
    for (size_t w = 0; w < line.size();) {
      const size_t blank = line.find(' ', w);
      if (blank == w) Fail("two blanks in a line of SORT.1");
      written.emplace_back(line.substr(w, blank - w));
      w = blank + 1;
    }
    start = end + 2;
  }
  std::vector<std::string> in_order;
  for (const auto& bucket : expected) in_order.insert(in_order.end(), bucket.begin(), bucket.end());
  if (written != in_order) Fail("the words of SORT.1");
  return 0;
}
