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
#include "sorter/word_mask.h"

namespace vord {

// Bucket letters run from '@' (index 0) to 'Z' (index 26).
constexpr int kBucketCount = 27;
constexpr size_t kBucketCapacity = 255;
// A bucket that holds more than this many characters is spilled.
constexpr size_t kSpillThreshold = 216;
constexpr size_t kMaxWord = 38;
// Words are copied in blocks of up to 40 bytes; a word's buffer and a bucket
// have this much room behind their last character.
constexpr size_t kWordSlack = 48;
// Spilled lines wait in memory, this many bytes per bucket, before they are
// appended to the bucket's spill file.
constexpr size_t kSpillBufferSize = 32 * 1024;

inline constexpr char kTempName[] = "TEMP.$((";
inline constexpr char kSpillPattern[] = "*.$((";

// The whole state of one sort run: the driver's settings, the pass state and
// the letter buckets with their spill files. One instance lives for the run;
// its buffers are allocated once, when it is made.
struct Sorter {
  explicit Sorter(Platform& platform);

  // ---- distribution pass ----------------------------------------------------
  // One pass with the current Position from in_name into out_name; deletes
  // TEMP.$(( when Position is 2 or more. An input the driver has opened
  // already as PassInput is the one read.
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
  // single-word line, a larger group drained.
  void EndGroup();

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

  // ---- buckets ----------------------------------------------------------------
  struct Bucket {
    size_t length = 0;
    unsigned char text[kBucketCapacity + kWordSlack];
  };
  std::array<Bucket, kBucketCount> LetterBucket;
  // True: the bucket's spill file exists and no spilled line waits, on disk
  // or in memory.
  std::array<bool, kBucketCount> SpillClean{};
  // True: the spill file on disk holds lines that no drain has taken yet.
  std::array<bool, kBucketCount> SpillOnDisk{};
  // Spilled lines not yet appended to the spill file, CR LF included.
  std::unique_ptr<char[]> SpillBuffers;
  std::array<size_t, kBucketCount> SpillBuffered{};
  // Bit i set: bucket i holds words or spilled lines (a drain has work).
  uint32_t Pending = 0;
  std::unique_ptr<char[]> CopyBuffer;

 private:
  std::string SpillFile(int letter) const;
  void FlushSpill(int letter);
  void DrainLetter(int letter);
  void ShowWordCount();
};

// The program: runs a Sorter over the platform and returns the exit code.
int SorterMain(Platform& platform);

}  // namespace vord
