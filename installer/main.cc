#include <utility>

#include "installer/installer.h"
#include "platform/posix_file_system.h"
#include "platform/process_console.h"

int main(int argc, char** argv) {
  vord::ProcessConsole process_console;
  vord::PosixFileSystem files;
  vord::Arguments args;
  for (int i = 1; i < argc; ++i) args.values.emplace_back(argv[i]);
  vord::Platform platform{process_console.console(), files, std::move(args), "install"};
  return vord::installer::InstallerMain(platform);
}
