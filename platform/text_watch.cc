#include "platform/text_watch.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vord {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// The control codes that no text holds: all below 0x20 but tab, line feed,
// form feed, carriage return and Esc (of the terminal sequences that some
// code page 437 texts carry). Ctrl-Z never reaches here: it ends the text.
bool IsControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1B;
}

// A Latin-1 letter that code page 437 has as box drawing, a Greek letter or
// a sign, but for those it puts beside letters itself (see the header).
bool IsLatin1Vote(unsigned char c) {
  return c >= 0xC0 && c <= 0xFE && c != 0xD7 && c != 0xE1 && c != 0xF7 && c != 0xF8 && c != 0xFD;
}

}  // namespace

void TextWatch::Feed(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  while (p < end && !Done()) {
#if defined(__SSE2__)
    // Blocks of plain ASCII without a Ctrl-Z tell nothing, once the first
    // bytes have been looked at for control codes and no vote waits for the
    // byte after a high one.
    if (looked_ >= kControlWindow && (utf8_invalid_ || need_ == 0) && (votes_ >= kVotes || last_ < 0x80)) {
      const __m128i eof = _mm_set1_epi8(static_cast<char>(kCtrlZ));
      const unsigned char* const from = p;
      while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_or_si128(block, _mm_cmpeq_epi8(block, eof))) != 0) break;
        p += 16;
      }
      if (p != from) {
        third_last_ = p[-3];
        before_last_ = p[-2];
        last_ = p[-1];
      }
    }
#endif
    const unsigned char* const stop = std::min<const unsigned char*>(p + 16, end);
    for (; p < stop; ++p) {
      if (*p == kCtrlZ) {
        if (votes_ < kVotes) Vote(kCtrlZ);
        ended_ = true;
        return;
      }
      Byte(*p);
    }
  }
}

void TextWatch::End() {
  if (ended_) return;
  if (votes_ < kVotes) Vote('\n');
  ended_ = true;
}

void TextWatch::Byte(unsigned char c) {
  if (looked_ < kControlWindow) {
    ++looked_;
    if (IsControl(c)) ++controls_;
  }
  if (!utf8_invalid_ && (c >= 0x80 || need_ > 0)) Utf8Byte(c);
  if (votes_ < kVotes) {
    if (c >= 0x80 && c <= 0x9F) c1_bytes_ = true;
    Vote(c);
  }
}

void TextWatch::Vote(unsigned char next) {
  if (last_ >= 0x80) Count(next);
  third_last_ = before_last_;
  before_last_ = last_;
  last_ = next;
}

void TextWatch::Count(unsigned char next) {
  const unsigned char c = last_;
  const bool letter_beside = IsAsciiLetter(before_last_) || IsAsciiLetter(next);
  if (c >= 0x80 && before_last_ < 0x80 && next < 0x80 && letter_beside) {
    if ((c == 0x92 && IsLower(before_last_) && IsLower(next)) || IsLatin1Vote(c)) {
      ++latin1_;
      ++votes_;
    } else if (c <= 0xA5) {
      ++cp437_;
      ++votes_;
    }
  } else if (before_last_ >= 0xC2 && before_last_ <= 0xDF && c >= 0x80 && c <= 0xBF &&
             third_last_ < 0x80 && next < 0x80 && (IsAsciiLetter(third_last_) || IsAsciiLetter(next))) {
    ++utf8_pairs_;
    ++votes_;
  }
}

void TextWatch::Utf8Byte(unsigned char c) {
  if (need_ > 0) {
    if (c < low_ || c > high_) {
      utf8_invalid_ = true;
      return;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ == 0) multibyte_ = true;
    return;
  }
  if (c < 0x80) return;
  // The lead bytes, with the narrower range some of them allow for the next
  // byte (no overlong forms, no surrogates, nothing above U+10FFFF).
  if (c >= 0xC2 && c <= 0xDF) {
    need_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need_ = 2;
    if (c == 0xE0) low_ = 0xA0;
    if (c == 0xED) high_ = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need_ = 3;
    if (c == 0xF0) low_ = 0x90;
    if (c == 0xF4) high_ = 0x8F;
  } else {
    utf8_invalid_ = true;
  }
}

bool TextWatch::LooksLikeLatin1() const {
  return latin1_ >= kMinVotes && latin1_ > cp437_ && latin1_ > utf8_pairs_;
}

bool TextWatch::LooksLikeUtf8WithInvalidBytes() const {
  return !LooksLikeUtf8() && utf8_pairs_ >= kMinVotes && utf8_pairs_ > cp437_ && utf8_pairs_ > latin1_;
}

}  // namespace vord
