/*
 * Turns the command line into one of three outcomes: an answer to an information request, a
 * refusal because the terminal is too small, or a run of the installer. The first two return from
 * main before the console and file system objects exist. Otherwise main builds both, hands them to
 * InstallerMain through a Platform, and returns that function's result as the exit status.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "installer/installer.h"
#include "platform/posix/posix_file_system.h"
#include "platform/process_console.h"

namespace {

// The program's name on stderr, whatever its file is called (build/install).
constexpr char kName[] = "vord-install";

std::string HelpText(const std::string& name) {
  return "Usage: " + name + " [CURRENT NEW]\n"
         "Changes the default language of VORD.EXE in the current folder, or adds\n"
         "characters to its character table, by rewriting the file's first 64000\n"
         "bytes in place.\n"
         "\n"
         "  (none)       the menu: 1 asks for the current and the new language,\n"
         "               2 opens the character table editor (type a character to\n"
         "               add it, Esc saves, Ctrl-C cancels), any other key quits\n"
         "  CURRENT NEW  changes the default language from CURRENT to NEW without\n"
         "               the menu, for example: " + name + " NL UK\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0    done, or quit at the menu\n"
         + vord::kExitCodesHelp +
         "SIGTERM and SIGHUP end it by that signal.\n"
         "\n"
         "The manual page vord-install(1) tells the rest. Report bugs in the issue\n"
         "tracker of the vord project; the README's \"Reporting bugs\" says what helps.\n";
}

}  // namespace

int main(int argc, char** argv) {
  vord::Arguments args;
  for (int i = 1; i < argc; ++i) args.values.emplace_back(argv[i]);
  // With argc 0 there is no program name to read, so null goes in its place. An empty result means
  // the run goes on.
  if (std::optional<int> code =
          vord::AnswerInfoRequest(args, argc > 0 ? argv[0] : nullptr,
                                  {kName, HelpText, "the menu", "version 2.00"})) {
    return *code;
  }
  // The menu and the editor need the whole text screen. On a smaller
  // terminal the program ends before it changes the terminal or opens a file.
  // `install CURRENT NEW` writes plain lines only, on any terminal.
  const bool menu = vord::installer::UsesMenu(args);
  // An empty size does not stop the run: only a menu run whose size is known and too small is
  // refused.
  if (const std::optional<vord::TerminalSize> size = vord::StdoutTerminalSize();
      menu && size && !vord::HoldsTextScreen(*size)) {
    std::fprintf(stderr, "%s: needs a terminal of 80x25 or more; this one is %dx%d\n", kName,
                 size->columns, size->rows);
    return 1;
  }
  vord::ProcessConsole process_console(menu ? vord::ProcessConsole::Output::kAuto
                                             : vord::ProcessConsole::Output::kPlain);
  vord::PosixFileSystem files;
  // The arguments are moved away here, so whatever depends on them, such as the UsesMenu test, has
  // to be worked out earlier.
  vord::Platform platform{process_console.console(), files, std::move(args), kName};
  return vord::installer::InstallerMain(platform);
}
