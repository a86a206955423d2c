// The letter buckets of a run and where their words go.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/debug_check.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "sorter/drain_way.h"
#include "sorter/finisher.h"
#include "sorter/line_rules.h"
#include "sorter/spill_store.h"

namespace vord {

// The 27 letter buckets and their drain, as one object: the bucket lines,
// the spill store behind them, the finisher in the store's memory, the pass
// output the drains write to and the count of the words written there. The
// run owns it and lends it to every level of a pass (Level), which decides
// where each word goes and how each bucket is drained; this object carries
// it out. At every group end of a level the buckets it filled are empty
// again, so the levels of a pass share them, each above the one it replays
// a bucket of.
class Buckets {
 public:
  // `finish_budget`: the memory, in bytes of the spill store, that the
  // finisher may use (see SorterSettings).
  explicit Buckets(size_t finish_budget);
  Buckets(const Buckets&) = delete;
  Buckets& operator=(const Buckets&) = delete;

  // ---- the run ---------------------------------------------------------------------
  // Creates the spill files anew, `buffer_drive` + letter + ".$((", and
  // empties the buckets: the start of a run.
  void Reset(FileSystem& files, std::string_view buffer_drive);
  // Closes the spill files, so that they can be erased, and gives back the
  // memory of the spill store, and so of the finisher: no pass runs after it.
  // A failure of a close is reported (RunError).
  void Close();

  // ---- a pass ----------------------------------------------------------------------
  // Starts a pass that writes to `out_name`. `finishing`: the pass finishes
  // the run, its groups and buckets in the finisher, which writes the lines
  // of the last pass `depth`, and its drains give back the disk they read.
  void StartPass(FileSystem& files, std::string_view out_name, bool finishing, size_t depth);
  // Closes the pass output; a failure is reported (RunError).
  void EndPass() { PassOutput.Close(); }
  // The file on disk the pass wrote.
  FileId Output() const { return PassOutput.Written(); }
  // The words written to the pass output since StartPass: by the pass itself
  // and by the finisher.
  int64_t WordsWritten() const { return words_written_ + finisher_.Written(); }
  // A finishing pass has written some bucket as its own position writes it,
  // not in its final lines: a further pass must run.
  bool LeftForNextPass() const { return left_for_next_pass_; }

  // ---- words ---------------------------------------------------------------------
  // Appends a word (2 to kMaxWord characters, followed by readable bytes as
  // for CopyWord) and a blank to bucket `letter`; a line then past
  // kSpillThreshold characters is spilled.
  void AddToBucket(int letter, const unsigned char* word, size_t length) {
    if (LetterBucket[letter].Add(word, length)) SpillBucket(letter);
  }
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending() const;
  // The words in the buckets and in the lines spilled at the current level.
  int64_t WordsWaiting() const;
  // True when bucket `letter` holds one word and has spilled nothing.
  bool HoldsOneWord(int letter) const {
    return LetterBucket[letter].words == 1 && spills_.SpilledWords(letter) == 0;
  }
  // Writes the one word of bucket `letter` (HoldsOneWord) as a single-word
  // line, and empties the bucket.
  void WriteAloneWord(int letter);
  // Writes a word of a group with one key: into bucket '@', its line
  // written as soon as it is complete.
  void WriteOneKeyWord(const unsigned char* word, size_t length);
  // Writes a line of the pass's input, of `words` words, as it stands.
  void WriteLine(std::string_view line, int64_t words) {
    PassOutput.WriteLine(line);
    words_written_ += words;
  }
  // Spills every bucket's line: the buckets are then free for a level above,
  // and the lines of the level below all stand in the spill store.
  void SpillAll();
  // The finisher, which outside a drain (FinishInArena) works in the spare
  // half of the store's memory.
  GroupFinisher& Finisher() {
    VORD_DCHECK(FinisherOnSpare(), "outside a drain the finisher works in the spare half, which no spill writes");
    return finisher_;
  }
  SpillStore& Spills() { return spills_; }

  // ---- drains ---------------------------------------------------------------------
  // How bucket `letter` is drained: `measured`, the buckets took their
  // measure in the group; `mixed`, its words have more than one key up to
  // the last position; `last`, it is the last bucket the pass drains.
  DrainWay ChooseWay(int letter, bool measured, bool mixed, bool last) const;
  // Drains bucket `letter` of a group of the pass at `position` in `way`,
  // which is not kReplay (the level replays a bucket itself), and leaves it
  // empty and its spill clean.
  void Drain(int letter, DrainWay way, size_t position, bool last);
  // Drains every bucket as it stands into the split files: sortA.1, then a
  // file for each letter 'B'..'Z' (and '[' after 'Z') of `split_letters`,
  // which begins there. The pass output it was given stays empty.
  void DrainSplit(FileSystem& files, std::string_view split_letters);

 private:
  // The finisher on the whole of the store's memory (SpillStore::LendArena)
  // for as long as this lives; when it ends, whichever way the scope is
  // left, the finisher is back on the spare half, holding no words (on a
  // failure the words it held are dropped), and then the lease ends.
  class FinisherOnArena {
   public:
    explicit FinisherOnArena(Buckets& buckets);
    ~FinisherOnArena();
    FinisherOnArena(const FinisherOnArena&) = delete;
    FinisherOnArena& operator=(const FinisherOnArena&) = delete;

   private:
    Buckets& buckets_;
    SpillStore::ArenaLease lease_;
  };

  void SpillBucket(int letter);
  // Writes the bucket's spilled lines, then its line, as they stand.
  void WriteBucketLines(int letter);
  // Writes the final lines of bucket `letter`, read into the finisher's
  // memory: the lines the passes after `position` write for its words.
  void FinishBucket(int letter, size_t position, bool last);
  // The finisher on the spare half, which no spill writes.
  void UseSpare() { finisher_.UseMemory(spills_.LendSpare().memory, spare_budget_); }
  bool FinisherOnSpare() { return finisher_.Memory() == spills_.LendSpare().memory; }

  // The finisher's memory: all of the budget for a drained bucket on the
  // arena, half of it on the spare half.
  const size_t arena_budget_;
  const size_t spare_budget_;
  // The words waiting in memory, one bucket line per letter.
  std::array<BucketLine, kBucketCount> LetterBucket;
  SpillStore spills_;
  GroupFinisher finisher_;
  TextWriter PassOutput;
  // The words the pass has written to PassOutput itself, in lines of its
  // own, in the lines of its buckets and as lines passed through (the
  // finisher counts its own).
  int64_t words_written_ = 0;
  bool left_for_next_pass_ = false;
};

}  // namespace vord
