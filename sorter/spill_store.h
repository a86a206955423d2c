// The spill files of the letter buckets and the memory the store lends.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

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
// the next Drain of that letter.
//
// Memory: the store's memory is twice what the buffers take, and the
// in-memory finish borrows it by leases. The upper half (LendSpare) is never
// written by a spill, and may be lent at any time, for as long as the store
// lives. The whole of it (LendArena) is lent only with no spilled line
// waiting in it: lending it flushes them, and until the lease ends no Spill
// is allowed (one is an internal error, std::logic_error), as it would
// write into the lent memory.
//
// Levels: while a bucket is replayed one position further (Level::
// ReplayBucket), the spills of the level below stay in their files, and the
// level above spills after them in the same files; every Spill, Drain and
// SpillClean is of the level opened last.
//
// Blocks: a letter's buffer is appended when it reaches the next multiple of
// kBufferSize in its file, the line that crosses it cut there and its end
// kept in memory; so the spill files are written in whole blocks where the
// page cache's large pages begin. Whatever reads lines sees whole lines
// only: Drain copies the bytes on disk and then those in memory, which
// together are whole lines; DrainLinesVia appends the end of a cut line to
// the file before it reads it; opening a level or lending the arena appends
// everything that waits.
//
// Disk: every line read by a drain or by ReadBelow is read once, and its
// space is given back as soon as it has been read (GivesBack), so that a
// word stands on disk in one place only: in the spill files or in what the
// drains have written. A file is cut back to where its level begins when
// the level's lines in it have all been read.
class SpillStore {
 public:
  // Spilled lines wait in memory, this many bytes per letter at the most,
  // before they are appended to the letter's spill file (see Blocks).
  static constexpr size_t kBufferSize = 32 * 1024;
  static constexpr size_t kSpareSize = kBucketCount * kBufferSize;
  static constexpr size_t kArenaSize = 2 * kSpareSize;
  // A drain, or a replay (ReadBelow), gives back what it has read once this
  // many bytes wait: a hole punched costs a system call and a walk of the
  // file's pages, so it is punched in steps larger than a read.
  static constexpr size_t kGiveBackStep = 8 * kBufferSize;

  SpillStore();

  // Creates anew, empty, the spill file of every letter that is not clean,
  // and marks it clean. The files are `buffer_drive` + letter + ".$((".
  void CreateFiles(FileSystem& files, std::string_view buffer_drive);
  // Closes the spill files, so that they can be erased; a failure of a close
  // is reported (RunError).
  void CloseFiles();
  // Gives back the store's memory, once its files are closed: the store is
  // of no use after it.
  void ReleaseMemory();
  // Appends a bucket line of `words` words (at most 255 characters; CR LF is
  // added) to the letter's spill, after the lines spilled before it. A
  // logic_error while the arena is lent.
  void Spill(int letter, std::string_view line, size_t words);
  // Writes to `out` the lines spilled for the letter since its last drain,
  // in the order they were spilled, and leaves the spill clean (its file
  // cut back to where the current level's lines begin). Returns the number
  // of words written.
  int64_t Drain(int letter, TextWriter& out);
  // Hands to `lines(data, size)` the lines spilled for the letter since its
  // last drain, whole lines at a time and in order, and leaves the spill
  // clean as Drain does. The data are followed by kWordSlack readable bytes.
  // A test hook: the sorter drains through DrainLinesVia.
  template <class Lines>
  void TEST_DrainLines(int letter, Lines lines);
  // TEST_DrainLines, the lines on disk read into the memory `room(size)`
  // returns for a read of `size` bytes (at most kBufferSize) where it
  // returns any, rather than into the copy buffer.
  template <class Room, class Lines>
  void DrainLinesVia(int letter, Room room, Lines lines);
  // The words of the lines spilled for the letter since its last drain (at
  // the current level), on disk and in memory.
  int64_t SpilledWords(int letter) const { return letters_[letter].words; }
  // The bytes, CR LF included, of the lines spilled for the letter since its
  // last drain, on disk and in memory.
  uint64_t SpilledBytes(int letter) const {
    const Letter& state = letters_[letter];
    return state.end - state.floor + state.buffered;
  }

  // Appends to the spill files every spilled line that waits in memory, so
  // that the store's memory holds nothing; the spills stay as they are.
  void FlushAll();

  // What the store keeps of the level below the current one while it
  // stands: where each letter's lines of it begin, their words, and its
  // letters that are not clean.
  struct LevelBelow {
    std::array<uint64_t, kBucketCount> floors;
    std::array<int64_t, kBucketCount> words;
    uint32_t dirty;
  };
  // Opens a level above the current one: appends to the files every
  // spilled line that waits in memory, keeps the spills as they stand for
  // the level below, and starts the new level with every spill clean.
  // `*below` receives what ReadBelow and CloseLevel need.
  void OpenLevel(LevelBelow* below);
  // Hands to `take(word, length)`, in order, the words of the lines that
  // the level below had spilled for the letter when the current level was
  // opened, and gives back their disk space as it goes: they are never read
  // again. Each word is followed by kWordSlack readable bytes, and stays
  // valid only until `take` returns; `take` may spill, drain, and open and
  // close levels of its own.
  template <class Take>
  void ReadBelow(int letter, const LevelBelow& below, Take take);
  // Hands to `lines(data, size)`, in order and whole lines at a time, the
  // lines that ReadBelow would take the words of, and gives back their disk
  // space as it goes. The data are followed by kWordSlack readable bytes and
  // stay valid only until `lines` returns; `lines` may spill, but must not
  // drain or read the store (the next lines are read into the same memory):
  // one that does is an internal error (std::logic_error).
  template <class Lines>
  void ReadBelowLines(int letter, const LevelBelow& below, Lines lines);
  // Hands on the same words as ReadBelow, until `take` returns false, and
  // gives nothing back: ReadBelow reads them again.
  template <class Take>
  void PeekBelow(int letter, const LevelBelow& below, Take take);
  // Closes the current level, whose spills must all be clean, and returns
  // to the level below; there, the letter's spill, read by ReadBelow,
  // becomes clean.
  void CloseLevel(const LevelBelow& below, int letter);

  // True while the spill files give back the space of lines read (a hole
  // punched in the file). CreateFiles finds out; the first refusal after
  // that makes it false for the rest of the run. Where it is false, a line
  // read stays on disk until its file is cut back below it.
  bool GivesBack() const { return gives_back_; }
  // Whether drains give back the space of the lines they read as they go;
  // they always cut the file back when they are done. A run that finishes
  // as it drains needs it: its result may stand on the spill files' drive,
  // which it may fill to its input's size only. A drain that copies lines
  // as they stand holds at most one letter's lines twice, which the free
  // space a run asks for here has room for.
  void GiveBackDrained(bool on) { give_back_drained_ = on; }

  bool SpillClean(int letter) const { return (dirty_ & (1u << letter)) == 0; }
  // Bit i set: letter i has spilled lines that no drain has taken yet.
  uint32_t DirtyLetters() const { return dirty_; }

  // The spare half of the store's memory, lent: `size` (kSpareSize) bytes
  // at `memory`, followed by kWordSlack readable bytes. No Spill writes
  // them; the lease needs no end.
  struct SpareLease {
    unsigned char* memory;
    size_t size;
  };
  SpareLease LendSpare() { return {Memory() + kSpareSize, kSpareSize}; }

  // The whole of the store's memory, lent until the lease ends (it is
  // destroyed, or another is moved into it): `size()` (kArenaSize) bytes at
  // `memory()`, followed by kWordSlack readable bytes, the spare half among
  // them. While it lives, a Spill is a logic_error. One made empty lends
  // nothing.
  class ArenaLease {
   public:
    ArenaLease() = default;
    ArenaLease(ArenaLease&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    ArenaLease& operator=(ArenaLease&& other) noexcept {
      if (this != &other) {
        End();
        store_ = std::exchange(other.store_, nullptr);
      }
      return *this;
    }
    ~ArenaLease() { End(); }
    unsigned char* memory() const { return store_->Memory(); }
    static constexpr size_t size() { return kArenaSize; }

   private:
    friend class SpillStore;
    explicit ArenaLease(SpillStore* store) : store_(store) {}
    void End() {
      if (store_ != nullptr) store_->arena_lent_ = false;
      store_ = nullptr;
    }
    SpillStore* store_ = nullptr;
  };
  // Appends every spilled line that waits in memory to the spill files
  // (FlushAll) and lends the whole memory. A logic_error while it is lent
  // already.
  ArenaLease LendArena();
  // A test hook: an ArenaLease lives.
  bool TEST_ArenaLent() const { return arena_lent_; }

 private:
  unsigned char* Memory() { return reinterpret_cast<unsigned char*>(buffers_.get()); }
  [[noreturn]] static void SpillIntoLentArena();
  [[noreturn]] static void ReadWhileLinesLent();
  void Flush(int letter);
  // Spill for a line that does not fit in the `room` left up to the mark.
  [[gnu::noinline]] void SpillAcrossMark(int letter, std::string_view line, size_t room);
  // The length of the whole lines at the start of `size` bytes read from a
  // spill file; a disk read error when not even one line is whole.
  static size_t WholeLines(const char* data, size_t size);
  char* Buffer(int letter) { return buffers_.get() + static_cast<size_t>(letter) * kBufferSize; }

  // Reads up to kBufferSize bytes of the letter's file at `offset`, but not
  // past `stop`, into the copy buffer, or into `into` (room for kBufferSize
  // bytes) where given; returns the length of the whole lines read. Lines
  // end at `stop`; a file that ends before it is a disk read error.
  size_t ReadLines(int letter, uint64_t offset, uint64_t stop, char* into = nullptr);
  // Reads exactly `size` bytes of the letter's file at `offset` into
  // `into`; a file that ends before them is a disk read error.
  void ReadBytes(int letter, uint64_t offset, char* into, size_t size);
  // The bytes ReadLines reads at `offset`.
  static size_t ReadSize(uint64_t offset, uint64_t stop) {
    return static_cast<size_t>(std::min<uint64_t>(kBufferSize, stop - offset));
  }
  // Hands on the words of the letter's lines from `from` to `stop` as
  // ReadBelow does, until `take` returns false; with `give_back`, gives back
  // the space of the lines read. Returns false when `take` stopped it.
  template <class Take>
  bool ReadWords(int letter, uint64_t from, uint64_t stop, bool give_back, Take take);
  // Gives back the space of the letter's bytes from `from` to `to`, which
  // are never read again; `floor` is the lowest byte that may be given back
  // with them (the blocks of the file are given back whole, so the range is
  // widened down to the start of its first block, but not below `floor`).
  void GiveBack(int letter, uint64_t floor, uint64_t from, uint64_t to);
  // Gives back the letter's bytes from `*given` up to the last multiple of
  // kBufferSize in the file at or below `read`, as GiveBack does, once they
  // are kGiveBackStep or more; with `rest`, up to `read` whatever they are.
  // `*given` then moves up to where they end. The spills are appended in
  // such blocks (see Spill), and the kernel frees whole large pages of the
  // page cache at less cost than a part of one.
  void GiveBackInSteps(int letter, uint64_t floor, uint64_t* given, uint64_t read, bool rest) {
    const uint64_t to = rest ? read : read & ~uint64_t{kBufferSize - 1};
    if (!rest && (to <= *given || to - *given < kGiveBackStep)) return;
    GiveBack(letter, floor, *given, to);
    *given = to;
  }

  struct Letter {
    std::unique_ptr<WorkFile> file;  // the spill file, open from CreateFiles
    // Buffer(letter)[0, buffered) holds spilled lines, CR LF included, that
    // go to the file at `end`, up to its next mark at most (ToMark).
    size_t buffered = 0;
    uint64_t floor = 0;   // where the current level's lines begin in the file
    uint64_t end = 0;     // the length of the file
    int64_t words = 0;    // words in the current level's lines, on disk and in memory
    // Buffer(letter)[0, cut) ends the line the file's last bytes begin
    // (cut <= buffered; 0: the file ends with a whole line).
    size_t cut = 0;
  };
  // The bytes from the end of the letter's file to the next multiple of
  // kBufferSize, where its buffer is appended (see Spill).
  static size_t ToMark(const Letter& state) { return kBufferSize - state.end % kBufferSize; }
  // Appends the end of the line that the letter's file ends within, if any,
  // so that the file holds whole lines; returns the bytes appended, which
  // are no longer counted in memory: the lines there begin that far into the
  // letter's buffer.
  size_t CompleteLineOnDisk(int letter);
  // The part of a drain that reads the letter's file: `step(offset)` reads
  // and hands on bytes from `offset` and returns how many it took, until the
  // file's end; what is read is given back in steps where drains do that,
  // and the file is cut back to the level's floor at the end.
  template <class Step>
  void DrainFromDisk(int letter, Step step);
  // Leaves the letter's spill clean once a drain has handed on its lines.
  void EndDrain(int letter);
  std::array<Letter, kBucketCount> letters_;
  // Bit i set: letter i is not clean. All set until CreateFiles.
  uint32_t dirty_ = (1u << kBucketCount) - 1;
  // The store's memory, kArenaSize bytes and kWordSlack more: the lower
  // half holds the letters' buffers, letter i's kBufferSize bytes at
  // i * kBufferSize (Buffer); the upper half, kSpareSize bytes, is the
  // spare the finisher works in (LendSpare); the kWordSlack bytes after it
  // may be read by its block copies. The arena (LendArena) is all of it.
  std::unique_ptr<char[]> buffers_;
  // kBufferSize bytes that reads of the spill files go through, and
  // kWordSlack readable bytes after them.
  std::unique_ptr<char[]> copy_buffer_;
  // Counts the reads into the copy buffer: a reader whose words were read
  // there sees by it that another read overwrote them.
  uint64_t reads_ = 0;
  bool gives_back_ = true;
  bool give_back_drained_ = true;
  // An ArenaLease lives: no Spill may write the memory.
  bool arena_lent_ = false;
};

template <class Lines>
void SpillStore::TEST_DrainLines(int letter, Lines lines) {
  DrainLinesVia(letter, [](size_t) -> char* { return nullptr; }, lines);
}

template <class Step>
void SpillStore::DrainFromDisk(int letter, Step step) {
  Letter& state = letters_[letter];
  if (state.end == state.floor) return;
  uint64_t given = state.floor;  // the lines before it are given back
  for (uint64_t offset = state.floor; offset < state.end;) {
    offset += step(offset);
    // What is left is cut back at the end: a drain holds no level open
    // below it.
    if (give_back_drained_) GiveBackInSteps(letter, state.floor, &given, offset, false);
  }
  state.file->Truncate(static_cast<int64_t>(state.floor));
  state.end = state.floor;
}

template <class Room, class Lines>
void SpillStore::DrainLinesVia(int letter, Room room, Lines lines) {
  if (SpillClean(letter)) return;
  Letter& state = letters_[letter];
  const size_t on_disk_too = CompleteLineOnDisk(letter);
  DrainFromDisk(letter, [&](uint64_t offset) {
    // A line cut by the end of the buffer is read again with the next.
    char* into = room(ReadSize(offset, state.end));
    if (into == nullptr) into = copy_buffer_.get();
    const size_t whole = ReadLines(letter, offset, state.end, into);
    lines(static_cast<const char*>(into), whole);
    return whole;
  });
  if (state.buffered != 0) lines(Buffer(letter) + on_disk_too, state.buffered);
  EndDrain(letter);
}

template <class Take>
bool SpillStore::ReadWords(int letter, uint64_t from, uint64_t stop, bool give_back, Take take) {
  uint64_t given = from;  // the lines before it are given back
  for (uint64_t offset = from; offset < stop;) {
    const size_t whole = ReadLines(letter, offset, stop);
    const uint64_t read = reads_;
    // Hands on the words up to the first whose `take` read into the copy
    // buffer; the words after it are read again from the file.
    bool go_on = true;
    auto hand_on = [&](const unsigned char* word, size_t length) {
      go_on = take(word, length);
      return go_on && reads_ == read;
    };
    const size_t used = ForEachBucketWordWhile(copy_buffer_.get(), whole, hand_on);
    offset += used;
    if (give_back) GiveBackInSteps(letter, from, &given, offset, offset == stop);
    if (!go_on) return false;
  }
  return true;
}

template <class Take>
void SpillStore::ReadBelow(int letter, const LevelBelow& below, Take take) {
  ReadWords(letter, below.floors[letter], letters_[letter].floor, true,
            [&](const unsigned char* word, size_t length) {
              take(word, length);
              return true;
            });
}

template <class Lines>
void SpillStore::ReadBelowLines(int letter, const LevelBelow& below, Lines lines) {
  const uint64_t from = below.floors[letter];
  const uint64_t stop = letters_[letter].floor;
  uint64_t given = from;  // the lines before it are given back
  for (uint64_t offset = from; offset < stop;) {
    const size_t whole = ReadLines(letter, offset, stop);
    const uint64_t read = reads_;
    lines(static_cast<const char*>(copy_buffer_.get()), whole);
    if (reads_ != read) ReadWhileLinesLent();
    offset += whole;
    GiveBackInSteps(letter, from, &given, offset, offset == stop);
  }
}

template <class Take>
void SpillStore::PeekBelow(int letter, const LevelBelow& below, Take take) {
  ReadWords(letter, below.floors[letter], letters_[letter].floor, false, take);
}

}  // namespace vord
