#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "sorter/finisher.h"
#include "sorter/line_rules.h"
#include "sorter/spill_store.h"
#include "sorter/word_mask.h"

namespace vord {

inline constexpr char kTempName[] = "TEMP.$((";
inline constexpr char kSpillPattern[] = "*.$((";

// How the library runs the passes; the program uses the defaults, tests may
// choose otherwise. The files are the same either way.
struct SorterSettings {
  // False: every pass runs on its own; true: once the groups fit in memory,
  // one pass finishes the run.
  bool finish_in_memory = true;
  // The memory, in bytes of the spill store, that the finish may use.
  size_t finish_budget = SpillStore::kArenaSize;
};

// The whole state of one sort run: the driver's settings, the pass state and
// the letter buckets with their spill store. One instance lives for the run;
// its buffers are allocated once, when it is made.
struct Sorter {
  explicit Sorter(Platform& platform);

  // ---- distribution pass ----------------------------------------------------
  // One pass with the current Position from in_name into out_name; deletes
  // TEMP.$(( when Position is 2 or more. An input the driver has opened
  // already as PassInput is the one read. When Finishing is set, the pass
  // finishes the run: it writes for every group the lines that the passes
  // Position .. Depth would write (finisher.cc).
  void RunPass(std::string_view in_name, std::string_view out_name);
  // Hands every word of 2 or more characters in the line to DistributeWord.
  // The line is one that TextReader gave: at most 255 characters, followed
  // by TextReader::kLinePadding readable bytes.
  void ScanLine(std::string_view line);
  // Distributes the word of CurWordLength characters at CurWord.
  void DistributeWord();
  // Writes a line of a later pass's input unchanged when this pass would
  // write it so anyway (see pass.cc); false when it must be scanned.
  bool PassLineThrough(std::string_view line, const WordBits& words);
  // Ends the group in progress: a group of one word is written as a
  // single-word line, a larger group drained (or, when finishing, written in
  // its final form). `last`: the group is the last of the pass.
  void EndGroup(bool last = false);
  // True when the next pass can finish the run in memory: the pass just run
  // left no group that still changes and is too big for the finisher.
  bool CanFinish() const;

  // ---- letter buckets and spill files ----------------------------------------
  void ResetBuckets();
  void AddToBucket(int letter, const unsigned char* word, size_t length);
  void SpillBucket(int letter);
  void ClearBucket(int letter);
  void DrainBuckets();
  void DrainSplit();

  // ---- settings of the run ----------------------------------------------------
  Platform& platform;
  Console& console;
  FileSystem& files;
  int Depth = 0;
  int Position = 1;
  bool SplitMode = false;
  std::string SplitLetters;  // capacity 28
  std::string BufferDrive;   // capacity 2
  std::string CurrentDrive;  // capacity 2
  double SpaceFactor = 0;

  // ---- settings of the library (not of the user) ------------------------------
  SorterSettings Settings;

  // ---- pass state ---------------------------------------------------------------
  // The word being distributed: its characters as they stand in the input
  // line, or in IJWord once the IJ rule has changed it.
  const unsigned char* CurWord = nullptr;
  size_t CurWordLength = 0;
  unsigned char IJWord[kMaxWord + kWordSlack] = {};
  // The previous word as it stands, and the number of its key characters
  // that the group test compares (Position - 1, fewer when it is shorter);
  // its key is derived from it when needed. When a group of one word ends,
  // that word is also the only one in the bucket PrevLetter.
  unsigned char PrevWord[kMaxWord + kWordSlack] = {};
  size_t PrevKeyLength = 0;
  int PrevLetter = 0;
  int64_t WordCount = 0;
  int64_t GroupCount = 0;
  TextReader PassInput;
  TextWriter PassOutput;
  // This pass finishes the run (see RunPass).
  bool Finishing = false;
  // While finishing: the group in progress has one key, so its words are
  // written straight through bucket '@' and not collected. Known from its
  // first word (GroupHasOneKey), or from its size (it outgrew the memory).
  bool GroupOneKey = false;
  // For a group that outgrew the memory: its first word, which every word of
  // the group must match up to Depth.
  unsigned char OneKeyWord[kMaxWord + kWordSlack] = {};
  size_t OneKeyLength = 0;
  GroupFinisher Finisher;
  // The largest memory (GroupFinisher::Footprint) that a group of the next
  // pass may need, over the groups that can still change; measured by each
  // streaming pass.
  size_t NextGroupFootprint = 0;
  // This pass measures NextGroupFootprint: there is a next pass that may
  // finish the run.
  bool MeasureNextPass = false;

  // ---- buckets ----------------------------------------------------------------
  // The words waiting in memory, one bucket line per letter.
  std::array<BucketLine, kBucketCount> LetterBucket;
  // Per letter, what the bucket took in the group in progress of the words
  // that the next pass may still have to finish in memory: their footprint,
  // the first of them, and whether any other has another key (up to Depth).
  // Only such mixed buckets count for NextGroupFootprint: a group whose
  // words all have one key never changes again, and the finish writes it
  // straight through when it outgrows the memory.
  struct BucketTake {
    size_t footprint = 0;
    bool mixed = false;
    size_t first_length = 0;
    unsigned char first[kMaxWord + kWordSlack];
  };
  std::array<BucketTake, kBucketCount> BucketTakes;
  SpillStore Spills;

 private:
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending() const;
  void DrainLetter(int letter);
  // Counts a word that the next pass may have to finish in memory.
  void TakeForNextPass(int letter, const unsigned char* word, size_t length);
  // Writes a word of a group with one key: into bucket '@', each line
  // written as soon as it is closed.
  void WriteOneKeyWord(const unsigned char* word, size_t length);
  void ShowWordCount();
};

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform, const SorterSettings& settings = {});

}  // namespace vord
