// The 27 letter buckets and the drains into the pass output. The lines a
// bucket closes go to the spill store (spill_store.h).

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "sorter/drain_way.h"
#include "sorter/sorter.h"

namespace vord {

void Sorter::ResetBuckets() {
  Spills.CreateFiles(files, Run.BufferDrive.prefix);
  for (BucketLine& bucket : LetterBucket) bucket.Clear();
}

void Sorter::SpillBucket(int letter) {
  Spills.Spill(letter, LetterBucket[letter].Line(), LetterBucket[letter].words);
  LetterBucket[letter].Clear();
}

void Sorter::ClearBucket(int letter) {
  LetterBucket[letter].Clear();
  Current->ClearTake(letter);
}

uint32_t Sorter::Pending() const {
  uint32_t pending = Spills.DirtyLetters();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!LetterBucket[letter].empty()) pending |= 1u << letter;
  }
  return pending;
}

void Sorter::DrainLetter(int letter, bool last) {
  Level& level = *Current;
  BucketLine& bucket = LetterBucket[letter];
  // The bucket's words in the group: those spilled since its last drain,
  // and those of its line.
  const int64_t words = Spills.SpilledWords(letter) + static_cast<int64_t>(bucket.words);
  // A bucket whose words all have one key (up to Depth) is a group of the
  // next position that never changes again (bucket '@' too: its words then
  // all end here, or all go on with one apostrophe, and so make one run).
  const size_t arena = ArenaBudget();
  const size_t spare = SpareBudget();
  BucketMeasures measures;
  measures.measured = level.MeasureBuckets && level.Way == GroupWay::kStream;
  measures.mixed = level.Mixed(letter);
  measures.words = words;
  measures.last = last;
  measures.footprint = GroupFinisher::LinesFootprint(Spills.SpilledBytes(letter) + bucket.length,
                                                     static_cast<size_t>(words));
  DrainBudgets budgets;
  budgets.spare_capacity = GroupFinisher::CapacityFor(spare);
  budgets.arena_capacity = GroupFinisher::CapacityFor(arena);
  budgets.gives_back = Spills.GivesBack();
  const DrainWay way = ChooseDrainWay(measures, budgets);
  switch (way) {
    case DrainWay::kAsTheyStand:
      WriteBucketLines(letter);
      break;
    case DrainWay::kFinishInSpare:
    case DrainWay::kFinishInArena: {
      // The positions after this one are replayed on the bucket's lines in
      // the finisher's memory: the spare half, or the whole of the store's
      // memory once the lines waiting there are on disk.
      SpillStore::ArenaLease whole;
      if (way == DrainWay::kFinishInArena) {
        whole = Spills.LendArena();
        Finisher.UseMemory(whole.memory(), arena);
      }
      auto outgrew = [] {
        // The bucket was measured to fit; words that do not would be lost.
        throw std::logic_error("a drained bucket outgrew the memory it was measured to fit");
      };
      // The lines on disk are read straight into the finisher's memory.
      char* room = nullptr;
      Spills.DrainLinesVia(
          letter, [&](size_t size) { return room = Finisher.LinesRoom(size); },
          [&](const char* lines, size_t size) {
            const bool added = lines == room ? Finisher.AddLinesInPlace(size) : Finisher.AddLines(lines, size);
            if (!added) outgrew();
            room = nullptr;
          });
      if (!Finisher.AddLines(reinterpret_cast<const char*>(bucket.text), bucket.length)) outgrew();
      bucket.Clear();
      Finisher.FinishBucket(letter, static_cast<size_t>(level.Position), last);
      Finisher.UseMemory(Spills.LendSpare().memory, spare);
      break;
    }
    case DrainWay::kReplay:
      ReplayBucket(letter, last);
      break;
    case DrainWay::kLeaveForNextPass:
      // Replayed in the spill files, the bucket would stand on disk once
      // more for every position replayed, as nothing read could be given
      // back.
      WriteBucketLines(letter);
      LeftForNextPass = true;
      break;
  }
  level.ClearTake(letter);
}

void Sorter::WriteBucketLines(int letter) {
  WordsWritten += Spills.Drain(letter, PassOutput);
  BucketLine& bucket = LetterBucket[letter];
  if (!bucket.empty()) {
    PassOutput.WriteLine(bucket.Line());
    WordsWritten += static_cast<int64_t>(bucket.words);
    bucket.Clear();
  }
}

void Sorter::DrainBuckets(bool last) {
  const uint32_t pending = Pending();
  const int last_letter = pending == 0 ? -1 : 31 - std::countl_zero(pending);
  ForEachInDrainOrder(pending, [&](int letter) {
    DrainLetter(letter, last && letter == last_letter);
    if (CountingWritten && Current == PassLevel) ShowWordCount();
  });
}

void Sorter::DrainSplit() {
  PassOutput.Close();
  PassOutput.Create(files, "sortA.1");
  const uint32_t pending = Pending();
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (pending & (1u << letter)) DrainLetter(letter, false);
    // Each letter 'B'..'Z' of the split letters, and '[' after 'Z', begins a
    // new file. 'A' matches nothing: sortA.1 is the first file already, and
    // the words of bucket '@' stay in it.
    if (letter >= 1) {
      char next = static_cast<char>('@' + letter + 1);
      if (Run.SplitLetters.find(next) != std::string::npos) {
        PassOutput.Close();
        PassOutput.Create(files, std::string("sort") + next + ".1");
      }
    }
  }
}

}  // namespace vord
