#pragma once

#include <memory>

#include "platform/console.h"

namespace vord {

// The console of a real process. stdout as a terminal: the screen is drawn
// with ANSI sequences (UTF-8 glyphs), coalesced, and left on the terminal at
// the end. stdout not a terminal: each row is written once as a plain UTF-8
// line when it leaves the screen, trailing blanks removed, trailing empty
// rows of the last screen left out. Keys come from stdin, raw and without
// echo when it is a terminal: every key arrives as its code (Ctrl-Z, Ctrl-S,
// Ctrl-Q and Ctrl-\ too) except Ctrl-C, the break key. The terminal's modes
// are restored on every way out (return, exit, SIGTERM, SIGHUP, SIGQUIT).
class ProcessConsole {
 public:
  ProcessConsole();
  ~ProcessConsole();  // finishes the console and restores the terminal
  ProcessConsole(const ProcessConsole&) = delete;
  ProcessConsole& operator=(const ProcessConsole&) = delete;

  Console& console();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vord
