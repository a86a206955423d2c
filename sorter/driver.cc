// The sort run: command line, screens, checks before the run, the passes and
// the files between them.

#include <cstring>

#include "platform/cp437.h"
#include "sorter/sorter.h"
#include "sorter/sorter_args.h"

namespace vord {
namespace {

// The usage screen, 24 rows; the last is written without a line end.
constexpr const char* kUsageRows[] = {
    "VORD-S version 1.11   Word list sorter for VORD.  Free to use and to copy.",
    "Sorts huge Extended-ASCII FILES of 1 Mbyte or more. Words will be sort in",
    "ascending order. Utility for building dictionaries. Released with KARVOLA.",
    "",
    "Usage :  VORD-S INPUTFILE DEPTH [Bufferdrive]",
    "",
    "Output:  SORT.1                   [] optional ",
    "",
    "Inputfile is text Extended-ASCII file. Maximum line length is 254 bytes.",
    "Depth defines the sorting depth. For example with a depth value of 3, the",
    "program will sort all words in ascending order based on the 3 first letters",
    "of each word. How higher the value depth how more time it will take. Numbers",
    "and other special characters (like %) are removed. (But not \x89, \x93...)",
    "",
    "To process the input file, the program needs \"2.5 times the filesize\" free disk",
    "space. It has only a limit buffer capacity of 26+1 times 255 bytes, therefore",
    "a ramdisk (made with DOS device VDISK.SYS) will speed up the program a lot.",
    "",
    "In case the ram disk is to small, use the bufferdrive option, to place only the",
    "buffers on ramdisk. For example enter from the hard disk c:   VORD-S FILE 30 D:",
    "In this case a free space of about 2.2 times for the C: and 1.15 times for the",
    "D: drive compared with the original file size is neccesary. Sorting everything",
    "on a ramdisk without a \"Bufferdrive\" is the fastest option.",
    "Enter: VORD-S ? for additional information.",
};

// The help screen, 23 rows, each ended by a line end.
constexpr const char* kHelpRows[] = {
    "In case the size of ram disk is limited, sorting is still possible by",
    "splitting the file in pieces. For example:",
    "",
    "   KARVOLA filename -GO                    (Sorting via disk D:)",
    "",
    "This will sort the file till level 1 and split it three pieces:",
    "",
    "   1)  SORTA.1   With all words starting with the letter A till G.",
    "   2)  SORTG.1   With all words starting with the letter G till O.",
    "   3)  SORTO.1   With all words starting with the letter O till Z.",
    "",
    "Sort these files seperatly and combine them later. This can be done by the",
    "the following batch file (C: is harddisk, D: is ram disk). Start from C:",
    "",
    "Example:        VORD-S FILENAME -N",
    "                D:",
    "                C:VORD-S C:SORTA.1 30",
    "                COPY SORT.1 C:ONE",
    "                DEL  SORT.1",
    "                C:VORD-S C:SORTN.1 30",
    "                COPY SORT.1 C:TWO",
    "                DEL  SORT.1",
    "                COPY C:ONE+C:TWO C:FINAL",
};

constexpr char kOutputName[] = "sort.1";
constexpr char kResultName[] = "SORT.1";

}  // namespace

Sorter::Sorter(Platform& p) : platform(p), console(p.console), files(p.files) {}

void Sorter::ShowUsage() {
  console.ClrScr();
  const size_t rows = std::size(kUsageRows);
  for (size_t i = 0; i < rows; ++i) {
    console.Write(kUsageRows[i]);
    if (i + 1 < rows) console.WriteLn();
  }
}

void Sorter::ShowHelp() {
  console.ClrScr();
  for (const char* row : kHelpRows) {
    console.Write(row);
    console.WriteLn();
  }
}

void Sorter::WarnFreeSpace(std::string_view drive) {
  console.Write("Warning free space on disk ");
  console.Write(drive);
  console.Write(" is less then ");
  console.WriteReal(SpaceFactor, 2, 2);
  console.Write(" times file size !!");
  console.WriteLn();
  console.Write("Continue [Y or N] ");
  unsigned char key = console.ReadKey();
  if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 'a' + 'A');
  if (key == 'Y') {
    console.Write("Y");
    console.WriteLn();
    return;
  }
  console.Write("N");
  console.WriteLn();
  throw ProgramExit{0};
}

CommandResult Sorter::RunCommand(const ShellCommand& command) {
  CommandResult result = command.verb == ShellCommand::kErase
                             ? files.EraseFiles(command.first)
                             : files.CopyFile(command.first, command.second);
  if (!result.message.empty()) {
    console.Write(Utf8ToCp437(result.message));
    console.WriteLn();
  }
  return result;
}

void Sorter::RefuseOwnFile(const std::string& input) {
  if (files.IsSameFile(kResultName, input) || files.IsSameFile(kTempName, input) ||
      files.IsSameFile(BufferDrive + kSpillPattern, input)) {
    console.Write(Utf8ToCp437(input));
    console.Write(" is one of the sorter's own files, rename it first !!");
    console.WriteLn();
    throw ProgramExit{0};
  }
}

void Sorter::Run() {
  const Arguments& args = platform.args;
  if (args.Str(1) == "?") {
    ShowHelp();
    return;
  }
  if (args.Count() < 2) {
    ShowUsage();
    return;
  }
  console.ClrScr();

  const std::string depth_arg = args.Str(2);
  if (depth_arg.find('-') != std::string::npos) {
    SplitMode = true;
    SplitLetters = SplitLettersFrom(depth_arg);
    Depth = 1;
  } else {
    SplitMode = false;
    std::optional<int> depth = ParseDepth(depth_arg);
    if (!depth) {
      console.Write("Error in depth");
      console.WriteLn();
      return;
    }
    Depth = *depth;
  }

  Spills.MarkAllUnclean();

  const std::string input = args.Str(1);
  DirEntry entry;
  if (!files.FindFirst(input, &entry)) {
    console.Write(Utf8ToCp437(input));
    console.Write(" not found !!");
    console.WriteLn();
    return;
  }
  const double size = static_cast<double>(entry.size);

  CurrentDrive = files.CurrentDirectory().substr(0, 2);
  BufferDrive = BufferDriveFrom(args.Str(3), CurrentDrive);

  RefuseOwnFile(input);

  if (BufferDrive.empty()) {
    SpaceFactor = 2.5;
    if (static_cast<double>(files.DiskFree(0)) < size * SpaceFactor) WarnFreeSpace(CurrentDrive);
  } else {
    SpaceFactor = 1.15;
    int drive = static_cast<unsigned char>(BufferDrive[0]) - 64;
    if (static_cast<double>(files.DiskFree(drive)) < size * SpaceFactor) WarnFreeSpace(BufferDrive);
    SpaceFactor = 2.2;
    if (static_cast<double>(files.DiskFree(0)) < size * SpaceFactor) WarnFreeSpace(CurrentDrive);
  }

  console.ClrScr();
  const std::string spill_pattern = BufferDrive + kSpillPattern;
  DirEntry leftover;
  if (files.FindFirst(spill_pattern, &leftover)) {
    RunCommand({ShellCommand::kErase, spill_pattern, ""});
  }
  console.WriteLn();
  console.Write("Copying/sorting ");
  console.Write(Utf8ToCp437(input));
  console.Write(" to SORT.1");
  console.WriteLn();

  ResetBuckets();
  Position = 1;
  RunPass(input, kOutputName);

  const std::string buffer_result = BufferDrive + kResultName;
  for (Position = 2; Position <= Depth; ++Position) {
    if (BufferDrive.empty() || Position == 2) {
      files.Rename(kResultName, kTempName);
    } else {
      RunCommand({ShellCommand::kCopy, buffer_result, kTempName});
      console.GotoXY(21, 6);
      console.ClrEol();
    }
    // Once the groups that still change fit in memory, this pass finishes
    // the run.
    Finishing = CanFinish();
    RunPass(kTempName, BufferDrive + kOutputName);
    if (Finishing) break;
  }

  Spills.CloseFiles();
  RunCommand({ShellCommand::kErase, spill_pattern, ""});
  if (!BufferDrive.empty() && Depth >= 2) {
    // The result must reach the current directory: a failed copy ends the
    // run as a failed file operation, its message left on the screen, and
    // the result stays on the buffer drive.
    CommandResult copied = RunCommand({ShellCommand::kCopy, buffer_result, kResultName});
    if (copied.code != 0) throw RunError{copied.code, FileOp::kCopy, kResultName, copied.message};
    console.GotoXY(21, 6);
    console.ClrEol();
  }

  console.WriteLn();
  console.WriteLn();
  console.WriteLn();
  console.Write("Ready, result written to SORT.1.");
  console.WriteLn();
}

int SorterMain(Platform& platform, const SorterSettings& settings) {
  auto sorter = std::make_unique<Sorter>(platform);
  sorter->Settings = settings;
  return RunProgram(platform, [&] { sorter->Run(); });
}

}  // namespace vord
