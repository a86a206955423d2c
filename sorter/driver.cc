// The sort run: command line, checks before the run, the passes and the
// files between them, and the result brought back.

#include "sorter/driver.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "sorter/sorter_args.h"

namespace vord {
namespace {

constexpr char kOutputName[] = "sort.1";
constexpr char kResultName[] = "SORT.1";
constexpr char kFirstSplitName[] = "sortA.1";

// The row on which a pass shows its word count, and the column after the
// count from which the report of a copy command is cleared off that row.
constexpr int kProgressRow = 6;
constexpr int kCopyReportColumn = 21;

std::string FactorText(double factor) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", factor);
  return text;
}

// Defined at the end of the file.
std::string NotFoundComplaint(FileSystem& files, const std::string& input);
void NoteSplitFiles(FileSystem& files, const std::string& depth_arg, const std::string& letters,
                    std::vector<std::string>& notes);

}  // namespace

SortDriver::SortDriver(Platform& platform, RunFiles& run_files, const SorterSettings& settings)
    : platform_(platform), console_(platform.console), files_(run_files), settings_(settings) {}

std::string SortDriver::SystemName(std::string_view name) {
  std::string path = files_.SystemPath(name);
  return path.empty() ? std::string(name) : path;
}

void SortDriver::WarnFreeSpace(std::string_view drive, std::string_view folder) {
  console_.Write("Warning free space on disk ");
  console_.Write(drive);
  console_.Write(" is less then ");
  console_.WriteReal(SpaceFactor, 2, 2);
  console_.Write(" times file size !!");
  console_.WriteLn();
  console_.Write("Continue [Y or N] ");
  const std::string path = files_.SystemPath(folder);
  const std::string where = path.empty() ? "drive " + std::string(drive) : path;
  unsigned char key;
  try {
    key = console_.ReadKey();
  } catch (ProgramExit& exit) {
    // The end of the input (a script) or the break key: the question stays
    // unanswered, which stderr says, as it does a drive that does not exist.
    if (exit.complaint.empty()) {
      exit.complaint = where + (path.empty() ? " does not exist" : std::string()) +
                       ": no answer to the free-space question";
    }
    throw;
  }
  if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 'a' + 'A');
  if (key == 'Y') {
    console_.Write("Y");
    console_.WriteLn();
    return;
  }
  console_.Write("N");
  console_.WriteLn();
  FailWith(SystemName(input_) + ": less free space on " + where + " than " +
           FactorText(SpaceFactor) + " times its size");
}

CommandResult SortDriver::RunCommand(const ShellCommand& command) {
  return Shown(command.verb == ShellCommand::kErase
                   ? files_.EraseFiles(command.first)
                   : files_.CopyFile(command.first, command.second, command.source_id));
}

CommandResult SortDriver::Shown(CommandResult result) {
  if (!result.message.empty()) {
    console_.Write(Utf8ToCp437(result.message));
    console_.WriteLn();
  }
  return result;
}

void SortDriver::Run() {
  if (!ReadArguments()) return;
  try {
    CheckBeforeRun();
    RunPasses();
    BringResultBack();
  } catch (RunError& error) {
    // A failure, a break, a refusal: the result stays as far as it was
    // written, the files only this run used go.
    files_.RemoveWorkFiles();
    DescribeWorkFileFailure(error);
    throw;
  } catch (...) {
    files_.RemoveWorkFiles();
    throw;
  }
  files_.RemoveWorkFiles();  // those that an erase command left
  if (run_.SplitMode) NoteSplitFiles(files_, platform_.args.Str(2), run_.SplitLetters, notes_);
}

bool SortDriver::ReadArguments() {
  const Arguments& args = platform_.args;
  if (args.Str(1) == "?") {
    ShowHelp();
    return false;
  }
  if (args.Count() < 2) {
    ShowUsage();
    return false;
  }
  console_.ClrScr();

  const std::string depth_arg = args.Str(2);
  if (depth_arg.find('-') != std::string::npos) {
    run_.SplitMode = true;
    run_.SplitLetters = SplitLettersFrom(depth_arg);
    run_.Depth = 1;
  } else {
    run_.SplitMode = false;
    std::optional<int> depth = ParseDepth(depth_arg);
    if (!depth) {
      console_.Write("Error in depth");
      console_.WriteLn();
      FailWith(depth_arg + ": error in depth");
    }
    run_.Depth = *depth;
  }
  input_ = args.Str(1);
  return true;
}

void SortDriver::CheckBeforeRun() {
  DirEntry entry;
  if (!files_.FindFirst(input_, &entry)) {
    console_.Write(Utf8ToCp437(input_));
    console_.Write(" not found !!");
    console_.WriteLn();
    FailWith(NotFoundComplaint(files_, input_));
  }
  const double size = static_cast<double>(entry.size);
  input_size_ = entry.size;

  run_.CurrentDrive = files_.CurrentDirectory().substr(0, 2);
  run_.BufferDrive = BufferChoiceFrom(platform_.args.Str(3), run_.CurrentDrive);
  if (run_.BufferDrive.kind == BufferChoice::kRefused) {
    console_.Write(Utf8ToCp437(run_.BufferDrive.label));
    console_.Write(" is no drive and no folder !!");
    console_.WriteLn();
    FailWith(run_.BufferDrive.label + ": not a drive or a folder");
  }
  const BufferChoice& buffer = run_.BufferDrive;
  if (buffer.kind == BufferChoice::kFolder && files_.FolderFree(buffer.prefix) < 0) {
    console_.Write("Buffer folder ");
    console_.Write(Utf8ToCp437(buffer.label));
    console_.Write(" not found !!");
    console_.WriteLn();
    FailWith(SystemName(buffer.prefix) + ": buffer folder not found");
  }
  if (run_.BufferHasOwnFolder()) RefuseUntrustedLink();
  // A buffer folder that is this folder is no buffer drive, as "C:" is none.
  if (run_.BufferHasOwnFolder() && files_.IsCurrentFolder(run_.BufferDrive.prefix)) {
    run_.BufferDrive = BufferChoice();
  }
  HoldBufferFolder();
  // What the run writes on the buffer drive, and its files between passes,
  // are its user's alone; SORT.1 here is as any file the user makes.
  if (run_.HasBufferDrive()) files_.KeepPrivate(run_.OnBufferDrive("*"));
  files_.KeepPrivate(kTempName);

  RefuseOwnFile();
  // The settings are fixed: the run is made.
  s_ = std::make_unique<Sorter>(platform_, run_, settings_);
  // Opened before any file is created or erased: an input that cannot be
  // read ends the run with everything left as it was.
  s_->OpenInput(input_);
  LockFolders();
  TestFreeSpace(size);
}

void SortDriver::TestFreeSpace(double size) {
  if (!run_.HasBufferDrive()) {
    SpaceFactor = 2.5;
    if (static_cast<double>(files_.DiskFree(0)) < size * SpaceFactor) {
      WarnFreeSpace(run_.CurrentDrive, "");
    }
    return;
  }
  const BufferChoice& buffer = run_.BufferDrive;
  SpaceFactor = 1.15;
  const bool own_folder = run_.BufferHasOwnFolder();
  const int64_t buffer_free = own_folder ? files_.FolderFree(buffer.prefix)
                                         : files_.DiskFree(static_cast<unsigned char>(buffer.prefix[0]) - 64);
  if (static_cast<double>(buffer_free) < size * SpaceFactor) {
    WarnFreeSpace(buffer.label, own_folder ? buffer.prefix : buffer.prefix.substr(0, 1) + ":");
  }
  SpaceFactor = 2.2;
  if (static_cast<double>(files_.DiskFree(0)) < size * SpaceFactor) {
    WarnFreeSpace(run_.CurrentDrive, "");
  }
}

void SortDriver::LockFolders() {
  auto lock = [&](const std::string& prefix, const std::string& folder) {
    if (files_.LockFolder(prefix)) return;
    console_.Write(Utf8ToCp437(folder));
    console_.Write(" is in use by another run of VORD-S !!");
    console_.WriteLn();
    const std::string holder = files_.FolderLockHolder(prefix);
    FailWith(SystemName(prefix) + ": in use by " +
             (holder.empty() ? std::string("another run of the sorter") : holder));
  };
  lock("", files_.CurrentDirectory());
  // A drive that does not exist has nothing to lock; the run ends when the
  // first spill file cannot be created there.
  if (run_.BufferHasOwnFolder() && files_.FolderFree(run_.BufferDrive.prefix) >= 0) {
    lock(run_.BufferDrive.prefix, run_.BufferDrive.label);
  }
}

void SortDriver::HoldBufferFolder() {
  // A drive whose folder does not exist has nothing to hold; the run ends
  // when the first spill file cannot be created there.
  if (!run_.BufferHasOwnFolder() || files_.FolderFree(run_.BufferDrive.prefix) < 0) return;
  if (files_.HoldFolder(run_.BufferDrive.prefix)) return;
  RefuseUntrustedLink();
  console_.Write("Buffer folder ");
  console_.Write(Utf8ToCp437(run_.BufferDrive.label));
  console_.Write(" changed while it was checked !!");
  console_.WriteLn();
  FailWith(files_.SystemPath(run_.BufferDrive.prefix) +
           ": buffer folder refused: another folder took its place while it was checked");
}

void SortDriver::RefuseUntrustedLink() {
  const std::string link = files_.UntrustedLink(run_.BufferDrive.prefix);
  if (link.empty()) return;
  console_.Write("Buffer folder ");
  console_.Write(Utf8ToCp437(run_.BufferDrive.label));
  console_.Write(" is reached through a link of another user !!");
  console_.WriteLn();
  FailWith(files_.SystemPath(run_.BufferDrive.prefix) + ": buffer folder refused: " + link +
           " is a symbolic link of another user in a sticky folder that every user may write"
           " (the kernel's rule for protected symlinks)");
}

void SortDriver::RefuseOwnFile() {
  std::vector<std::string> own = {kResultName, kTempName};
  for (char letter = '@'; letter <= 'Z'; ++letter) {
    own.push_back(run_.OnBufferDrive(std::string(1, letter) + ".$(("));
  }
  if (run_.HasBufferDrive()) own.push_back(run_.OnBufferDrive(kResultName));
  if (run_.SplitMode) {
    own.push_back(kFirstSplitName);
    for (char letter : run_.SplitLetters) {
      if (letter >= 'B' && letter <= 'Z' + 1) own.push_back(std::string("sort") + letter + ".1");
    }
  }
  for (const std::string& name : own) {
    if (EqualsIgnoreCase(name, input_) || files_.IsSameFile(name, input_)) {
      console_.Write(Utf8ToCp437(input_));
      console_.Write(" is one of the sorter's own files, rename it first !!");
      console_.WriteLn();
      FailWith(SystemName(input_) + ": one of the sorter's own files");
    }
  }
}

void SortDriver::DescribeWorkFileFailure(RunError& error) {
  // TEMP.$(( lies here; the spill files, and any other work file "*.$((", on
  // the spill drive. A failure without a name is the spill store's own.
  std::string folder;
  if (EqualsIgnoreCase(error.name, kTempName)) {
    folder = SystemName("");
  } else if (WildcardMatch(run_.OnBufferDrive(kSpillPattern), error.name) ||
             (error.name.empty() && error.op == FileOp::kRead)) {
    folder = files_.SystemPath(run_.BufferDrive.prefix);
  } else {
    return;
  }
  const char* verb = "use";
  switch (error.op) {
    case FileOp::kOpenRead:
    case FileOp::kAppend:
    case FileOp::kOpenReadWrite:
      verb = "open";
      break;
    case FileOp::kCreate:
      verb = "create";
      break;
    case FileOp::kRead:
      verb = "read";
      break;
    case FileOp::kWrite:
      verb = "write";
      break;
    case FileOp::kClose:
      verb = "close";
      break;
    case FileOp::kRename:
      verb = "rename";
      break;
    case FileOp::kDelete:
      verb = "delete";
      break;
    case FileOp::kFindFirst:
      verb = "search for";
      break;
    case FileOp::kCopy:
      verb = "copy";
      break;
  }
  error.detail = std::string("cannot ") + verb + " work files" +
                 (folder.empty() ? std::string() : " in " + folder) + ": " +
                 error.detail;
  error.name.clear();
  error.path.clear();
}

void SortDriver::EraseLeftovers() {
  // Only the names of the run's own work files: a NOTES.$(( of the user's
  // stays. The erase itself keeps every file of another user.
  for (const DirEntry& leftover : files_.FindAll(run_.OnBufferDrive("?.$(("))) {
    if (IsSpillName(leftover.name)) {
      RunCommand({ShellCommand::kErase, run_.OnBufferDrive(leftover.name), ""});
    }
  }
  // With a buffer drive it would make the rename before pass 2 fail.
  DirEntry temp;
  if (files_.FindFirst(kTempName, &temp)) RunCommand({ShellCommand::kErase, kTempName, ""});
}

void SortDriver::RunPasses() {
  console_.ClrScr();
  EraseLeftovers();
  console_.WriteLn();
  console_.Write("Copying/sorting ");
  console_.Write(Utf8ToCp437(input_));
  console_.Write(" to SORT.1");
  console_.WriteLn();

  s_->ResetBuckets();
  // A pass 1 that finishes the run writes where the last pass writes.
  const bool finishing = s_->FinishesRun();
  try {
    last_pass_ = s_->RunPass(1, input_, finishing ? run_.OnBufferDrive(kOutputName) : kOutputName);
  } catch (...) {
    // The input was read to its end, and closed, before the pass failed
    // finishing its buckets: its notes belong to the run all the same.
    if (!s_->Input().IsOpen()) NoteInputFacts();
    throw;
  }
  NoteInputFacts();

  const std::string buffer_result = run_.OnBufferDrive(kResultName);
  for (int position = 2; position <= run_.Depth && last_pass_.FurtherPassNeeded; ++position) {
    // The input of this pass is the result of the one before: here, or, once
    // a pass has written it there, on the buffer drive.
    if (!run_.HasBufferDrive() || (position == 2 && !finishing)) {
      files_.Rename(kResultName, kTempName);
    } else {
      // From the file the pass before wrote, whatever its folder holds now.
      // A failed copy ends the run with its own reason, its message left
      // whole on the screen, and that file as it was.
      EndIfFailed(RunCommand({ShellCommand::kCopy, buffer_result, kTempName, last_pass_.Output}),
                  buffer_result);
      console_.GotoXY(kCopyReportColumn, kProgressRow);
      console_.ClrEol();
    }
    last_pass_ = s_->RunPass(position, kTempName, run_.OnBufferDrive(kOutputName));
  }
}

void SortDriver::EndIfFailed(const CommandResult& copied, std::string_view name) {
  if (copied.code == 0) return;
  throw RunError{copied.code, FileOp::kCopy, std::string(name),
                 copied.detail.empty() ? copied.message : copied.detail, copied.path};
}

void SortDriver::NoteInputFacts() {
  if (s_->Input().Watched().LooksLikeNoText()) {
    NoteNoText();
  } else if (s_->Input().LooksLikeUtf8()) {
    notes_.push_back(SystemName(input_) +
                     ": looks like UTF-8, not code page 437;"
                     " convert it with iconv -f UTF-8 -t CP437//TRANSLIT");
  } else {
    NoteOtherCode();
  }
  NoteCtrlZ();
  if (int64_t cut = s_->Input().CutLines(); cut > 0) {
    notes_.push_back(SystemName(input_) + ": " + std::to_string(cut) +
                     (cut == 1 ? " line longer than 255 characters was cut;"
                               : " lines longer than 255 characters were cut;") +
                     " fold -s -w 250 breaks them at blanks");
  }
  static_assert(kMaxWord == 38, "the note names the longest word");
  if (const int64_t cut = s_->CutWords(); cut > 0) {
    notes_.push_back(SystemName(input_) + ": " + std::to_string(cut) +
                     (cut == 1 ? " word longer than 38 characters was cut to its first 38"
                               : " words longer than 38 characters were cut to their first 38"));
  }
}

void SortDriver::NoteNoText() {
  const TextWatch& text = s_->Input().Watched();
  notes_.push_back(SystemName(input_) + ": does not look like text: " +
                   std::to_string(text.ControlBytes()) + " of its first " +
                   std::to_string(text.LookedAtForControls()) +
                   " bytes are NUL bytes or control codes");
}

void SortDriver::NoteOtherCode() {
  const TextWatch& text = s_->Input().Watched();
  const std::string name = SystemName(input_);
  if (text.LooksLikeUtf8WithInvalidBytes()) {
    notes_.push_back(name +
                     ": looks like UTF-8 with some bytes that are not, not code page 437;"
                     " convert it with iconv -c -f UTF-8 -t CP437//TRANSLIT, which drops those bytes");
  } else if (text.LooksLikeLatin1() && text.HasWindows1252Bytes()) {
    notes_.push_back(name +
                     ": looks like Windows-1252 (Latin-1 with curly quotes and dashes), not code page"
                     " 437; convert it with iconv -f WINDOWS-1252 -t CP437//TRANSLIT");
  } else if (text.LooksLikeLatin1()) {
    notes_.push_back(name +
                     ": looks like Latin-1 (ISO-8859-1), not code page 437;"
                     " convert it with iconv -f LATIN1 -t CP437//TRANSLIT");
  }
}

void SortDriver::NoteCtrlZ() {
  const TextReader& input = s_->Input();
  const int64_t at = input.CtrlZOffset();
  if (at < 0) return;
  // A Ctrl-Z as the last byte is how DOS ended its text files.
  std::string rest;
  if (input_size_ > at + 1) {
    const int64_t after = input_size_ - at - 1;
    rest = after == 1 ? std::string("the byte after it was")
                      : "the " + std::to_string(after) + " bytes after it were";
  } else if (input.ReadAfterCtrlZ() > 0) {
    rest = "the rest of the input was";
  } else {
    return;
  }
  const std::string where = at == 0   ? std::string("at its start")
                            : at == 1 ? std::string("after its first byte")
                                      : "after its first " + std::to_string(at) + " bytes";
  notes_.push_back(SystemName(input_) + ": the text ends at a Ctrl-Z (byte 0x1A) " + where +
                   ", as on DOS; " + rest + " not read (tr -d '\\032' removes such bytes)");
}

void SortDriver::BringResultBack() {
  s_->CloseSpillFiles();
  // The spill files this run made, and no other file that bears such a name.
  Shown(files_.EraseMade(run_.OnBufferDrive(kSpillPattern)));
  if (run_.HasBufferDrive() && run_.Depth >= 2) {
    // The result must reach the current directory: a failed copy ends the
    // run as a failed file operation, its message left on the screen, and
    // the result stays on the buffer drive. It is copied from the file the
    // last pass wrote: anything put in its place is access denied.
    const std::string buffer_result = run_.OnBufferDrive(kResultName);
    EndIfFailed(
        RunCommand({ShellCommand::kCopy, buffer_result, kResultName, last_pass_.Output}),
        kResultName);
    console_.GotoXY(kCopyReportColumn, kProgressRow);
    console_.ClrEol();
  }

  console_.WriteLn();
  console_.WriteLn();
  console_.WriteLn();
  console_.Write("Ready, result written to SORT.1.");
  console_.WriteLn();
}

int SorterMain(Platform& platform, const SorterSettings& settings) {
  RunFiles run_files(platform.files);
  Platform run{platform.console, run_files, platform.args, platform.program_name};
  SortDriver driver(run, run_files, settings);
  return RunProgram(platform, [&] { driver.Run(); }, driver.notes());
}

namespace {

// The stderr line for an input that FindFirst does not find: an empty name,
// a folder, or a name that nothing answers to.
std::string NotFoundComplaint(FileSystem& files, const std::string& input) {
  if (input.empty()) return "empty file name";
  std::string path = files.SystemPath(input);
  if (path.empty()) path = input;
  const bool ends_in_separator = input.back() == '/' || input.back() == '\\';
  if (files.FolderFree(ends_in_separator ? input : input + "/") >= 0) return path + ": is a folder";
  return path + ": not found";
}

// Adds the notes of a split run that has ended well: the files that hold its
// words, SORT.1 left empty, and, when the split letters name no letter from
// B to Z (a depth written with a '-', such as -1), that all words went to
// SORTA.1.
void NoteSplitFiles(FileSystem& files, const std::string& depth_arg, const std::string& letters,
                    std::vector<std::string>& notes) {
  // The files in the order the split pass makes them: SORTA.1, then one for
  // each letter B to Z, and '[' after Z, that the split letters hold.
  std::vector<std::string> written = {"SORTA.1"};
  for (char letter = 'B'; letter <= 'Z' + 1; ++letter) {
    if (letters.find(letter) != std::string::npos) written.push_back(std::string("SORT") + letter + ".1");
  }
  auto path = [&](const std::string& name) {
    const std::string system = files.SystemPath(name);
    return system.empty() ? name : system;
  };
  if (written.size() == 1) {
    notes.push_back(depth_arg + ": no letter B to Z to split at, so every word is in SORTA.1"
                                " (a depth is a number, without '-')");
  }
  std::string list;
  for (size_t i = 0; i < written.size(); ++i) {
    if (i > 0) list += i + 1 == written.size() ? " and " : ", ";
    list += path(written[i]);
  }
  notes.push_back("split at " + depth_arg + ": the words are in " + list + "; " + path(kResultName) +
                  " is left empty");
}

}  // namespace

}  // namespace vord
