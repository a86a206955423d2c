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
// the next Drain of that letter. The store's memory is twice what the
// buffers take: the upper half (Spare) is never written by a spill, and
// while every spill is clean the whole of it (Arena) holds nothing. The
// in-memory finish uses one or the other.
class SpillStore {
 public:
  // Spilled lines wait in memory, this many bytes per letter, before they are
  // appended to the letter's spill file.
  static constexpr size_t kBufferSize = 32 * 1024;
  static constexpr size_t kSpareSize = kBucketCount * kBufferSize;
  static constexpr size_t kArenaSize = 2 * kSpareSize;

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
  // Hands to `take(word, length)` the words of the lines spilled for the
  // letter since its last drain, in the order they were spilled, and leaves
  // the spill clean as Drain does. Each word is followed by kWordSlack
  // readable bytes.
  template <class Take>
  void DrainWords(int letter, Take take);

  // Appends to the spill files every spilled line that waits in memory, so
  // that the store's memory holds nothing and the Arena may be used until
  // the next Spill; the spills stay as they are.
  void FlushAll();

  bool SpillClean(int letter) const { return (dirty_ & (1u << letter)) == 0; }
  // Bit i set: letter i has spilled lines that no drain has taken yet.
  uint32_t DirtyLetters() const { return dirty_; }

  // The store's memory, kArenaSize bytes, for use while no spilled line
  // waits in memory (every spill clean, or after FlushAll); the next Spill
  // overwrites it.
  unsigned char* Arena() { return reinterpret_cast<unsigned char*>(buffers_.get()); }
  // The upper kSpareSize bytes of the Arena, which no Spill touches. Both are
  // followed by kWordSlack readable bytes.
  unsigned char* Spare() { return Arena() + kSpareSize; }

 private:
  void Flush(int letter);
  // Hands to `lines(data, size)` the lines spilled for the letter since its
  // last drain, whole lines at a time and in order, and leaves the spill
  // clean (its file emptied when lines reached it).
  template <class Lines>
  void DrainLines(int letter, Lines lines);
  // The length of the whole lines at the start of `size` bytes read from a
  // spill file; a disk read error when not even one line is whole.
  static size_t WholeLines(const char* data, size_t size);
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

template <class Take>
void SpillStore::DrainWords(int letter, Take take) {
  DrainLines(letter, [&](const char* lines, size_t size) { ForEachBucketWord(lines, size, take); });
}

template <class Lines>
void SpillStore::DrainLines(int letter, Lines lines) {
  if (SpillClean(letter)) return;
  Letter& state = letters_[letter];
  if (state.on_disk) {
    int64_t offset = 0;
    while (size_t got = state.file->ReadAt(offset, copy_buffer_.get(), kBufferSize)) {
      // A line cut by the end of the buffer is read again with the next.
      const size_t whole = WholeLines(copy_buffer_.get(), got);
      lines(copy_buffer_.get(), whole);
      offset += static_cast<int64_t>(whole);
    }
    state.file->Truncate();
    state.on_disk = false;
  }
  if (state.buffered != 0) {
    lines(Buffer(letter), state.buffered);
    state.buffered = 0;
  }
  dirty_ &= ~(1u << letter);
}

}  // namespace vord
