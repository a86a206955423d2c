// The sort run's passes: the Sorter, which owns what a pass uses and runs
// the passes one at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "sorter/buckets.h"
#include "sorter/level.h"
#include "sorter/run_settings.h"
#include "sorter/spill_store.h"

namespace vord {

inline constexpr char kTempName[] = "TEMP.$((";
inline constexpr char kSpillPattern[] = "*.$((";

// How the library runs the passes; the program uses the defaults, tests may
// choose otherwise. The files are the same either way.
struct SorterSettings {
  // False: every pass runs on its own. True: pass 1 finishes the run as it
  // drains its buckets. It finishes in memory each bucket that fits, and
  // replays the later passes on a bucket too big for that in the spill
  // files (Level::ReplayBucket), finishing its groups and buckets in memory
  // in turn. Where the spill files cannot give back the space of what was
  // read, it writes such a bucket as it stands instead, and a further pass,
  // finishing in the same way, takes it on.
  bool finish_in_memory = true;
  // The memory, in bytes of the spill store, that the finish may use: all
  // of it (at most kArenaSize) for a drained bucket once no spilled line
  // waits in memory, the upper half while lines wait.
  size_t finish_budget = SpillStore::kArenaSize;
};

// What one pass did: the words it read and wrote (the same, or it fails),
// whether the run needs a further pass, and the file it wrote.
struct PassResult {
  int64_t WordsRead = 0;
  int64_t WordsWritten = 0;
  // A further pass must run: this pass wrote the lines of its own position
  // only, or, finishing the run, left some bucket for the next pass.
  bool FurtherPassNeeded = false;
  // The file on disk the pass wrote its output to.
  FileId Output;
};

// One sort run: owns what the passes use (the input of a pass, the letter
// buckets with their spill store, finisher and output, the count on screen)
// and runs the passes one at a time. Its buffers are allocated once, when it
// is made; its settings are fixed before.
//
// A pass is a Level at its key position, over the run's Buckets. Its drains
// may replay a bucket too big for memory in the spill files: a child Level
// one position further, on the C++ stack, over which every word goes the
// same way a pass's word goes. The path of a word, and of the recursion:
//   RunPass -> Level::ScanPassOneLines or ScanLine (pass 1), ScanLine ->
//   DistributeWord (later passes) -> a word to its bucket (Stream); at a
//   group's end (EndGroup) DrainBuckets -> DrainLetter -> ReplayBucket ->
//   SpillStore::ReadBelowLines -> StreamBucketLines (bucket '@':
//   SpillStore::ReadBelow -> DistributeWord) -> ... (one level further up).
class Sorter final : private LevelWatcher {
 public:
  Sorter(Platform& platform, const RunSettings& run, const SorterSettings& settings = {});

  // Opens the input of pass 1, before any file is created or erased.
  void OpenInput(std::string_view name) { PassInput.Open(files, name); }
  // Facts about the input that pass 1 found: see TextReader.
  const TextReader& Input() const { return PassInput; }
  // The words longer than kMaxWord characters that pass 1 has cut.
  int64_t CutWords() const { return CutWordCount; }
  // Creates the spill files anew and empties the buckets, at the start of
  // the run.
  void ResetBuckets() { LetterBuckets.Reset(files, Run.BufferDrive.prefix); }
  // Closes the spill files, so that they can be erased, and gives back the
  // memory of the spill store (and so of the finisher): no pass runs after
  // it. The copy of the result from a buffer drive, which reads and writes
  // through a buffer of its own, then adds nothing to the run's highest use
  // of memory.
  void CloseSpillFiles() { LetterBuckets.Close(); }

  // Whether pass 1 finishes the run: draining its buckets, it writes for
  // every word the lines that the passes 2 .. Depth would write, but for the
  // buckets it leaves for the next pass, which then finishes in the same
  // way. So as the settings and the arguments have it.
  bool FinishesRun() const { return Finishing; }
  // One pass at `position` from in_name into out_name; deletes TEMP.$((
  // when position is 2 or more. Pass 1 reads the input OpenInput opened.
  // Returns what the pass did; a pass that did not write every word it read
  // is an internal error (std::logic_error).
  PassResult RunPass(int position, std::string_view in_name, std::string_view out_name);

 private:
  // Reads the pass's input to its end into `pass`, the count on screen
  // brought up to date as it goes.
  void ReadInput(Level& pass);
  // Ends the pass: its last group, or pass 1's buckets, drained.
  void EndInput(Level& pass);

  // ---- the count on screen --------------------------------------------------------
  // While pass 1 finishes, the words written; otherwise those `pass` has
  // read, whatever level of it is replaying a bucket.
  void ShowWordCount(const Level& pass);
  // Writes "Position:" and the number on row 5; the cursor stays after it.
  void ShowPosition(int position);
  // Row 5 for `position`, and "Words: " on row 6 with nothing after it.
  void ShowProgressHeader(int position);
  // LevelWatcher: the count on screen every kWordsPerCountUpdate words read
  // back by replays, and at once when the break key is pressed (seen every
  // kWordsPerBreakCheck or so); and after each bucket pass 1 finishes.
  void Replayed(const Level& pass, int64_t words) override;
  void Drained(const Level& pass) override;

  // ---- settings --------------------------------------------------------------------
  Console& console;
  FileSystem& files;
  const RunSettings& Run;
  const int Depth;
  // Pass 1 finishes the run (see FinishesRun), and so does every pass
  // after it: every line a pass writes is final, but for those of the
  // buckets it leaves for the next pass.
  const bool Finishing;

  // ---- for the whole run -----------------------------------------------------------
  TextReader PassInput;
  Buckets LetterBuckets;
  // The words longer than kMaxWord characters that pass 1 has cut.
  int64_t CutWordCount = 0;
  // Words read back by replays in this run.
  int64_t ReplayedWords = 0;
  static constexpr int64_t kWordsPerCountUpdate = 1 << 16;
  static constexpr int64_t kWordsPerBreakCheck = 1 << 10;

  // ---- the pass in progress --------------------------------------------------------
  // The count on screen is that of the words written, not of those read:
  // pass 1 is finishing its buckets.
  bool CountingWritten = false;
};

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform, const SorterSettings& settings = {});

}  // namespace vord
