#pragma once

// What both programs share: the way out with an exit code, the run-time
// error report, and the answers to --help and --version.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace vord {

class Console;
class FileSystem;

// Thrown to end the program with an exit code (the DOS Halt). Caught only by
// RunProgram. A failure the program tests itself (its message already on the
// screen) ends with code 1 and a `complaint` for stderr: the argument or file
// and what is wrong ("NOPE.TXT: not found"); RunProgram prefixes the program's
// name and writes it once the screen is final.
struct ProgramExit {
  int code;
  std::string complaint = {};
};

// Ends the program with exit code 1 and `complaint` on stderr.
[[noreturn]] inline void FailWith(std::string complaint) {
  throw ProgramExit{1, std::move(complaint)};
}

// "Runtime error 002 at 0000:0123." for a RunError: the code in three
// digits and the operation's code address.
std::string RunErrorReport(const RunError& error);

// The program's command line, as ParamCount and ParamStr see it.
struct Arguments {
  std::vector<std::string> values;  // without the program name
  int Count() const { return static_cast<int>(values.size()); }
  // The n-th argument (1-based), or an empty text when there is none.
  std::string Str(int n) const {
    return n >= 1 && n <= Count() ? values[static_cast<size_t>(n - 1)] : std::string();
  }
};

// What `-h` or `--help`, or `--version`, asks for when it is the program's
// only argument, as every Linux tool takes them. Any other command line,
// these words among other arguments included, is no such request (kNone):
// the program then runs as it always has.
enum class InfoRequest { kNone, kHelp, kVersion };
InfoRequest InfoRequestOf(const Arguments& args);

// Writes the answer to an InfoRequest, plain text, to stdout and returns the
// exit code: 0, or 1 with a line on stderr when stdout cannot take it.
int WriteInfo(std::string_view program_name, std::string_view text);

// The name the program was started under, without its folder ("install"
// for build/install), for the texts of InfoRequest; `fallback` when there
// is none.
std::string InvokedName(const char* argv0, std::string_view fallback);

// What a program says of itself in its answers to `--help` and `--version`.
struct ProgramInfo {
  // The name to use when the program was started under none.
  std::string_view fallback_name;
  // The text of `--help` for the name the program was started under.
  std::string (*help)(const std::string& name);
  // The screen that shows the DOS program's own version ("the menu"), and
  // that version line: `--version` tells it apart from the package's.
  std::string_view screen;
  std::string_view screen_version;
};

// The lines of `--help` on the exit codes that both programs give, after
// the line of exit code 0, which is each program's own.
inline constexpr char kExitCodesHelp[] =
    "  1    a failure it tests itself: stderr says what is wrong\n"
    "  2, 3, 4, 5, 6, 17, 100, 101, 103\n"
    "       a failed file operation, the DOS error code of the run-time error\n"
    "       report: 2 file not found, 3 path not found, 4 too many open files,\n"
    "       5 access denied, 6 invalid handle, 17 not the same device, 100 read\n"
    "       fault, 101 write fault or disk full, 103 file not open\n"
    "  70   an internal error\n"
    "  255  Ctrl-C\n";

// The text of `--version` for a program started as `name`, in the form of
// the GNU tools: "NAME (vord) VERSION", the copyright line, the licence and
// that there is no warranty; then the DOS version that its screens show.
std::string VersionText(const std::string& name, const ProgramInfo& info);

// Answers an InfoRequest of `args`: the help text for help, VersionText for
// --version, for the name the program was started under (`argv0`, else the
// fallback name). Returns the exit code, or nothing when the arguments ask
// for no such answer.
std::optional<int> AnswerInfoRequest(const Arguments& args, const char* argv0, const ProgramInfo& info);

// What a program gets of its machine. Tests build one from fakes.
struct Platform {
  Console& console;
  FileSystem& files;
  Arguments args;
  std::string program_name;  // for the stderr line of a run-time error
};

// The exit code of a program that ends through an exception the program does
// not expect (std::bad_alloc, a logic error, ...): 70, the "internal software
// error" of the BSD sysexits.
constexpr int kInternalErrorExit = 70;

// Runs `body` and returns the exit code: 0 when it returns, the code of a
// ProgramExit (its complaint, if any, then goes to stderr), or the DOS code of
// a RunError after its report has been written on the console (on a line of
// its own) and one line naming the file and the system's message has gone to
// stderr. Any other exception ends the program with kInternalErrorExit and an
// "internal error" line on stderr. The console is finished (the terminal
// restored) on every way out. `notes` are lines for stderr, without the
// program's name, that the body has gathered by its end; they follow the
// final screen and come before the line of a failure, which is always the
// last.
int RunProgram(Platform& platform, const std::function<void()>& body,
               const std::vector<std::string>& notes = {});

}  // namespace vord
