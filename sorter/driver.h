// The sort run from the command line to the final report (SortDriver).

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "sorter/run_files.h"
#include "sorter/run_settings.h"
#include "sorter/sorter.h"
#include "sorter/sorter_args.h"

namespace vord {

// A command for RunCommand: the two shell commands the sorter uses.
struct ShellCommand {
  enum Verb { kErase, kCopy } verb;
  std::string first;   // erase: the pattern; copy: the source
  std::string second;  // copy: the target
  // copy: the file on disk that the source must be (FileSystem::CopyFile)
  std::optional<FileId> source_id = {};
};

// The sort run from the command line to the final report, in its steps:
// the arguments, the checks before anything is written, the passes, and
// bringing the result back. It fixes the run's settings, then makes the
// Sorter and runs the passes on it.
class SortDriver {
 public:
  // `platform` holds the file services of the run (RunFiles `run_files`);
  // `settings` are passed on to the Sorter.
  SortDriver(Platform& platform, RunFiles& run_files, const SorterSettings& settings);

  // Runs the program for its arguments; ends by returning or by ProgramExit
  // or RunError. On every way out the work files the run made are gone.
  void Run();
  // Lines for stderr that the run has gathered, each without the program's
  // name; they belong after the final screen, before the line of a failure
  // (RunProgram's notes).
  const std::vector<std::string>& notes() const { return notes_; }

  void ShowUsage();
  void ShowHelp();
  // Asks about the room on `drive` (as the screen names it), whose folder
  // `folder` names as FileSystem::FolderFree takes it. Returns when the user
  // answers Y; any other key ends the program (exit 1).
  void WarnFreeSpace(std::string_view drive, std::string_view folder);
  // Carries out an erase or copy command. A failure shows the shell's
  // message on the console; the caller decides whether the run goes on.
  CommandResult RunCommand(const ShellCommand& command);

 private:
  // Shows the message of a command's result on the console; returns it.
  CommandResult Shown(CommandResult result);
  // Reads Depth or the split letters from the arguments. False when the run
  // is over already: the help or the usage screen has been shown.
  bool ReadArguments();
  // Finds and opens the input, settles the buffer drive and tests the drives
  // for room. Ends the program before any file is created or erased when the
  // run cannot go on.
  void CheckBeforeRun();
  // Tests the drives for the room the run asks for, `size` being the
  // input's; asks whether to go on where they have less (WarnFreeSpace).
  void TestFreeSpace(double size);
  // Ends the program (exit 1) with a message when the input is one of the
  // files the run creates, renames or erases.
  void RefuseOwnFile();
  // Ends the program (exit 1) with a message when the way to the buffer
  // folder passes through a link that another user may point anywhere
  // (FileSystem::UntrustedLink).
  void RefuseUntrustedLink();
  // Holds the buffer folder, when there is one, for the rest of the run
  // (FileSystem::HoldFolder): every later name on the buffer drive is taken
  // in the folder the checks saw. Ends the program (exit 1) with a message
  // when that folder is not the one its path leads to any more.
  void HoldBufferFolder();
  // Locks the current folder and the buffer folder for the rest of the run.
  // Ends the program (exit 1) with a message, touching nothing, when another
  // run holds one of them.
  void LockFolders();
  // Erases the work files that an earlier run of the same user left: the
  // spill files on the spill drive and TEMP.$(( here. The folder locks keep
  // every live run of that user out of these folders, and the erase keeps
  // the files of other users.
  void EraseLeftovers();
  // Erases what an earlier run left, then runs pass 1 to Depth.
  void RunPasses();
  // Erases the spill files, brings the result back from the buffer drive and
  // reports.
  void BringResultBack();
  // Ends the run as a failed file operation, with the copy's own code and
  // reason, when a copy failed (its message is on the screen); `name` is the
  // file stderr names when the failure names none.
  void EndIfFailed(const CommandResult& copied, std::string_view name);
  // Notes about the input that pass 1 found.
  void NoteInputFacts();
  // The note on an input that does not look like text (TextWatch).
  void NoteNoText();
  // The note on a text whose code looks like another than code page 437 and
  // UTF-8 (TextWatch).
  void NoteOtherCode();
  // The note on a Ctrl-Z that ended the input before its physical end.
  void NoteCtrlZ();
  // A file or folder as stderr names it (FileSystem::SystemPath); the name
  // itself when its drive does not exist.
  std::string SystemName(std::string_view name);
  // Makes a failure on one of the run's work files say so on stderr, and
  // name their folder.
  void DescribeWorkFileFailure(RunError& error);

  Platform& platform_;
  Console& console_;
  RunFiles& files_;
  const SorterSettings settings_;
  // Fixed by ReadArguments and CheckBeforeRun, before the Sorter is made.
  RunSettings run_;
  // The free space the check asks for, in times the input's size.
  double SpaceFactor = 0;
  std::string input_;  // the first argument, as typed
  int64_t input_size_ = 0;  // as the check before the run found it
  // Made once the settings are fixed.
  std::unique_ptr<Sorter> s_;
  // What the last pass did.
  PassResult last_pass_;
  std::vector<std::string> notes_;
};

}  // namespace vord
