#pragma once

#include <memory>
#include <optional>

#include "platform/console.h"

namespace vord {

// The size of a terminal in character cells.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The size of the terminal on stdout; nullopt when stdout is no terminal or
// the terminal does not tell its size.
std::optional<TerminalSize> StdoutTerminalSize();

// True when a terminal of `size` holds the 80x25 text screen.
inline bool HoldsTextScreen(TerminalSize size) {
  return size.columns >= Screen::kColumns && size.rows >= Screen::kRows;
}

// The console of a real process. stdout as a terminal that holds the text
// screen (or does not tell its size): the screen is drawn with ANSI sequences
// (UTF-8 glyphs), coalesced, and left on the terminal at the end. Otherwise
// each row is written once as a plain UTF-8 line when it leaves the screen,
// trailing blanks removed, trailing empty rows of the last screen left out;
// on a terminal too small for the screen, the rows down to the cursor are
// also shown before each key read, so that the user sees what is asked.
// Keys come from stdin, raw and without echo when it is a terminal: every
// key arrives as its code (Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-\ too) except
// Ctrl-C, the break key. The terminal's modes are restored on every way out
// (return, exit, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT).
//
// SIGINT is the break key. SIGTERM, SIGHUP and SIGPIPE that come while the program
// waits for a key end the process at once, as SIGQUIT always does; while it
// is busy, they act as the break key does (the program ends at its next
// console operation and can clean up on its way out), and the process then
// ends by that signal when the ProcessConsole is destroyed.
class ProcessConsole {
 public:
  // How the screen reaches stdout: as said above, or always as plain lines
  // (for a run that shows only a few lines and never a whole screen).
  enum class Output { kAuto, kPlain };

  explicit ProcessConsole(Output output = Output::kAuto);
  // Finishes the console and restores the terminal; then ends the process by
  // a SIGTERM, SIGHUP or SIGPIPE that the program acted on as on the break
  // key.
  ~ProcessConsole();
  ProcessConsole(const ProcessConsole&) = delete;
  ProcessConsole& operator=(const ProcessConsole&) = delete;

  Console& console();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vord
