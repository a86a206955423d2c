#include <cstdio>
#include <optional>
#include <utility>

#include "installer/installer.h"
#include "platform/posix/posix_file_system.h"
#include "platform/process_console.h"

int main(int argc, char** argv) {
  vord::Arguments args;
  for (int i = 1; i < argc; ++i) args.values.emplace_back(argv[i]);
  // The menu and the editor need the whole text screen. On a smaller
  // terminal the program ends before it changes the terminal or opens a file.
  // `install CURRENT NEW` writes plain lines only, on any terminal.
  const bool menu = vord::installer::UsesMenu(args);
  if (const std::optional<vord::TerminalSize> size = vord::StdoutTerminalSize();
      menu && size && !vord::HoldsTextScreen(*size)) {
    std::fprintf(stderr, "install: needs a terminal of 80x25 or more; this one is %dx%d\n", size->columns,
                 size->rows);
    return 1;
  }
  vord::ProcessConsole process_console(menu ? vord::ProcessConsole::Output::kAuto
                                             : vord::ProcessConsole::Output::kPlain);
  vord::PosixFileSystem files;
  vord::Platform platform{process_console.console(), files, std::move(args), "install"};
  return vord::installer::InstallerMain(platform);
}
