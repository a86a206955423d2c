#include "platform/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vord {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 0x1A;
// Bytes after the data that a block-wise scan may read (never used); they
// also give the padding every line has.
constexpr size_t kPadding = TextReader::kLinePadding;

[[maybe_unused]] inline bool IsLineStop(char c) { return c == kCr || c == kLf || c == kCtrlZ; }

// The first CR, LF or Ctrl-Z in [p, end), or `end` when there is none. May
// read up to 15 bytes beyond `end`, which must lie within the allocation.
const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  while (p < end) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)),
                                _mm_cmpeq_epi8(block, eof));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return std::min(p + __builtin_ctz(mask), end);
    p += 16;
  }
  return end;
#else
  while (p < end && !IsLineStop(*p)) ++p;
  return p;
#endif
}

// True when the text from p to end holds no Ctrl-Z and no line longer than
// TextReader::kLineCapacity characters, a line being what stands between
// two of CR and LF; p is the start of a line. Looks at 64 bytes at a time
// (half the instructions of 16 at a time: one test for a Ctrl-Z among them,
// one for a line end), and at the last fewer than 64 one by one.
bool WithinLineRules(const char* p, const char* end) {
  size_t run = 0;  // characters of the line in progress
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i eof = _mm_set1_epi8(kCtrlZ);
  for (; end - p >= 64; p += 64) {
    __m128i eofs = _mm_setzero_si128();
    uint64_t stops = 0;
    for (int b = 0; b < 4; ++b) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * b));
      eofs = _mm_or_si128(eofs, _mm_cmpeq_epi8(block, eof));
      stops |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                   _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))))
               << (16 * b);
    }
    if (_mm_movemask_epi8(eofs) != 0) return false;
    if (stops == 0) {
      run += 64;
      if (run > TextReader::kLineCapacity) return false;
      continue;
    }
    // The lines that end within the 64 are shorter than 64, but for the one
    // begun before.
    if (run + static_cast<size_t>(std::countr_zero(stops)) > TextReader::kLineCapacity) return false;
    run = static_cast<size_t>(std::countl_zero(stops));
  }
#endif
  for (; p < end; ++p) {
    if (*p == kCtrlZ) return false;
    if (*p == kCr || *p == kLf) {
      run = 0;
    } else if (++run > TextReader::kLineCapacity) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void NotOpen(FileOp op) {
  throw RunError{dos::kFileNotOpen, op, std::string(), "file not open"};
}

}  // namespace

TextReader::TextReader(size_t buffer_size)
    : buffer_(std::max<size_t>(buffer_size, 1) + kPadding), capacity_(std::max<size_t>(buffer_size, 1)) {}

void TextReader::Open(FileSystem& files, std::string_view name) {
  if (stream_ != nullptr) Close();
  stream_ = files.OpenRead(name);
  begin_ = end_ = 0;
  at_end_ = false;
  skip_lf_ = false;
  filled_ = 0;
  offset_ = 0;
  watch_ = TextWatch();
  cut_lines_ = 0;
  ctrl_z_offset_ = -1;
  read_after_ctrl_z_ = 0;
}

bool TextReader::Fill() {
  offset_ += filled_;
  begin_ = end_ = filled_ = 0;
  if (at_end_) return false;
  end_ = filled_ = stream_->Read(buffer_.data(), capacity_);
  if (watch_encoding_ && !watch_.Done()) {
    if (end_ == 0) {
      watch_.End();
    } else {
      watch_.Feed(buffer_.data(), end_);
    }
  }
  if (end_ == 0) at_end_ = true;
  return end_ != 0;
}

void TextReader::EndAtCtrlZ(size_t at) {
  ctrl_z_offset_ = static_cast<int64_t>(offset_ + at);
  read_after_ctrl_z_ = filled_ - at - 1;
  end_ = at;
  at_end_ = true;
}

void TextReader::SkipPendingLf() {
  if (!skip_lf_) return;
  skip_lf_ = false;
  if (begin_ == end_ && !Fill()) return;
  if (buffer_[begin_] == kLf) ++begin_;
}

std::string_view TextReader::ReadLine() {
  if (stream_ == nullptr) NotOpen(FileOp::kRead);
  SkipPendingLf();
  size_t copied = 0;      // characters of the line kept in line_
  bool straddles = false;  // the line began in an earlier buffer fill
  bool cut = false;        // the line is longer than kLineCapacity
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      return straddles ? std::string_view(line_, copied) : std::string_view();
    }
    const char* data = buffer_.data();
    const char* start = data + begin_;
    const char* stop = FindLineStop(start, data + end_);
    size_t length = static_cast<size_t>(stop - start);
    std::string_view line;
    if (!straddles && stop != data + end_) {
      if (length > kLineCapacity) {
        length = kLineCapacity;
        ++cut_lines_;
      }
      line = std::string_view(start, length);
    } else {
      size_t take = std::min(length, kLineCapacity - copied);
      if (take < length && !cut) {
        cut = true;
        ++cut_lines_;
      }
      std::memcpy(line_ + copied, start, take);
      copied += take;
      straddles = true;
      line = std::string_view(line_, copied);
    }
    begin_ = static_cast<size_t>(stop - data);
    if (begin_ == end_) continue;  // the line goes on in the next fill
    char c = *stop;
    if (c == kCtrlZ) {
      // The file ends here; what follows the Ctrl-Z is never read.
      EndAtCtrlZ(begin_);
    } else {
      ++begin_;
      if (c == kCr) {
        if (begin_ < end_) {
          if (data[begin_] == kLf) ++begin_;
        } else {
          skip_lf_ = true;
        }
      }
    }
    return line;
  }
}

std::string_view TextReader::ReadWholeLines() {
  if (stream_ == nullptr) NotOpen(FileOp::kRead);
  SkipPendingLf();
  if (begin_ == end_ && !Fill()) return {};
  const char* const data = buffer_.data();
  const void* last_lf = memrchr(data + begin_, kLf, end_ - begin_);
  if (last_lf == nullptr) return {};
  const char* const stop = static_cast<const char*>(last_lf) + 1;
  if (!WithinLineRules(data + begin_, stop)) return {};
  const std::string_view lines(data + begin_, static_cast<size_t>(stop - (data + begin_)));
  begin_ = static_cast<size_t>(stop - data);
  return lines;
}

bool TextReader::Eof() {
  if (stream_ == nullptr) NotOpen(FileOp::kRead);
  SkipPendingLf();
  if (begin_ == end_ && !Fill()) return true;
  if (buffer_[begin_] == kCtrlZ) {
    EndAtCtrlZ(begin_);
    return true;
  }
  return false;
}

void TextReader::Close() {
  if (stream_ == nullptr) NotOpen(FileOp::kClose);
  std::unique_ptr<InputStream> stream = std::move(stream_);
  stream->Close();
}

TextWriter::TextWriter(size_t buffer_size)
    : size_(std::max<size_t>(buffer_size, 2)),
      block_(std::min(size_, kBlock)),
      buffer_(size_ + block_) {}

void TextWriter::Create(FileSystem& files, std::string_view name) {
  if (stream_ != nullptr) Close();
  used_ = 0;
  offset_ = 0;
  stream_ = files.Create(name);
  written_ = stream_->Id();
  closed_.reset();
}

void TextWriter::TEST_Append(FileSystem& files, std::string_view name) {
  if (stream_ != nullptr) Close();
  used_ = 0;
  // The blocks are counted from where this writer begins.
  offset_ = 0;
  stream_ = files.Append(name);
  written_ = stream_->Id();
  closed_.reset();
}

void TextWriter::WriteLineSlow(std::string_view text) {
  WriteSlow(text);
  Write("\r\n");
}

void TextWriter::WriteSlow(std::string_view bytes) {
  if (stream_ == nullptr) NotOpen(FileOp::kWrite);
  if (bytes.size() > block_) {
    Flush();
    stream_->Write(bytes.data(), bytes.size());
    offset_ += bytes.size();
    return;
  }
  // Bytes that fill the buffer wait in the block beyond it for the next.
  if (used_ >= size_) MakeRoom();
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

// What stays is less than a block, so that size_ bytes, the most Room is
// asked for, fit after it.
void TextWriter::MakeRoom() {
  if (stream_ == nullptr) NotOpen(FileOp::kWrite);
  const size_t past_block = static_cast<size_t>((offset_ + used_) % block_);
  WriteOut(past_block <= used_ ? used_ - past_block : 0);
}

void TextWriter::WriteOut(size_t size) {
  if (size == 0) return;
  // A failed write leaves the buffer empty: nothing is written twice.
  const size_t kept = used_ - size;
  used_ = 0;
  stream_->Write(buffer_.data(), size);
  offset_ += size;
  if (kept != 0) std::memmove(buffer_.data(), buffer_.data() + size, kept);
  used_ = kept;
}

void TextWriter::Flush() {
  if (stream_ == nullptr) NotOpen(FileOp::kWrite);
  WriteOut(used_);
}

void TextWriter::Close() {
  if (stream_ == nullptr) NotOpen(FileOp::kClose);
  closed_ = std::move(stream_);
  size_t size = used_;
  used_ = 0;
  if (size > 0) closed_->Write(buffer_.data(), size);
  closed_->Close();
}

}  // namespace vord
