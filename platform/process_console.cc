#include "platform/process_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace vord {
namespace {

// ---- The terminal's modes, shared with the signal handlers. -----------------

struct termios g_saved_modes;
volatile std::sig_atomic_t g_raw_active = 0;
// Set when the process continues after a stop: the terminal must be redrawn.
volatile std::sig_atomic_t g_redraw = 0;
// Set while the program waits for a key.
volatile std::sig_atomic_t g_reading_keys = 0;
// SIGTERM, SIGHUP or SIGPIPE, when one came while the program was not
// waiting for a key and it acts on it as on the break key; 0 when none did.
volatile std::sig_atomic_t g_deferred_signal = 0;

// Puts stdin into non-canonical mode without echo, in which every key but
// the break key arrives as its bytes: Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q
// neither signal nor stop the output, Ctrl-V and Ctrl-O are no prefixes, and
// CR and LF stay apart. Ctrl-C alone still raises SIGINT.
// Async-signal-safe once g_saved_modes holds the original modes.
void EnterRawMode() {
  struct termios raw = g_saved_modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_lflag |= ISIG;
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw_active = 1;
}

// Gives stdin back its original modes. Async-signal-safe; does nothing when
// they are not changed.
void RestoreModes() {
  if (g_raw_active == 0) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  g_raw_active = 0;
}

void OnInterrupt(int) { RequestBreak(); }

// SIGQUIT, and SIGTERM, SIGHUP and SIGPIPE while the program waits for a key: the
// terminal is restored and the signal does what it does by default (it is
// delivered again once the handler returns).
void OnFatalSignal(int sig) {
  const int saved_errno = errno;
  RestoreModes();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  errno = saved_errno;
}

// SIGTERM, SIGHUP, SIGPIPE: while the program is busy, it ends as on the
// break key, at its next console operation (or as soon as a wait for a slow
// input is interrupted, see Console::CheckBreak), so that it can clean up on
// its way out; the signal is then delivered again when the ProcessConsole
// goes.
void OnTermination(int sig) {
  if (g_reading_keys != 0) {
    OnFatalSignal(sig);
    return;
  }
  g_deferred_signal = sig;
  RequestBreak(sig);
}

void InstallHandler(int sig, void (*handler)(int), struct sigaction* old);

// SIGTSTP, sent by another program (Ctrl-Z is an ordinary key here): the
// terminal is restored while the process is stopped, and the raw mode and the
// picture come back when it continues.
void OnStop(int sig) {
  const int saved_errno = errno;
  const bool was_raw = g_raw_active != 0;
  RestoreModes();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);  // stops here until SIGCONT
  InstallHandler(sig, OnStop, nullptr);
  if (was_raw) EnterRawMode();
  g_redraw = 1;
  errno = saved_errno;
}

void InstallHandler(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns to check the break flag
  sigaction(sig, &action, old);
}

// ---- Output. ---------------------------------------------------------------

// Writes all of `data` to `fd`, going on after interruptions. Errors (a
// closed pipe, say) are ignored: there is nowhere left to report them.
void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// A cheap clock: milliseconds-grade, in nanoseconds.
int64_t CoarseNanoseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void AppendNumber(std::string& out, int n) {
  if (n >= 10) AppendNumber(out, n / 10);
  out += static_cast<char>('0' + n % 10);
}

void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\0'; }

// Draws the screen on a terminal with ANSI sequences. The first picture
// clears the terminal; later ones send only the cells that changed. Updates
// come at most once per kInterval unless forced.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay() {
    for (int b = 0; b < 256; ++b) {
      AppendUtf8(glyphs_[static_cast<size_t>(b)], Cp437ToUnicode(static_cast<unsigned char>(b)));
    }
  }

  void Update(const Screen& screen, bool now) override {
    if (screen.version() == drawn_version_ && g_redraw == 0) return;
    const int64_t time = CoarseNanoseconds();
    if (!now && time < next_draw_) return;
    Draw(screen);
    next_draw_ = time + kInterval;
  }

  void Finish(const Screen& screen) override {
    if (screen.version() == drawn_version_ && !drawn_any_) return;  // nothing was ever shown
    Draw(screen);
    // The shell's prompt goes below the picture, not over it.
    out_.clear();
    AppendCursorTo(out_, 1, screen.row());
    out_ += "\r\n";
    WriteAll(STDOUT_FILENO, out_);
  }

 private:
  static constexpr int64_t kInterval = 30'000'000;  // 30 ms

  void Draw(const Screen& screen) {
    out_.clear();
    if (!drawn_any_ || g_redraw != 0) {
      g_redraw = 0;
      drawn_any_ = true;
      out_ += "\x1b[H\x1b[2J";
      for (auto& row : shown_) row.fill(' ');
    }
    for (int r = 1; r <= Screen::kRows; ++r) {
      auto& shown = shown_[static_cast<size_t>(r - 1)];
      const std::string_view cells = screen.Row(r);
      int first = 0;
      while (first < Screen::kColumns && shown[static_cast<size_t>(first)] == cells[static_cast<size_t>(first)]) {
        ++first;
      }
      if (first == Screen::kColumns) continue;
      int last = Screen::kColumns - 1;
      while (shown[static_cast<size_t>(last)] == cells[static_cast<size_t>(last)]) --last;
      AppendCursorTo(out_, first + 1, r);
      for (int c = first; c <= last; ++c) {
        const auto ch = static_cast<unsigned char>(cells[static_cast<size_t>(c)]);
        out_ += glyphs_[ch];
        shown[static_cast<size_t>(c)] = static_cast<char>(ch);
      }
    }
    if (screen.bells() != bells_) {
      bells_ = screen.bells();
      out_ += '\a';
    }
    AppendCursorTo(out_, screen.column(), screen.row());
    WriteAll(STDOUT_FILENO, out_);
    drawn_version_ = screen.version();
  }

  std::array<std::string, 256> glyphs_;
  std::array<std::array<char, Screen::kColumns>, Screen::kRows> shown_{};
  std::string out_;
  uint64_t drawn_version_ = 0;
  int64_t next_draw_ = 0;
  int bells_ = 0;
  bool drawn_any_ = false;
};

// Writes the screen as plain UTF-8 lines: every row once, when it leaves the
// screen by scrolling or a clear, and the rows still on it at the end.
//
// On a terminal too small for the screen, the user must also see what a key
// is asked for: before each key read the rows down to the cursor's are shown
// at once, the cursor's row without its line end, and later changes to that
// row are shown on the same line. Rows shown so early are not written again.
class PlainDisplay final : public Display, public RowSink {
 public:
  // `terminal_columns` is the width of the terminal on stdout, or 0 when
  // stdout is no terminal.
  explicit PlainDisplay(int terminal_columns) : terminal_columns_(terminal_columns) {}
  ~PlainDisplay() override { FlushOutput(); }

  void RowLeaving(std::string_view row) override {
    if (shown_rows_ > 0) {
      --shown_rows_;  // written already
      return;
    }
    WriteRow(row);
  }

  void Cleared() override {
    if (!partial_.empty()) WriteRow({});  // its row was blank when it left
    shown_rows_ = 0;
  }

  void Update(const Screen& screen, bool now) override {
    if (!now) return;
    if (terminal_columns_ > 0) ShowUpToCursor(screen);
    FlushOutput();
  }

  void Finish(const Screen& screen) override {
    int last = 0;
    for (int r = 1; r <= Screen::kRows; ++r) {
      const std::string_view row = screen.Row(r);
      for (char ch : row) {
        if (!IsBlank(ch)) {
          last = r;
          break;
        }
      }
    }
    for (int r = 1; r <= last; ++r) RowLeaving(screen.Row(r));
    if (!partial_.empty()) WriteRow({});
    FlushOutput();
  }

 private:
  static constexpr size_t kBufferSize = 32 * 1024;

  // `row` without its trailing blanks, but at least its first `keep` bytes.
  static std::string_view Trimmed(std::string_view row, size_t keep) {
    size_t end = row.size();
    while (end > keep && IsBlank(row[end - 1])) --end;
    return row.substr(0, end);
  }

  void AppendText(std::string_view cp437) {
    for (unsigned char ch : cp437) AppendUtf8(out_, Cp437ToUnicode(ch));
  }

  // Writes a row that is not shown yet, or the rest of the one shown without
  // its line end, and the line end.
  void WriteRow(std::string_view row) {
    ShowChange(Trimmed(row, 0));
    partial_.clear();
    out_ += '\n';
    if (out_.size() >= kBufferSize) FlushOutput();
  }

  // Shows the rows above the cursor's that are not shown yet, each with its
  // line end, and the cursor's row up to the cursor without one. A cursor in
  // a row shown already shows nothing more.
  void ShowUpToCursor(const Screen& screen) {
    const int cursor_row = screen.row();
    if (cursor_row <= shown_rows_) return;
    for (int r = shown_rows_ + 1; r < cursor_row; ++r) {
      WriteRow(screen.Row(r));
      ++shown_rows_;
    }
    const std::string_view text =
        Trimmed(screen.Row(cursor_row), static_cast<size_t>(screen.column() - 1));
    ShowChange(text);
    partial_.assign(text);
  }

  // Brings the row shown without a line end (partial_, maybe empty) to
  // `text`: the new characters when it only grew, else the row written anew
  // over the line.
  void ShowChange(std::string_view text) {
    const std::string_view shown = partial_;
    if (text.substr(0, shown.size()) == shown) {
      AppendText(text.substr(shown.size()));
    } else if (Trimmed(shown, 0) == text) {
      // Only trailing blanks went away; nothing to draw.
    } else if (shown.size() < static_cast<size_t>(terminal_columns_)) {
      out_ += '\r';
      AppendText(text);
      out_ += "\x1b[K";
    } else {
      out_ += '\n';  // the old row wrapped: the new one goes below it
      AppendText(text);
    }
  }

  void FlushOutput() {
    WriteAll(STDOUT_FILENO, out_);
    out_.clear();
  }

  int terminal_columns_;
  std::string out_;
  int shown_rows_ = 0;   // top rows of the screen written already
  std::string partial_;  // the row below them as shown without a line end (code page 437)
};

// ---- Keys. -----------------------------------------------------------------

// Keys from stdin, a terminal or a pipe, decoded by KeyDecoder.
class StdinKeys final : public KeyInput {
 public:
  explicit StdinKeys(bool terminal)
      : terminal_(terminal), decoder_(terminal ? KeySource::kTerminal : KeySource::kPipe) {}

  int NextKey() override {
    // The program waits for a key until the call returns.
    struct Waiting {
      Waiting() { g_reading_keys = 1; }
      ~Waiting() { g_reading_keys = 0; }
    } waiting;
    for (;;) {
      if (next_ < keys_.size()) return keys_[next_++];
      keys_.clear();
      next_ = 0;
      if (BreakPending()) return kBreak;
      if (ended_) return kEnd;
      struct pollfd fds = {STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&fds, 1, decoder_.Pending() ? kEscapeWaitMs : -1);
      if (ready < 0) {
        if (errno != EINTR) End();
        continue;
      }
      if (ready == 0) {
        decoder_.Timeout(keys_);
        continue;
      }
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0) {
        if (errno != EINTR && errno != EAGAIN) End();
        continue;
      }
      if (n == 0) {
        End();
        continue;
      }
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), keys_);
    }
  }

  void DropTypeahead() override {
    if (terminal_) tcflush(STDIN_FILENO, TCIFLUSH);
    keys_.clear();
    next_ = 0;
    decoder_.Reset();
  }

 private:
  static constexpr int kEscapeWaitMs = 50;

  void End() {
    ended_ = true;
    decoder_.Timeout(keys_);
  }

  bool terminal_;
  KeyDecoder decoder_;
  std::vector<int> keys_;
  size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace

std::optional<TerminalSize> StdoutTerminalSize() {
  struct winsize size {};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

// ---- The process console. ----------------------------------------------------

struct ProcessConsole::Impl {
  explicit Impl(ProcessConsole::Output output)
      : display(MakeDisplay(output)),
        keys(isatty(STDIN_FILENO) != 0),
        console(display.get(), &keys) {
    if (plain != nullptr) console.screen().SetRowSink(plain);
  }

  std::unique_ptr<Display> MakeDisplay(ProcessConsole::Output output) {
    int terminal_columns = 0;
    if (output == ProcessConsole::Output::kAuto && isatty(STDOUT_FILENO) != 0) {
      const std::optional<TerminalSize> size = StdoutTerminalSize();
      if (!size || HoldsTextScreen(*size)) return std::make_unique<TerminalDisplay>();
      terminal_columns = size->columns;
    }
    auto display = std::make_unique<PlainDisplay>(terminal_columns);
    plain = display.get();
    return display;
  }

  PlainDisplay* plain = nullptr;
  std::unique_ptr<Display> display;
  StdinKeys keys;
  Console console;
  struct sigaction old_int {}, old_term {}, old_hup {}, old_pipe {}, old_quit {}, old_tstp {};
};

ProcessConsole::ProcessConsole(Output output) : impl_(std::make_unique<Impl>(output)) {
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(RestoreModes);
  }
  InstallHandler(SIGINT, OnInterrupt, &impl_->old_int);
  InstallHandler(SIGTERM, OnTermination, &impl_->old_term);
  InstallHandler(SIGHUP, OnTermination, &impl_->old_hup);
  InstallHandler(SIGPIPE, OnTermination, &impl_->old_pipe);
  InstallHandler(SIGQUIT, OnFatalSignal, &impl_->old_quit);
  if (isatty(STDIN_FILENO) != 0 && g_raw_active == 0 && tcgetattr(STDIN_FILENO, &g_saved_modes) == 0) {
    InstallHandler(SIGTSTP, OnStop, &impl_->old_tstp);
    EnterRawMode();
  } else {
    sigaction(SIGTSTP, nullptr, &impl_->old_tstp);
  }
}

ProcessConsole::~ProcessConsole() {
  impl_->console.Finish();
  RestoreModes();
  sigaction(SIGINT, &impl_->old_int, nullptr);
  sigaction(SIGTERM, &impl_->old_term, nullptr);
  sigaction(SIGHUP, &impl_->old_hup, nullptr);
  sigaction(SIGPIPE, &impl_->old_pipe, nullptr);
  sigaction(SIGQUIT, &impl_->old_quit, nullptr);
  sigaction(SIGTSTP, &impl_->old_tstp, nullptr);
  if (const int sig = g_deferred_signal; sig != 0) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
  }
}

Console& ProcessConsole::console() { return impl_->console; }

}  // namespace vord
