#pragma once

// A plain model of the distribution passes, kept in memory and written for
// clarity from the rules of the words and of the lines, apart from the
// program: the tests check the sorter's files and its finisher against it.

#include <array>
#include <string>
#include <vector>

#include "sorter/char_tables.h"
#include "support/plain_lines.h"

namespace vord::testing {

class ReferenceSorter {
 public:
  // The output of one pass at `position` over `input`, both CR LF text.
  std::string Pass(const std::string& input, size_t position) {
    position_ = position;
    output_.clear();
    size_t word_count = 0;
    size_t group_count = 0;
    std::string prev_key;
    int prev_letter = 0;
    for (const std::string& line : PlainLines(input)) {
      for (std::string word : Words(line)) {
        if (position == 1) {
          size_t y = word.find('\x98');
          if (y != std::string::npos) word = (word.substr(0, y) + "IJ" + word.substr(y + 1)).substr(0, 38);
        }
        std::string key;
        for (unsigned char ch : word) key += static_cast<char>(KeyTable[ch]);
        if (position > 1 && word_count > 0 &&
            key.substr(0, position - 1) != prev_key.substr(0, position - 1)) {
          if (group_count == 1) {
            std::string& alone = buckets_[prev_letter];
            output_ += alone.substr(0, alone.size() - 1) + "\r\n";
            alone.clear();
          } else {
            Drain();
          }
          group_count = 0;
        }
        int letter = 0;
        if (word.size() >= position && word[position - 1] != '\'') letter = key[position - 1] - '@';
        prev_key = key;
        prev_letter = letter;
        buckets_[letter] += word + " ";
        if (buckets_[letter].size() > 216) {
          spills_[letter].push_back(buckets_[letter]);
          buckets_[letter].clear();
        }
        ++word_count;
        ++group_count;
      }
    }
    Drain();
    return output_;
  }

 private:
  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (size_t k = 0; k <= line.size(); ++k) {
      unsigned char ch = k < line.size() ? static_cast<unsigned char>(line[k]) : ' ';
      if (WordCharTable[ch] != '*') {
        if (word.size() < 38) word += static_cast<char>(ch);
      } else {
        if (word.size() >= 2) words.push_back(word);
        word.clear();
      }
    }
    return words;
  }

  void Drain() {
    for (int letter = 0; letter < 27; ++letter) {
      for (const std::string& line : spills_[letter]) output_ += line + "\r\n";
      spills_[letter].clear();
      if (!buckets_[letter].empty()) output_ += buckets_[letter] + "\r\n";
      buckets_[letter].clear();
    }
  }

  size_t position_ = 1;
  std::string output_;
  std::array<std::string, 27> buckets_;
  std::array<std::vector<std::string>, 27> spills_;
};

}  // namespace vord::testing
