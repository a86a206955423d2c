#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vord {

// The stretches of a pass's output file whose lines are final: the very
// lines the last pass will write for them. Each stretch is made of whole
// groups of the pass, so a later pass copies it as it stands (see pass.cc).
// The table has a fixed number of entries, allocated once; stretches that
// touch are joined into one entry.
class FinishedRanges {
 public:
  struct Range {
    uint64_t offset = 0;  // of its first byte in the file
    uint64_t length = 0;  // in bytes, its last line end included
    int64_t words = 0;    // the words its lines hold
  };

  // Empties the table and gives it room for `capacity` entries; allocates
  // only when the capacity changes.
  void Reset(size_t capacity);
  void Clear() { size_ = 0; }
  size_t size() const { return size_; }
  const Range& operator[](size_t i) const { return ranges_[i]; }

  // True when a stretch could be added that needs an entry of its own while
  // `kept` further entries stay free.
  bool HasRoom(size_t kept) const { return size_ + kept < capacity_; }
  // Adds the stretch of `length` bytes at `offset`, which lies past every
  // stretch added before, holding `words` words. It joins the last entry
  // when it begins where that one ends; otherwise it takes an entry of its
  // own, and only if `kept` further entries stay free. Returns false, adding
  // nothing, when it cannot. An empty stretch is added always.
  bool Add(uint64_t offset, uint64_t length, int64_t words, size_t kept);

 private:
  std::unique_ptr<Range[]> ranges_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

inline void FinishedRanges::Reset(size_t capacity) {
  if (capacity != capacity_) {
    ranges_ = std::make_unique<Range[]>(capacity);
    capacity_ = capacity;
  }
  size_ = 0;
}

inline bool FinishedRanges::Add(uint64_t offset, uint64_t length, int64_t words, size_t kept) {
  if (length == 0) return true;
  if (size_ > 0) {
    Range& last = ranges_[size_ - 1];
    if (last.offset + last.length == offset) {
      last.length += length;
      last.words += words;
      return true;
    }
  }
  if (!HasRoom(kept)) return false;
  ranges_[size_++] = Range{offset, length, words};
  return true;
}

}  // namespace vord
