// The 27 letter buckets, their spill files and the drains into the pass
// output. Spilled lines wait in a fixed buffer per bucket and are appended to
// the spill file when the buffer is full or before a drain reads the file, so
// a drain always sees, on disk and in memory together, every line spilled in
// the order it was spilled.

#include <bit>
#include <cstring>

#include "sorter/sorter.h"

namespace vord {

std::string Sorter::SpillFile(int letter) const {
  std::string name = BufferDrive;
  name += static_cast<char>('@' + letter);
  name += ".$((";
  return name;
}

void Sorter::ResetBuckets() {
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (!SpillClean[letter]) {
      files.Create(SpillFile(letter))->Close();
      SpillClean[letter] = true;
    }
    SpillOnDisk[letter] = false;
    SpillBuffered[letter] = 0;
    LetterBucket[letter].length = 0;
  }
  Pending = 0;
}

void Sorter::AddToBucket(int letter, const unsigned char* word, size_t length) {
  Bucket& bucket = LetterBucket[letter];
  // Whole blocks are copied: the word is followed by readable padding and
  // the bucket has room behind its capacity.
  unsigned char* out = bucket.text + bucket.length;
  std::memcpy(out, word, 16);
  if (length > 16) {
    std::memcpy(out + 16, word + 16, 16);
    if (length > 32) std::memcpy(out + 32, word + 32, 8);
  }
  out[length] = ' ';
  bucket.length += length + 1;
  Pending |= 1u << letter;
  if (bucket.length > kSpillThreshold) SpillBucket(letter);
}

void Sorter::SpillBucket(int letter) {
  Bucket& bucket = LetterBucket[letter];
  size_t line = bucket.length + 2;
  if (SpillBuffered[letter] + line > kSpillBufferSize) FlushSpill(letter);
  char* out = SpillBuffers.get() + letter * kSpillBufferSize + SpillBuffered[letter];
  std::memcpy(out, bucket.text, bucket.length);
  out[bucket.length] = '\r';
  out[bucket.length + 1] = '\n';
  SpillBuffered[letter] += line;
  bucket.length = 0;
  SpillClean[letter] = false;
}

void Sorter::FlushSpill(int letter) {
  if (SpillBuffered[letter] == 0) return;
  auto out = files.Append(SpillFile(letter));
  out->Write(SpillBuffers.get() + letter * kSpillBufferSize, SpillBuffered[letter]);
  out->Close();
  SpillOnDisk[letter] = true;
  SpillBuffered[letter] = 0;
}

void Sorter::ClearBucket(int letter) {
  LetterBucket[letter].length = 0;
  if (SpillClean[letter]) Pending &= ~(1u << letter);
}

void Sorter::DrainLetter(int letter) {
  if (!SpillClean[letter]) {
    if (SpillOnDisk[letter]) {
      // The spill file holds whole bucket lines only, so copying its bytes
      // gives the very lines a line-by-line copy would.
      std::string name = SpillFile(letter);
      auto in = files.OpenRead(name);
      while (size_t got = in->Read(CopyBuffer.get(), kSpillBufferSize)) {
        PassOutput.Write(std::string_view(CopyBuffer.get(), got));
      }
      in->Close();
      files.Create(name)->Close();
      SpillOnDisk[letter] = false;
    }
    if (SpillBuffered[letter] != 0) {
      PassOutput.Write(std::string_view(SpillBuffers.get() + letter * kSpillBufferSize,
                                        SpillBuffered[letter]));
      SpillBuffered[letter] = 0;
    }
    SpillClean[letter] = true;
  }
  Bucket& bucket = LetterBucket[letter];
  if (bucket.length != 0) {
    PassOutput.WriteLine(
        std::string_view(reinterpret_cast<const char*>(bucket.text), bucket.length));
    bucket.length = 0;
  }
  Pending &= ~(1u << letter);
}

void Sorter::DrainBuckets() {
  while (Pending != 0) DrainLetter(std::countr_zero(Pending));
}

void Sorter::DrainSplit() {
  PassOutput.Close();
  PassOutput.Create(files, "sortA.1");
  for (int letter = 0; letter < kBucketCount; ++letter) {
    if (Pending & (1u << letter)) DrainLetter(letter);
    // Each letter 'B'..'Z' of the split letters, and '[' after 'Z', begins a
    // new file. 'A' matches nothing: sortA.1 is the first file already, and
    // the words of bucket '@' stay in it.
    if (letter >= 1) {
      char next = static_cast<char>('@' + letter + 1);
      if (SplitLetters.find(next) != std::string::npos) {
        PassOutput.Close();
        PassOutput.Create(files, std::string("sort") + next + ".1");
      }
    }
  }
}

}  // namespace vord
