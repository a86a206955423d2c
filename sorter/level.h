// A level of distribution: one key position, its group in progress, and the
// rules by which its words reach their buckets and its buckets are drained.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sorter/buckets.h"
#include "sorter/line_rules.h"
#include "sorter/spill_store.h"
#include "sorter/word_mask.h"

namespace vord {

class Level;

// What the levels of a pass tell the run as they go: the count on screen.
class LevelWatcher {
 public:
  // A replay at a level of the pass whose own level is `pass` has read
  // `words` more words back.
  virtual void Replayed(const Level& pass, int64_t words) = 0;
  // The pass's own level `pass` has drained a bucket.
  virtual void Drained(const Level& pass) = 0;

 protected:
  ~LevelWatcher() = default;
};

// How the group in progress of a level is written:
// - kStream: its words go to the buckets and the spill files, and it is
//   drained at its end;
// - kCollect: its words are collected in the finisher, which writes its
//   final lines at its end;
// - kOneKey: its words have one key (GroupHasOneKey), so they are written
//   straight through bucket '@' in their final lines.
enum class GroupWay { kStream, kCollect, kOneKey };

// One level of distribution at one key position, with its group in
// progress: a pass's own level, which takes the words of the pass's input,
// or a bucket of the level below replayed one position further or more in
// the spill files (ReplayBucket), which takes the bucket's words back. A
// replayed level lives on the C++ stack for as long as its replay; the
// level below is left as it stood, and goes on when the replay returns.
//
// The level decides, word by word, the group a word belongs to, the bucket
// it goes to and the way its group is written (GroupWay), and, at a group's
// end, how each bucket is drained; the run's Buckets, lent to every level
// of the pass, carry it out. Its state is its own: no other code writes it.
class Level {
 public:
  // The level of a pass at `position` of a run to `depth`, over the run's
  // `buckets`; `finishing`: the pass finishes the run (see Sorter).
  Level(Buckets& buckets, LevelWatcher& watcher, int position, int depth, bool finishing);
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // The key position whose character chooses a word's bucket.
  int Position() const { return position_; }
  // The words the level has taken.
  int64_t WordCount() const { return word_count_; }
  // The words longer than kMaxWord characters that the level has cut (pass 1
  // alone meets them).
  int64_t CutWords() const { return cut_words_; }
  // The pass's own level: this one, or the one this level replays a bucket
  // of, or further down.
  const Level& Pass() const { return below_ == nullptr ? *this : below_->Pass(); }

  // Pass 1: puts the words of `lines` into their buckets, after the IJ rule.
  // `lines` is one line ReadLine gave, or whole lines ReadWholeLines gave;
  // their line ends are separators, and TextReader::kLinePadding readable
  // bytes follow them.
  void ScanPassOneLines(std::string_view lines);
  // Takes the words of one line of the pass's input, as TextReader gives it
  // (at most 255 characters, followed by kLinePadding readable bytes): in
  // pass 1 any text, later the lines the pass before wrote.
  void ScanLine(std::string_view line);
  // Takes one word of 2 to kMaxWord characters, followed by readable bytes
  // as for CopyWord: the group test, then the word to its bucket, the
  // finisher or the output, as its group's way says.
  void DistributeWord(const unsigned char* word, size_t length);
  // Ends the group in progress: a group of one word is written as a
  // single-word line, a larger group drained (or, collected, written in its
  // final lines). `last`: the group is the last of the pass.
  void EndGroup(bool last = false);

 private:
  // A level at `position` that replays a bucket of `below`.
  Level(Level& below, int position);

  // ---- words into buckets (level.cc) ------------------------------------------
  // Streams a word of a streamed group into bucket `letter`: while the
  // bucket is unsettled (kMeasure: the level measures its buckets), the
  // word teaches the bucket's measure first. Every loop that streams words
  // goes through it; `buckets` is this level's, held by the loop.
  template <bool kMeasure>
  [[gnu::always_inline]] void Stream(Buckets& buckets, int letter, const unsigned char* word, size_t length) {
    if constexpr (kMeasure) {
      if (unsettled_[letter] != 0) [[unlikely]] {
        MeasureAndStream(letter, word, length);
        return;
      }
    }
    buckets.AddToBucket(letter, word, length);
  }
  // Stream for an unsettled bucket: notes the word in the bucket's measure,
  // then streams it. Out of line, so that the loops keep their state in
  // registers on the path most words take.
  [[gnu::noinline]] void MeasureAndStream(int letter, const unsigned char* word, size_t length);
  // Counts `words` more taken into the group in progress; PassedThrough
  // counts words taken and written as they stood, in no group. These two
  // alone change the counts.
  void Count(int64_t words) {
    word_count_ += words;
    group_count_ += words;
  }
  void PassedThrough(int64_t words) { word_count_ += words; }
  // Starts a group with the word of `length` characters at `word`: chooses
  // its way.
  void StartGroup(const unsigned char* word, size_t length);
  // The group being collected does not fit with the word of `length`
  // characters at `word`: it is streamed after all.
  void GroupOutgrewMemory(const unsigned char* word, size_t length);
  // Drains the buckets that hold words or spilled lines. `last`: the group
  // is the last of the pass.
  void DrainBuckets(bool last);
  // Drains one bucket in the way its measures choose; `last`: it is the last
  // bucket drained in the pass.
  void DrainLetter(int letter, bool last);
  // Forgets what bucket `letter` took: it is empty again.
  void ClearTake(int letter) {
    started_takes_ &= ~(uint32_t{1} << letter);
    unsettled_[letter] = measure_;
  }

  // ---- pass 1 and later passes' lines (level.cc) ----------------------------------
  // ScanPassOneLines, made once with the buckets taking their measure and
  // once without, so that no word is asked which.
  template <bool kMeasure>
  void ScanPassOneText(std::string_view lines);
  // Puts the run of word characters from `word` to `end` into its bucket:
  // a run of one is no word, a longer one than kMaxWord is cut, and with
  // `ij` (a ÿ may stand in it) the IJ rule is applied. Returns the words
  // taken, 0 or 1.
  template <bool kMeasure>
  [[gnu::always_inline]] int TakePassOneRun(Buckets& buckets, const unsigned char* word, const unsigned char* end,
                                            bool ij);
  // The word of `*length` characters at `word` after the IJ rule: its first
  // ÿ, if it has one, becomes "IJ" (in ij_word_; *length grows, to kMaxWord
  // at most).
  const unsigned char* ApplyIJRule(const unsigned char* word, size_t* length);
  // Writes a line of a later pass's input unchanged when this pass would
  // write it so anyway (see level.cc); false when it must be scanned.
  bool PassLineThrough(std::string_view line, const WordBits& words);

  // ---- buckets replayed in the spill files (replay.cc) --------------------------
  // Writes the final lines of bucket `letter`, whose words do not fit in
  // memory: replays on them, in the spill files, the positions after this
  // level's, as the passes would, in a child level. `last`: it is the last
  // bucket drained in the pass.
  void ReplayBucket(int letter, bool last);
  // The number of positions, from Position() + 1 on, at which every word of
  // bucket `letter`, whose lines the level below holds (`below`), has one and
  // the same letter 'A'..'Z'. None for bucket '@'.
  int SharedLetters(int letter, const SpillStore::LevelBelow& below);
  // Takes the words of `size` bytes of the lines of a replayed bucket
  // 'A'..'Z': the bucket's first word starts its group, the others are
  // streamed without a group test.
  void StreamBucketLines(const char* lines, size_t size);

  // ---- fixed for the level's life ----------------------------------------------
  Buckets& buckets_;
  LevelWatcher& watcher_;
  // The level this one replays a bucket of; null for a pass's own level.
  const Level* const below_;
  const int position_;
  const int depth_;
  // The pass finishes the run (its groups may be collected in the finisher).
  const bool finishing_;
  // The buckets take their measure: the pass finishes the run, and
  // position_ is not yet depth_. 1 or 0, as unsettled_ holds it.
  const unsigned char measure_;

  // ---- the group in progress -----------------------------------------------------
  // The previous word as it stands, and the number of its key characters
  // that the group test compares (position_ - 1, fewer when it is shorter);
  // its key is derived from it when needed. When a group of one word ends,
  // that word is the only one in the bucket prev_letter_. The first word of a
  // replayed level always begins a group.
  unsigned char prev_word_[kMaxWord + kWordSlack] = {};
  size_t prev_key_length_ = 0;
  int prev_letter_ = 0;
  // The words the level has taken, and those of its group in progress.
  int64_t word_count_ = 0;
  int64_t group_count_ = 0;
  GroupWay way_ = GroupWay::kStream;
  // What each bucket took in the group in progress, while the buckets take
  // their measure. Bit i of started_takes_: bucket i took a word, its first
  // in first_[i] (first_length_[i] characters). Byte i of unsettled_ (32,
  // 0 past the 27 letters): 1 while the level measures and every word bucket
  // i took has its first word's key up to the last position; 0 once one
  // has another, and the bucket is mixed until it is cleared, so that a
  // word it takes then costs the test of a byte. The drain chooses its way
  // by them (ChooseWay).
  uint32_t started_takes_ = 0;
  std::array<unsigned char, 32> unsettled_{};
  std::array<size_t, kBucketCount> first_length_{};
  unsigned char first_[kBucketCount][kMaxWord + kWordSlack];

  // ---- pass 1 ------------------------------------------------------------------
  // A word once the IJ rule has changed it.
  unsigned char ij_word_[kMaxWord + kWordSlack] = {};
  int64_t cut_words_ = 0;
};

}  // namespace vord
