#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/debug_check.h"
#include "platform/file_system.h"
#include "platform/text_watch.h"

namespace vord {

// A text file read line by line through a buffer of fixed size, allocated
// once. A line ends at CR (an LF right after it belongs to the line end) or
// at a lone LF; it keeps its first 255 characters and the rest is skipped.
// The file ends at its physical end or at the first Ctrl-Z.
class TextReader {
 public:
  static constexpr size_t kLineCapacity = 255;
  // Readable bytes that follow every line ReadLine gives (their values are
  // unspecified), so that callers may scan and copy it in whole blocks.
  static constexpr size_t kLinePadding = 64;
  explicit TextReader(size_t buffer_size = 64 * 1024);

  void Open(FileSystem& files, std::string_view name);
  // The next line without its end, followed in memory by kLinePadding
  // readable bytes. The view stays valid until the next call of ReadLine, Eof
  // or Close. At the end of the file it gives an empty line.
  std::string_view ReadLine();
  // The next lines, as many as the buffer holds whole, when none of them
  // needs a line rule but its end: from the next line up to and including
  // the last LF the buffer holds, when no line among them is longer than
  // kLineCapacity characters and no Ctrl-Z stands among them. Their line
  // ends (CR, LF) are in the view; a caller that takes words from it sees
  // them as separators, as it sees the ends of the lines ReadLine gives.
  // Empty when the buffer holds no such lines: ReadLine then takes the next
  // line (and with it the rules). Followed by kLinePadding readable bytes;
  // valid as a view of ReadLine is.
  std::string_view ReadWholeLines();
  // True at the physical end or at a Ctrl-Z.
  bool Eof();
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

  // Facts about the text read since Open, kept after Close. Watching the
  // text is off until asked for; it looks at every byte that reaches the
  // buffer before the end of the file (a Ctrl-Z ends it here too), until it
  // has seen enough (TextWatch).
  void WatchEncoding(bool on) { watch_encoding_ = on; }
  const TextWatch& Watched() const { return watch_; }
  // True when the bytes watched hold at least one multi-byte UTF-8 sequence
  // and none that is invalid in UTF-8 (a sequence cut off by the end of the
  // file is invalid).
  bool LooksLikeUtf8() const { return watch_.LooksLikeUtf8(); }
  // The number of lines that ReadLine cut at kLineCapacity characters.
  int64_t CutLines() const { return cut_lines_; }
  // The bytes of the file before the Ctrl-Z that ended its text, or -1 when
  // no Ctrl-Z has.
  int64_t CtrlZOffset() const { return ctrl_z_offset_; }
  // The bytes after that Ctrl-Z that had been read into the buffer with it
  // (and were not part of the text): more than none shows that the Ctrl-Z
  // was not the file's last byte, also where its size cannot tell (a pipe).
  size_t ReadAfterCtrlZ() const { return read_after_ctrl_z_; }

 private:
  bool Fill();  // false at the physical end
  void SkipPendingLf();
  // The text ends at the Ctrl-Z at buffer_[at]; nothing after it is read.
  void EndAtCtrlZ(size_t at);

  std::unique_ptr<InputStream> stream_;
  std::vector<char> buffer_;  // the data, then padding for block-wise scans
  size_t capacity_ = 0;       // bytes of buffer_ that hold data
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t filled_ = 0;    // bytes the last fill read
  uint64_t offset_ = 0;  // bytes of the file before those of the last fill
  bool at_end_ = false;   // physical end seen, or a Ctrl-Z
  bool skip_lf_ = false;  // a line ended at a CR that was the last byte read
  bool watch_encoding_ = false;
  TextWatch watch_;
  int64_t cut_lines_ = 0;
  int64_t ctrl_z_offset_ = -1;
  size_t read_after_ctrl_z_ = 0;
  char line_[kLineCapacity + kLinePadding];
};

// A text file written through a buffer of fixed size, allocated once. Every
// line is followed by CR LF.
//
// The buffer is written out in blocks that end at multiples of kBlock bytes
// (or of the buffer's size, when that is smaller) in the file, but for the
// last, so that the kernel takes whole large pages of its page cache. To that
// end the buffer has a block of room beyond its size, in which the bytes past
// a block's end wait for the next.
class TextWriter {
 public:
  static constexpr size_t kBlock = 32 * 1024;
  explicit TextWriter(size_t buffer_size = 64 * 1024);

  void Create(FileSystem& files, std::string_view name);
  // A test hook: the programs create the files they write.
  void TEST_Append(FileSystem& files, std::string_view name);
  void WriteLine(std::string_view text) {
    if (Fits(text.size() + 2)) {
      char* out = buffer_.data() + used_;
      if (!text.empty()) std::memcpy(out, text.data(), text.size());
      out[text.size()] = '\r';
      out[text.size() + 1] = '\n';
      used_ += text.size() + 2;
    } else {
      WriteLineSlow(text);
    }
  }
  // Writes raw bytes (no line end).
  void Write(std::string_view bytes) {
    if (Fits(bytes.size())) {
      if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      WriteSlow(bytes);
    }
  }
  // Room for `size` bytes (at most the buffer's size) to be written in
  // place, up to the next Commit; writes out buffered bytes first when the
  // buffer is full or has not as much room.
  unsigned char* Room(size_t size) {
    VORD_DCHECK(size <= size_, "Room gives at most the buffer's size");
    if (stream_ == nullptr || used_ >= size_ || buffer_.size() - used_ < size) MakeRoom();
    return reinterpret_cast<unsigned char*>(buffer_.data()) + used_;
  }
  // Takes the first `size` bytes written at Room into the file's text.
  void Commit(size_t size) {
    VORD_DCHECK(size <= buffer_.size() - used_, "a writer commits only bytes within its buffer");
    used_ += size;
  }
  // A test hook: the most that Room can give.
  size_t TEST_BufferSize() const { return size_; }
  // The bytes from the end of those buffered to the next block's end in the
  // file (1 to kBlock): a writer given as many, and then a block at a time,
  // writes its buffer out whole.
  size_t ToBlockEnd() const { return block_ - static_cast<size_t>((offset_ + used_) % block_); }
  // Writes everything buffered to the file.
  void Flush();
  // Flushes and closes; a failure is reported (RunError).
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  // The file on disk that the last Create or TEST_Append opened. The writer
  // holds on to it (see OutputStream::Id), also once it is closed, until its
  // next Create or TEST_Append.
  FileId Written() const { return written_; }

 private:
  // True when `size` bytes can be buffered without a look at the block
  // beyond the buffer's size (WriteSlow takes them there).
  bool Fits(size_t size) const { return stream_ != nullptr && used_ + size <= size_; }
  // Writes out the buffered bytes up to the last block's end among them.
  void MakeRoom();
  void WriteLineSlow(std::string_view text);
  void WriteSlow(std::string_view bytes);
  void WriteOut(size_t size);

  std::unique_ptr<OutputStream> stream_;
  std::unique_ptr<OutputStream> closed_;  // the file last written, once closed
  FileId written_;
  size_t size_;   // the buffer's size
  size_t block_;  // kBlock, or size_ where that is smaller
  std::vector<char> buffer_;  // size_ bytes and block_ more
  // buffer_[0, used_) holds the bytes written and not yet in the file; they
  // go there at offset_, the bytes written to the file since it was opened.
  size_t used_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace vord
