#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vord {

// Where the bytes of KeyDecoder come from.
enum class KeySource {
  kTerminal,  // a terminal in raw mode: bytes arrive as the keys are pressed
  kPipe,      // a pipe or a file: the bytes are a script of keys
};

// Turns the bytes a terminal (or a pipe) sends into PC key codes, as
// KeyInput::NextKey delivers them. Pure: it does no input of its own.
//
// A UTF-8 character gives its code page 437 code (characters without one and
// bytes that are not valid UTF-8 are dropped). CR gives Enter (13) and LF
// Ctrl-J (10); from a pipe, LF and CR LF give one Enter (13) as well. DEL and
// BS give Backspace (8); byte 0 (Ctrl-@) gives 0 and 3, as the PC did; byte 3
// gives KeyInput::kBreak. Every other control code gives itself.
// Escape sequences of function and cursor keys (xterm, VT220 and Linux
// console forms, with or without modifiers) give 0 followed by the PC scan
// code; sequences it does not know are swallowed. On a terminal, Esc followed
// at once by another key is that key with Alt (terminals send Alt+x as Esc
// and x): 0 and the PC's Alt code, such as 0 and 45 for Alt+X (see AltCode);
// Alt and the blank or a character beyond ASCII gives that character alone,
// as Alt and the blank did on the PC.
// From a pipe, where no key is held down, Esc and a character are two keys.
// A lone Esc cannot be told from the start of a sequence by its bytes alone:
// while Pending() is true, the caller waits a short time (about 50 ms) for
// more bytes and calls Timeout() when none came.
class KeyDecoder {
 public:
  explicit KeyDecoder(KeySource source) : source_(source) {}

  // Decodes `bytes`, appending the keys completed by them to `keys`.
  void Feed(std::string_view bytes, std::vector<int>& keys);
  // No byte came for a while: a pending Esc is the Esc key, and an
  // unfinished sequence is given up (on a terminal, Esc [ and Esc O alone
  // are Alt+[ and Alt+O). Appends the keys it completes.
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
  // The byte after an Esc that starts no sequence.
  void AfterEscape(unsigned char byte, std::vector<int>& keys);

  KeySource source_;
  State state_ = State::kGround;
  std::string params_;      // parameter bytes of the sequence being read
  char32_t utf8_char_ = 0;  // the UTF-8 character being read
  int utf8_missing_ = 0;    // its continuation bytes still to come
  bool after_cr_ = false;   // the last byte was CR (from a pipe, an LF after it is dropped)
};

// The code that the PC gave, after a 0, for Alt and the key that types the
// ASCII code `byte` (0 to 127): the letters by their keys (Alt+X is 45,
// Shift makes no difference), Alt+1 to Alt+0 are 120 to 129, Alt+- 130 and
// Alt+= 131; the other signs by the keys of a US keyboard (Alt+; is 39),
// Backspace 14, Tab 165, Enter 28, and a control code as Alt and the key
// that Ctrl made it from (Ctrl+Alt+A as Alt+A). Returns -1 for the blank,
// for which the PC gave the blank itself, and for Esc and byte 3, which have
// no Alt form here.
int AltCode(unsigned char byte);

}  // namespace vord
