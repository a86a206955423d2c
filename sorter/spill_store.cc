// Spilled lines wait in a fixed buffer per letter and are appended to the
// letter's spill file when the buffer is full or before a drain reads the
// file, so a drain always sees, on disk and in memory together, every line
// spilled in the order it was spilled.

#include "sorter/spill_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/debug_check.h"

namespace vord {

SpillStore::SpillStore()
    : buffers_(new char[kArenaSize + kWordSlack]), copy_buffer_(new char[kBufferSize + kWordSlack]) {}

void SpillStore::CreateFiles(FileSystem& files, std::string_view buffer_drive) {
  bool probed = false;
  for (int letter = 0; letter < kBucketCount; ++letter) {
    Letter& state = letters_[letter];
    if (!SpillClean(letter)) {
      std::string name(buffer_drive);
      name += static_cast<char>('@' + letter);
      name += ".$((";
      state.file = files.CreateWorkFile(name);
      dirty_ &= ~(1u << letter);
      // Whether holes can be punched is a property of the file system; the
      // first file made, still empty, tells.
      if (!probed) gives_back_ = state.file->Discard(0, 4096);
      probed = true;
    }
    state.buffered = 0;
    state.cut = 0;
    state.floor = state.end = 0;
    state.words = 0;
  }
}

void SpillStore::CloseFiles() {
  for (Letter& state : letters_) {
    if (state.file == nullptr) continue;
    std::unique_ptr<WorkFile> file = std::move(state.file);
    file->Close();
  }
}

void SpillStore::ReleaseMemory() {
  buffers_.reset();
  copy_buffer_.reset();
}

// A letter's buffer is appended when it reaches the next multiple of
// kBufferSize in the file, a line that crosses it cut there (see Blocks in
// spill_store.h). The bytes on disk are those of the lines appended whole;
// the end of a line cut at a block's end is appended before DrainLinesVia
// reads the file (CompleteLineOnDisk), and a flush for a level or a lease
// writes everything.
void SpillStore::Spill(int letter, std::string_view line, size_t words) {
  if (arena_lent_) [[unlikely]] SpillIntoLentArena();
  Letter& state = letters_[letter];
  VORD_DCHECK(line.size() <= kBucketCapacity, "a bucket line has at most 255 characters");
  VORD_DCHECK(state.cut <= state.buffered && state.buffered <= ToMark(state),
              "a letter's buffer holds at most what goes up to its file's next mark, a cut line's end first");
  state.words += static_cast<int64_t>(words);
  const size_t size = line.size() + 2;
  const size_t room = ToMark(state) - state.buffered;
  char* out = Buffer(letter) + state.buffered;
  if (size <= room) {
    std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    state.buffered += size;
  } else {
    SpillAcrossMark(letter, line, room);
  }
  dirty_ |= 1u << letter;
}

void SpillStore::SpillAcrossMark(int letter, std::string_view line, size_t room) {
  // The line up to the mark fills the buffer; the rest begins it anew.
  Letter& state = letters_[letter];
  const size_t size = line.size() + 2;
  char whole[kBucketCapacity + 2];
  std::memcpy(whole, line.data(), line.size());
  whole[line.size()] = '\r';
  whole[line.size() + 1] = '\n';
  std::memcpy(Buffer(letter) + state.buffered, whole, room);
  state.buffered += room;
  Flush(letter);
  std::memcpy(Buffer(letter), whole + room, size - room);
  state.buffered = size - room;
  state.cut = room != 0 ? size - room : 0;
}

void SpillStore::Flush(int letter) {
  Letter& state = letters_[letter];
  if (state.buffered == 0) return;
  state.file->Append(Buffer(letter), state.buffered);
  state.end += state.buffered;
  state.buffered = 0;
  state.cut = 0;
}

size_t SpillStore::CompleteLineOnDisk(int letter) {
  Letter& state = letters_[letter];
  const size_t cut = state.cut;
  if (cut != 0) {
    state.file->Append(Buffer(letter), cut);
    state.end += cut;
    state.buffered -= cut;
    state.cut = 0;
  }
  return cut;
}

void SpillStore::FlushAll() {
  for (int letter = 0; letter < kBucketCount; ++letter) Flush(letter);
}

SpillStore::ArenaLease SpillStore::LendArena() {
  if (arena_lent_) throw std::logic_error("the spill store's memory lent twice");
  FlushAll();
  arena_lent_ = true;
  return ArenaLease(this);
}

void SpillStore::SpillIntoLentArena() {
  throw std::logic_error("a line spilled into the spill store's memory while it is lent");
}

void SpillStore::ReadWhileLinesLent() {
  throw std::logic_error("the spill store read while the lines it handed on were in use");
}

void SpillStore::OpenLevel(LevelBelow* below) {
  FlushAll();
  below->dirty = dirty_;
  for (int letter = 0; letter < kBucketCount; ++letter) {
    Letter& state = letters_[letter];
    below->floors[letter] = state.floor;
    below->words[letter] = state.words;
    state.floor = state.end;
    state.words = 0;
  }
  dirty_ = 0;
}

void SpillStore::GiveBack(int letter, uint64_t floor, uint64_t from, uint64_t to) {
  if (!gives_back_) return;
  // The block that holds `from` was given back only in part the last time.
  constexpr uint64_t kBlock = 4096;
  const uint64_t start = std::max(floor, from & ~(kBlock - 1));
  if (to <= start) return;
  gives_back_ = letters_[letter].file->Discard(static_cast<int64_t>(start),
                                               static_cast<int64_t>(to - start));
}

void SpillStore::CloseLevel(const LevelBelow& below, int letter) {
  if (dirty_ != 0) throw std::logic_error("a level of the spill files closed before its drains");
  for (int k = 0; k < kBucketCount; ++k) {
    letters_[k].floor = below.floors[k];
    letters_[k].words = below.words[k];
  }
  letters_[letter].words = 0;
  Letter& state = letters_[letter];
  state.file->Truncate(static_cast<int64_t>(state.floor));
  state.end = state.floor;
  dirty_ = below.dirty & ~(1u << letter);
}

size_t SpillStore::ReadLines(int letter, uint64_t offset, uint64_t stop, char* into) {
  const size_t size = ReadSize(offset, stop);
  if (into == nullptr || into == copy_buffer_.get()) {
    into = copy_buffer_.get();
    ++reads_;
  }
  ReadBytes(letter, offset, into, size);
  return WholeLines(into, size);
}

void SpillStore::ReadBytes(int letter, uint64_t offset, char* into, size_t size) {
  for (size_t got = 0; got < size;) {
    const size_t read = letters_[letter].file->ReadAt(static_cast<int64_t>(offset + got),
                                                      into + got, size - got);
    if (read == 0) {
      throw RunError{dos::kDiskReadError, FileOp::kRead, std::string(),
                     "a spill file ends before the lines written to it"};
    }
    got += read;
  }
}

size_t SpillStore::WholeLines(const char* data, size_t size) {
  size_t whole = size;
  while (whole > 0 && data[whole - 1] != '\n') --whole;
  if (whole == 0) {
    throw RunError{dos::kDiskReadError, FileOp::kRead, std::string(),
                   "a spill file holds a line longer than its buffer"};
  }
  return whole;
}

int64_t SpillStore::Drain(int letter, TextWriter& out) {
  if (SpillClean(letter)) return 0;
  Letter& state = letters_[letter];
  const int64_t words = state.words;
  // The lines are copied as bytes, which are the very lines a line-by-line
  // copy would give: those on disk read straight into the writer's buffer,
  // each read up to the end of the writer's block, so that the writer
  // writes its buffer out whole; those in memory after them, the end of a
  // line cut at a block's end of the file first.
  DrainFromDisk(letter, [&](uint64_t offset) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(out.ToBlockEnd(), state.end - offset));
    char* const into = reinterpret_cast<char*>(out.Room(size));
    ReadBytes(letter, offset, into, size);
    out.Commit(size);
    return size;
  });
  if (state.buffered != 0) out.Write(std::string_view(Buffer(letter), state.buffered));
  EndDrain(letter);
  return words;
}

void SpillStore::EndDrain(int letter) {
  Letter& state = letters_[letter];
  state.buffered = 0;
  state.cut = 0;
  state.words = 0;
  dirty_ &= ~(1u << letter);
}

}  // namespace vord
