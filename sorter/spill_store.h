#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "sorter/line_rules.h"

namespace vord {

// The spill files of the 27 letter buckets and the memory in which spilled
// lines wait before they are appended to them. The store alone names,
// creates, writes, reads and empties the spill files; it creates each as a
// work file of the run and holds it open until CloseFiles.
//
// A letter's spill is clean (`SpillClean`) when its file exists and no
// spilled line waits, on disk or in memory; it is dirty from a Spill until
// the next Drain of that letter. While every spill is clean the store's
// memory holds nothing, and the in-memory finish may use it (Arena).
class SpillStore {
 public:
  // Spilled lines wait in memory, this many bytes per letter, before they are
  // appended to the letter's spill file.
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kArenaSize = kBucketCount * kBufferSize;

  SpillStore();

  // Marks every spill file as one still to be created, as at program start.
  void MarkAllUnclean();
  // Creates anew, empty, the spill file of every letter that is not clean,
  // and marks it clean. The files are `buffer_drive` + letter + ".$((".
  void CreateFiles(FileSystem& files, std::string_view buffer_drive);
  // Closes the spill files, so that they can be erased; a failure of a close
  // is reported (RunError).
  void CloseFiles();
  // Appends a bucket line (217 to 255 characters; CR LF is added) to the
  // letter's spill, after the lines spilled before it.
  void Spill(int letter, std::string_view line);
  // Writes to `out` the lines spilled for the letter since its last drain,
  // in the order they were spilled, and leaves the spill clean (its file
  // emptied when lines reached it).
  void Drain(int letter, TextWriter& out);

  bool SpillClean(int letter) const { return (dirty_ & (1u << letter)) == 0; }
  // Bit i set: letter i has spilled lines that no drain has taken yet.
  uint32_t DirtyLetters() const { return dirty_; }

  // The store's memory, kArenaSize bytes, for use while every spill is clean;
  // the next Spill overwrites it.
  unsigned char* Arena() { return reinterpret_cast<unsigned char*>(buffers_.get()); }

 private:
  void Flush(int letter);
  char* Buffer(int letter) { return buffers_.get() + static_cast<size_t>(letter) * kBufferSize; }

  struct Letter {
    std::unique_ptr<WorkFile> file;  // the spill file, open from CreateFiles
    size_t buffered = 0;   // bytes of spilled lines, CR LF included, in memory
    bool on_disk = false;  // the file holds lines that no drain has taken yet
  };
  std::array<Letter, kBucketCount> letters_;
  // Bit i set: letter i is not clean. All set until CreateFiles.
  uint32_t dirty_ = (1u << kBucketCount) - 1;
  std::unique_ptr<char[]> buffers_;
  std::unique_ptr<char[]> copy_buffer_;
};

}  // namespace vord
