#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vord {

// Turns the bytes a terminal (or a pipe) sends into PC key codes, as
// KeyInput::NextKey delivers them. Pure: it does no input of its own.
//
// A UTF-8 character gives its code page 437 code (characters without one and
// bytes that are not valid UTF-8 are dropped). CR, LF and CR LF give one
// Enter (13); DEL and BS give Backspace (8); byte 3 gives KeyInput::kBreak.
// Escape sequences of function and cursor keys (xterm, VT220 and Linux
// console forms, with or without modifiers) give 0 followed by the PC scan
// code; sequences it does not know are swallowed. A lone Esc cannot be told
// from the start of a sequence by its bytes alone: while Pending() is true,
// the caller waits a short time (about 50 ms) for more bytes and calls
// Timeout() when none came.
class KeyDecoder {
 public:
  // Decodes `bytes`, appending the keys completed by them to `keys`.
  void Feed(std::string_view bytes, std::vector<int>& keys);
  // No byte came for a while: a pending Esc is the Esc key, and an
  // unfinished sequence is given up. Appends the keys it completes.
  void Timeout(std::vector<int>& keys);
  // True when an Esc or an unfinished escape sequence awaits more bytes.
  bool Pending() const { return state_ != State::kGround; }
  // Forgets any partial character or sequence.
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kLinuxFunction, kSs3 };

  void Ground(unsigned char byte, std::vector<int>& keys);
  void FinishCsi(unsigned char final_byte, std::vector<int>& keys);
  void FinishSs3(unsigned char final_byte, std::vector<int>& keys);

  State state_ = State::kGround;
  std::string params_;      // parameter bytes of the sequence being read
  char32_t utf8_char_ = 0;  // the UTF-8 character being read
  int utf8_missing_ = 0;    // its continuation bytes still to come
  bool after_cr_ = false;   // the last byte was CR (an LF after it is dropped)
};

}  // namespace vord
