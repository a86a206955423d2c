#include "platform/posix/posix_file_system.h"
#include "platform/process_console.h"
#include "sorter/sorter.h"

int main(int argc, char** argv) {
  vord::ProcessConsole process_console;
  vord::PosixFileSystem files;
  vord::Platform platform{process_console.console(), files, {}, "VORD-S"};
  for (int i = 1; i < argc; ++i) platform.args.values.emplace_back(argv[i]);
  return vord::SorterMain(platform);
}
