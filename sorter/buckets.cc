// The 27 letter buckets and the drains into the pass output. The lines a
// bucket closes go to the spill store (spill_store.h); a bucket finished in
// memory goes through the finisher (finisher.h).

#include "sorter/buckets.h"

#include <stdexcept>

namespace vord {

Buckets::Buckets(size_t finish_budget)
    : arena_budget_(std::min(finish_budget, SpillStore::kArenaSize)), spare_budget_(arena_budget_ / 2) {}

void Buckets::Reset(FileSystem& files, std::string_view buffer_drive) {
  spills_.CreateFiles(files, buffer_drive);
  for (BucketLine& bucket : LetterBucket) bucket.Clear();
}

void Buckets::Close() {
  spills_.CloseFiles();
  spills_.ReleaseMemory();
}

void Buckets::StartPass(FileSystem& files, std::string_view out_name, bool finishing, size_t depth) {
  PassOutput.Create(files, out_name);
  words_written_ = 0;
  left_for_next_pass_ = false;
  spills_.GiveBackDrained(finishing);
  // Groups are collected in the spare half, which no spill touches.
  if (finishing) finisher_.Start(spills_.LendSpare().memory, spare_budget_, depth, &PassOutput);
}

void Buckets::SpillBucket(int letter) {
  spills_.Spill(letter, LetterBucket[letter].Line(), LetterBucket[letter].words);
  LetterBucket[letter].Clear();
}

uint32_t Buckets::Pending() const {
  uint32_t pending = spills_.DirtyLetters();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!LetterBucket[letter].empty()) pending |= 1u << letter;
  }
  return pending;
}

int64_t Buckets::WordsWaiting() const {
  int64_t words = 0;
  for (int letter = 0; letter < kBucketCount; ++letter) {
    words += static_cast<int64_t>(LetterBucket[letter].words) + spills_.SpilledWords(letter);
  }
  return words;
}

void Buckets::WriteAloneWord(int letter) {
  VORD_DCHECK(HoldsOneWord(letter), "a group of one word has it alone in its bucket, never spilled");
  PassOutput.WriteLine(LetterBucket[letter].AloneWord());
  ++words_written_;
  LetterBucket[letter].Clear();
}

void Buckets::WriteOneKeyWord(const unsigned char* word, size_t length) {
  BucketLine& bucket = LetterBucket[0];
  if (bucket.Add(word, length)) {
    PassOutput.WriteLine(bucket.Line());
    words_written_ += static_cast<int64_t>(bucket.words);
    bucket.Clear();
  }
}

void Buckets::SpillAll() {
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!LetterBucket[letter].empty()) SpillBucket(letter);
  }
}

DrainWay Buckets::ChooseWay(int letter, bool measured, bool mixed, bool last) const {
  const BucketLine& bucket = LetterBucket[letter];
  // The bucket's words in the group: those spilled since its last drain,
  // and those of its line.
  const int64_t words = spills_.SpilledWords(letter) + static_cast<int64_t>(bucket.words);
  BucketMeasures measures;
  measures.measured = measured;
  measures.mixed = mixed;
  measures.words = words;
  measures.last = last;
  measures.footprint = GroupFinisher::LinesFootprint(spills_.SpilledBytes(letter) + bucket.length,
                                                     static_cast<size_t>(words));
  DrainBudgets budgets;
  budgets.spare_capacity = GroupFinisher::CapacityFor(spare_budget_);
  budgets.arena_capacity = GroupFinisher::CapacityFor(arena_budget_);
  budgets.gives_back = spills_.GivesBack();
  return ChooseDrainWay(measures, budgets);
}

void Buckets::Drain(int letter, DrainWay way, size_t position, bool last) {
  switch (way) {
    case DrainWay::kAsTheyStand:
      WriteBucketLines(letter);
      break;
    case DrainWay::kFinishInSpare:
      VORD_DCHECK(FinisherOnSpare(), "a bucket that fits in the spare half is finished there, where no spill writes");
      FinishBucket(letter, position, last);
      break;
    case DrainWay::kFinishInArena: {
      // The lines waiting in the store's memory go to disk first.
      const FinisherOnArena whole(*this);
      FinishBucket(letter, position, last);
      break;
    }
    case DrainWay::kLeaveForNextPass:
      // Replayed in the spill files, the bucket would stand on disk once
      // more for every position replayed, as nothing read could be given
      // back.
      WriteBucketLines(letter);
      left_for_next_pass_ = true;
      break;
    case DrainWay::kReplay:
      throw std::logic_error("a bucket to replay drained as a bucket that fits");
  }
}

void Buckets::WriteBucketLines(int letter) {
  words_written_ += spills_.Drain(letter, PassOutput);
  BucketLine& bucket = LetterBucket[letter];
  if (!bucket.empty()) {
    PassOutput.WriteLine(bucket.Line());
    words_written_ += static_cast<int64_t>(bucket.words);
    bucket.Clear();
  }
}

void Buckets::FinishBucket(int letter, size_t position, bool last) {
  auto outgrew = [] {
    // The bucket was measured to fit; words that do not would be lost.
    throw std::logic_error("a drained bucket outgrew the memory it was measured to fit");
  };
  // The lines on disk are read straight into the finisher's memory, those
  // in memory copied after them.
  char* room = nullptr;
  spills_.DrainLinesVia(
      letter, [&](size_t size) { return room = finisher_.LinesRoom(size); },
      [&](const char* lines, size_t size) {
        const bool added = lines == room ? finisher_.AddLinesInPlace(size) : finisher_.AddLines(lines, size);
        if (!added) outgrew();
        room = nullptr;
      });
  BucketLine& bucket = LetterBucket[letter];
  if (!finisher_.AddLines(reinterpret_cast<const char*>(bucket.text), bucket.length)) outgrew();
  bucket.Clear();
  finisher_.FinishBucket(letter, position, last);
}

Buckets::FinisherOnArena::FinisherOnArena(Buckets& buckets)
    : buckets_(buckets), lease_(buckets.spills_.LendArena()) {
  buckets.finisher_.UseMemory(lease_.memory(), buckets.arena_budget_);
}

Buckets::FinisherOnArena::~FinisherOnArena() {
  buckets_.finisher_.Drop();
  buckets_.UseSpare();
}

void Buckets::DrainSplit(FileSystem& files, std::string_view split_letters) {
  PassOutput.Close();
  PassOutput.Create(files, "sortA.1");
  const uint32_t pending = Pending();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (pending & (1u << letter)) WriteBucketLines(letter);
    // Each letter 'B'..'Z' of the split letters, and '[' after 'Z', begins a
    // new file. 'A' matches nothing: sortA.1 is the first file already, and
    // the words of bucket '@' stay in it.
    if (letter >= 1) {
      char next = static_cast<char>('@' + letter + 1);
      if (split_letters.find(next) != std::string_view::npos) {
        PassOutput.Close();
        PassOutput.Create(files, std::string("sort") + next + ".1");
      }
    }
  }
}

}  // namespace vord
