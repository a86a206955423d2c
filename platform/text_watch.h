#pragma once

#include <cstddef>
#include <cstdint>

namespace vord {

// What a text looks like to someone who reads it as code page 437: UTF-8,
// Latin-1 (ISO-8859-1 or Windows-1252), or no text at all. Fed the text in
// pieces, in order; a Ctrl-Z ends the text here as it does for the reader.
// It stops looking once it has seen enough (Done), so that a long text costs
// it little more than its first pages.
//
// Latin-1 and code page 437 give their accented letters different codes:
// code page 437 its letters 0x80-0xA5, Latin-1 0xC0-0xFF, where code page
// 437 has box drawing, Greek letters and signs. A byte of 0x80 or more with
// an ASCII letter on one side and no such byte on either side (the letter of
// a word such as "caf\xE9", "Z\xFCrich": box drawing stands in runs, the
// letters of UTF-8 in pairs) is a vote:
// - for Latin-1, when it is 0xC0-0xFE but 0xD7, 0xE1, 0xF7, 0xF8 and 0xFD
//   (0xE1 is the ß of code page 437 and the á of Latin-1; 0xF8 and 0xFD are
//   the ° and ² that code page 437 puts after letters and digits, as in °C
//   and m²), or 0x92 between two lower-case letters (the apostrophe of
//   Windows-1252 in "don’t", which code page 437 reads as Æ);
// - for code page 437, when it is another byte of 0x80-0xA5;
// - for UTF-8, a pair of a lead byte 0xC2-0xDF and a continuation byte
//   0x80-0xBF standing so (a text in UTF-8 that has invalid bytes too).
// The votes are counted up to kVotes; the text looks like Latin-1 when
// kMinVotes or more are for Latin-1 and they outnumber those for code page
// 437 and those for UTF-8. bench/encoding_rule.sh measures the rule on real
// texts in both code pages (bench/README.md has its counts).
class TextWatch {
 public:
  static constexpr int kVotes = 256;
  static constexpr int kMinVotes = 3;
  // The bytes at the start of the text that are looked at for control codes.
  static constexpr int64_t kControlWindow = 64 * 1024;

  // Looks at `size` bytes, the next of the text, or up to the first Ctrl-Z.
  void Feed(const char* data, size_t size);
  // The text has reached its physical end.
  void End();
  bool Done() const { return ended_ || (utf8_invalid_ && votes_ >= kVotes && looked_ >= kControlWindow); }

  // At least one multi-byte UTF-8 sequence and none that is invalid in UTF-8
  // (a sequence cut off by the end of the text is invalid).
  bool LooksLikeUtf8() const { return multibyte_ && !utf8_invalid_ && need_ == 0; }
  // Not UTF-8 as a whole, but UTF-8 outvotes the code pages (see above).
  bool LooksLikeUtf8WithInvalidBytes() const;
  // The votes for Latin-1 win (see above).
  bool LooksLikeLatin1() const;
  // Among the bytes that were looked at while the votes were counted, some
  // of 0x80-0x9F: no letters in ISO-8859-1, the quotes and dashes of
  // Windows-1252.
  bool HasWindows1252Bytes() const { return c1_bytes_; }
  // NUL bytes and control codes other than tab, line feed, form feed,
  // carriage return and Esc are one in 64 or more of the first bytes of the
  // text (at most kControlWindow), and at least 4.
  bool LooksLikeNoText() const { return controls_ >= 4 && controls_ * 64 >= looked_; }
  int64_t ControlBytes() const { return controls_; }
  int64_t LookedAtForControls() const { return looked_; }

 private:
  void Byte(unsigned char c);
  void Utf8Byte(unsigned char c);
  // Takes the next byte into the last three, and casts the vote of the last
  // one, now that the byte after it (`next`) is known (Count).
  void Vote(unsigned char next);
  void Count(unsigned char next);

  // UTF-8 as a whole.
  int need_ = 0;  // continuation bytes still expected
  unsigned char low_ = 0x80, high_ = 0xBF;  // range of the next continuation byte
  bool multibyte_ = false;
  bool utf8_invalid_ = false;
  // The votes, and the last three bytes before the next, for their
  // neighbours (0x0A, a byte that is no letter, before the text).
  int votes_ = 0;
  int latin1_ = 0, cp437_ = 0, utf8_pairs_ = 0;
  bool c1_bytes_ = false;
  unsigned char last_ = '\n', before_last_ = '\n', third_last_ = '\n';
  // Control codes among the first bytes.
  int64_t looked_ = 0;
  int64_t controls_ = 0;
  bool ended_ = false;  // a Ctrl-Z or the physical end has ended the text
};

}  // namespace vord
