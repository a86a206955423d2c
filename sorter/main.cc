// VORD-S: the sorter's program, over the process's console and files.

#include <string>
#include <utility>

#include "platform/posix/posix_file_system.h"
#include "platform/process_console.h"
#include "sorter/sorter.h"

namespace {

// Builds the help text around `name`, which stands in both usage lines. The adjacent literals join
// before any `+` is applied, so the exit codes from kExitCodesHelp land between the line for
// status 0 and the one on signals.
std::string HelpText(const std::string& name) {
  return "Usage: " + name + " INPUTFILE DEPTH [BUFFER]\n"
         "       " + name + " ?\n"
         "Sorts the words of INPUTFILE, a text in code page 437, into SORT.1 in the\n"
         "current folder, in ascending order of their first DEPTH letters; case and\n"
         "accents do not change the order.\n"
         "\n"
         "  DEPTH   the number of leading letters sorted on, 1 to 38; a DEPTH that\n"
         "          holds a '-' (-GO) splits the words by initial letter into\n"
         "          SORTA.1, SORTG.1 and SORTO.1 instead, and leaves SORT.1 empty\n"
         "  BUFFER  a drive (D:, the folder that VORD_DRIVE_D names) or a folder\n"
         "          (/dev/shm) for the spill files and the later passes' results\n"
         "  ?       the DOS help screen on splitting large files\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Without arguments it shows its usage screen.\n"
         "\n"
         "Exit status:\n"
         "  0    done, or the usage or help screen shown\n"
         + vord::kExitCodesHelp +
         "SIGTERM and SIGHUP end a run by that signal, once its work files are gone.\n"
         "\n"
         "The manual page VORD-S(1) tells the rest. Report bugs in the issue tracker\n"
         "of the vord project; the README's \"Reporting bugs\" says what helps.\n";
}

}  // namespace

int main(int argc, char** argv) {
  vord::Arguments args;
  // Starts at 1 to leave out the program's name; with no arguments the list stays empty.
  for (int i = 1; i < argc; ++i) args.values.emplace_back(argv[i]);
  // Asked before the console and the file system are set up, so a request answered here needs
  // neither. The test is whether a code came back, not its value: a code of 0 also ends the
  // program here.
  if (std::optional<int> code =
          vord::AnswerInfoRequest(args, argc > 0 ? argv[0] : nullptr,
                                  {"VORD-S", HelpText, "the usage screen", "VORD-S version 1.11"})) {
    return *code;
  }
  vord::ProcessConsole process_console;
  // Declared after the console, so destroyed before it: the interrupt check set below holds a
  // reference to the console.
  vord::PosixFileSystem files;
  // A signal that stops a wait for a slow input acts at once.
  files.SetInterruptCheck([&] { process_console.console().CheckBreak(); });
  // The arguments are moved out here; `args` must not be read after this line.
  vord::Platform platform{process_console.console(), files, std::move(args), "VORD-S"};
  return vord::SorterMain(platform);
}
