/*
 * Keeps a text screen in memory, passes changes to an optional display and reads keys from an
 * optional keyboard. A break request only sets flags; the next console operation that checks them
 * turns the request into a ProgramExit exception, on the ordinary path of control and not inside a
 * signal handler.
 */
#include "platform/console.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/program.h"

namespace vord {
namespace {

// Set by RequestBreak (possibly from a signal handler), cleared when the
// console acts on it.
volatile std::sig_atomic_t g_break_pending = 0;
// The signal that asked for the break, 0 for the break key.
volatile std::sig_atomic_t g_break_signal = 0;

// The complaint for stderr when a signal ends the program.
std::string SignalComplaint(int signal) {
  switch (signal) {
    case SIGTERM:
      return "ended by SIGTERM";
    case SIGHUP:
      return "ended by SIGHUP (the terminal was closed)";
    case SIGPIPE:
      return "ended by SIGPIPE (the reader of its output went away)";
    default:
      return signal == 0 ? std::string() : "ended by signal " + std::to_string(signal);
  }
}

constexpr size_t kLineCapacity = 255;

}  // namespace

// The signal number is stored before the pending flag, so whoever sees the flag also finds the
// number. A later request with 0 leaves an earlier number in place.
void RequestBreak(int signal) noexcept {
  if (signal != 0) g_break_signal = signal;
  g_break_pending = 1;
}

bool BreakPending() noexcept { return g_break_pending != 0; }

Console::Console(Display* display, KeyInput* keys) : display_(display), keys_(keys) {}

void Console::CheckBreak() {
  if (g_break_pending != 0) Break();
}

// The pending flag is cleared first, so console calls made while the exception unwinds do not
// break again. The text goes straight to screen_, and the signal is reset before the throw.
void Console::Break() {
  g_break_pending = 0;
  if (keys_ != nullptr) keys_->DropTypeahead();
  screen_.Write("^C");
  screen_.NewLine();
  if (display_ != nullptr) display_->Update(screen_, true);
  const int signal = g_break_signal;
  g_break_signal = 0;
  throw ProgramExit{255, SignalComplaint(signal)};
}

void Console::ClrScr() {
  CheckBreak();
  screen_.Clear();
  Updated();
}

void Console::GotoXY(int column, int row) {
  CheckBreak();
  screen_.GotoXY(column, row);
  Updated();
}

void Console::ClrEol() {
  CheckBreak();
  screen_.ClearToEndOfRow();
  Updated();
}

void Console::Write(std::string_view text) {
  CheckBreak();
  screen_.Write(text);
  Updated();
}

void Console::WriteChar(unsigned char ch) {
  CheckBreak();
  screen_.Put(ch);
  Updated();
}

// The longest int64_t value takes 20 characters with its sign, so 24 are enough. Value 42 with
// width 5 gets three blanks.
void Console::WriteInt(int64_t value, int width) {
  CheckBreak();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(result.ptr - digits);
  for (int pad = width - length; pad > 0; --pad) screen_.Put(' ');
  screen_.Write(std::string_view(digits, static_cast<size_t>(length)));
  Updated();
}

void Console::WriteReal(double value, int width, int decimals) {
  CheckBreak();
  // To printf a negative width means left-aligned and a negative precision means none given, hence
  // six decimals; both become 0 instead.
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  if (length > 0) {
    screen_.Write(std::string_view(
        text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1));
  }
  Updated();
}

void Console::WriteLn() {
  CheckBreak();
  screen_.NewLine();
  Updated();
}

unsigned char Console::ReadKey() {
  CheckBreak();
  if (display_ != nullptr) display_->Update(screen_, true);
  if (keys_ == nullptr) Break();
  const int key = keys_->NextKey();
  // The flag is tested again because a signal may arrive during the wait; the key just read is
  // then dropped.
  if (key < 0 || g_break_pending != 0) Break();
  return static_cast<unsigned char>(key);
}

std::string Console::ReadLine() {
  std::string line;
  for (;;) {
    const unsigned char key = ReadKey();
    if (key == 0) {
      ReadKey();  // the scan code of a function or cursor key
      continue;
    }
    if (key == 13) {
      WriteLn();
      return line;
    }
    if (key == 8 || key == 127) {
      if (!line.empty()) {
        line.pop_back();
        Write("\b \b");
      }
      continue;
    }
    if (key == 27) {
      if (!line.empty()) {
        std::string erase;
        // Each kept character took one column, so "\b \b" per character steps back, blanks it and
        // steps back again.
        for (size_t i = 0; i < line.size(); ++i) erase += "\b \b";
        line.clear();
        Write(erase);
      }
      continue;
    }
    if (key < 32 || line.size() >= kLineCapacity) continue;
    line += static_cast<char>(key);
    WriteChar(key);
  }
}

void Console::Flush() {
  if (display_ != nullptr) display_->Update(screen_, true);
}

void Console::Finish() {
  if (finished_) return;
  // Set before the display is called, so that a repeated call does nothing even if the first one
  // threw.
  finished_ = true;
  if (display_ != nullptr) display_->Finish(screen_);
}

}  // namespace vord
