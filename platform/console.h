#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace vord {

// Shows a Screen to the user. Implementations: the terminal (ANSI drawing),
// plain text lines (stdout not a terminal), or nothing (tests).
class Display {
 public:
  virtual ~Display() = default;
  // Called after console output. The display may coalesce updates; when
  // `now` is true the picture must be up to date on return.
  virtual void Update(const Screen& screen, bool now) = 0;
  // Called once at program end: the picture is made final (for plain text,
  // the rows still on the screen are written).
  virtual void Finish(const Screen& screen) = 0;
};

// The keyboard, as PC key codes.
class KeyInput {
 public:
  static constexpr int kEnd = -1;    // input has ended (end of a pipe)
  static constexpr int kBreak = -2;  // the break key (Ctrl-C) was pressed
  virtual ~KeyInput() = default;
  // Waits for the next key code 0..255, or returns kEnd or kBreak. A key
  // without a character (function or cursor key) gives 0 and then its scan
  // code at the next call.
  virtual int NextKey() = 0;
  // Drops keys typed ahead and not read yet.
  virtual void DropTypeahead() = 0;
};

// Asks the console to act on the break key at its next read or write; for a
// signal that asks the program to end (SIGTERM, SIGHUP, SIGPIPE), `signal` is
// its number, which the program's line on stderr then names, else 0 (the
// break key, SIGINT). Safe to call from a signal handler.
void RequestBreak(int signal = 0) noexcept;
// True while a break is pending (set by RequestBreak, cleared when acted on).
bool BreakPending() noexcept;

// The console of the DOS programs: the text screen and the keyboard. Every
// operation first acts on a pending break key: typed-ahead keys are dropped,
// "^C" and a line end are shown, and ProgramExit{255} is thrown, with the
// complaint "ended by SIGTERM" (or SIGHUP, SIGPIPE) when a signal asked for it.
class Console {
 public:
  // `display` may be null (nothing is shown); `keys` may be null (every read
  // ends the program as the break key does).
  Console(Display* display, KeyInput* keys);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClrScr();
  void GotoXY(int column, int row);
  void ClrEol();
  // Writes code page 437 bytes; control codes act as Screen::Put says.
  void Write(std::string_view text);
  void WriteChar(unsigned char ch);
  // A whole number right-aligned in a field of `width` columns, wider when
  // it has more digits.
  void WriteInt(int64_t value, int width);
  // A real number in fixed notation with `decimals` decimals, right-aligned
  // in a field of `width` columns (2.5 with width 2 and 2 decimals: "2.50").
  void WriteReal(double value, int width, int decimals);
  void WriteLn();

  // Reads one key without echo (see KeyInput::NextKey). The end of input
  // and the break key end the program as the break key does.
  unsigned char ReadKey();
  // Reads a line with echo: Backspace removes the last character, Esc the
  // whole line, Enter ends it (and ends the line on the screen). Keeps at most
  // 255 characters; other control keys and function keys are ignored.
  std::string ReadLine();

  // Makes the picture up to date now.
  void Flush();
  // Acts on a pending break key, as every operation above does first: for
  // work that waits elsewhere (a read of a slow input) and is woken by the
  // signal.
  void CheckBreak();
  // Makes the picture final; call once at program end.
  void Finish();

  const Screen& screen() const { return screen_; }
  Screen& screen() { return screen_; }

 private:
  [[noreturn]] void Break();
  void Updated() {
    if (display_ != nullptr) display_->Update(screen_, false);
  }

  Screen screen_;
  Display* display_;
  KeyInput* keys_;
  bool finished_ = false;
};

}  // namespace vord
