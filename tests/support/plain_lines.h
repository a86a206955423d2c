#pragma once

// The lines of a text as the sorter reads them, by a rule written apart from
// the program's reader, for the tests and fuzzers that check against it.

#include <string>
#include <string_view>
#include <vector>

namespace vord::testing {

// The lines a pass reads: a line ends at CR (with an LF right after it) or at
// a lone LF and keeps its first 255 characters; the text ends at its end or
// at the first Ctrl-Z. The reader gives one empty line for an empty text.
inline std::vector<std::string> PlainLines(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      lines.push_back(line.substr(0, 255));
      line.clear();
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line.substr(0, 255));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace vord::testing
