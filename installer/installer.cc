#include "installer/installer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/language_patch.h"
#include "installer/selection_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/file_system.h"

namespace vord::installer {

namespace {

constexpr char kUsage[] = "Usage: INSTALL CURRENTLANGUAGE NEWLANGUAGE";

void ShowMenu(Console& console) {
  console.ClrScr();
  const char* const lines[] = {
      "Language install program for VORD.EXE, version 2.00.",
      "",
      "This program changes the default language.",
      "",
      kUsage,
      "",
      "",
      "",
      "    Menu :  1  Install default language.",
      "            2  Install additional characters.",
      "            0  Quit.",
      "",
  };
  for (const char* line : lines) {
    console.Write(line);
    console.WriteLn();
  }
  console.Write("Selection ? ");
}

// Writes `prompt` and reads lines until one is not empty.
std::string AskLanguage(Console& console, const char* prompt, bool empty_line_first) {
  for (;;) {
    if (empty_line_first) console.WriteLn();
    console.Write(prompt);
    std::string answer = console.ReadLine();
    if (!answer.empty()) return answer;
  }
}

void AskLanguages(InstallerState& state, Console& console) {
  const std::string current =
      AskLanguage(console, "Enter current default language (NL, UK, D ....): ", true);
  const std::string replacement = AskLanguage(console, "New default language: ", false);
  state.CurrentLanguage = MakeLanguageRecord(current);
  state.NewLanguage = MakeLanguageRecord(replacement);
}

// The records named by the two arguments of `install CURRENT NEW`, built as
// from typed answers. Any other command line ends the program with exit code
// 1 and the usage line for stderr.
void TakeLanguageArguments(InstallerState& state, const Arguments& args) {
  if (args.Count() != 2 || args.Str(1).empty() || args.Str(2).empty()) FailWith(kUsage);
  // The arguments come as UTF-8; the records hold code page 437, as typed
  // answers do.
  state.CurrentLanguage = MakeLanguageRecord(Utf8ToCp437(args.Str(1)));
  state.NewLanguage = MakeLanguageRecord(Utf8ToCp437(args.Str(2)));
}

char* Bytes(std::array<uint8_t, kImageCapacity>& image) {
  return reinterpret_cast<char*>(image.data());
}

// One past the last of the first `length` positions at which the two images
// differ; 0 when they agree there.
size_t DifferenceEnd(const std::array<uint8_t, kImageCapacity>& a,
                     const std::array<uint8_t, kImageCapacity>& b, size_t length) {
  while (length > 0 && a[length - 1] == b[length - 1]) --length;
  return length;
}

// Where the loaded bytes of VORD.EXE are kept when they cannot be put back:
// the first of kSavedName, kSavedName.1, ... kSavedName.99 that is free.
constexpr char kSavedName[] = "VORD.EXE.ORIG";
constexpr int kSavedNames = 100;

// Saves the loaded bytes in a new file under the first free name for them;
// an earlier backup is never replaced. Returns the end of the stderr line:
// where they are, or that they could not be saved.
std::string SaveOriginal(FileSystem& files, InstallerState& state) {
  for (int n = 0; n < kSavedNames; ++n) {
    const std::string name = n == 0 ? kSavedName : kSavedName + ("." + std::to_string(n));
    std::unique_ptr<OutputStream> out;
    try {
      out = files.CreateNew(name);
      if (out == nullptr) continue;
      out->Write(Bytes(state.OriginalImage), state.ImageLength);
      out->Close();
    } catch (const RunError& error) {
      // A part of the bytes would pass for a backup: the file goes again.
      if (out != nullptr) {
        try {
          files.Delete(name);
        } catch (const RunError&) {
        }
      }
      return "; they could not be saved in " + files.SystemPath(name) + " either: " +
             error.detail;
    }
    return std::string("; its original first ") + std::to_string(state.ImageLength) +
           " bytes are saved in " + files.SystemPath(name);
  }
  return std::string("; they could not be saved either: every name from ") + kSavedName +
         " to " + kSavedName + "." + std::to_string(kSavedNames - 1) + " is taken";
}

// After a failed write-back, makes VORD.EXE hold the bytes it was loaded with
// again, writing back only as far as the failed write changed it, and closes
// it. Returns what the file holds then, as the end of the stderr line; when
// the bytes cannot be put back, they are saved beside it (SaveOriginal).
std::string RestoreOriginal(FileSystem& files, ByteFile& target, InstallerState& state) {
  // Without a look at the file, every byte up to the last one that the patch
  // changed may have been written.
  size_t changed = DifferenceEnd(state.OriginalImage, state.TargetImage, state.ImageLength);
  try {
    // The patched image is not needed any more: it takes what the file holds.
    const size_t read = target.ReadStart(Bytes(state.TargetImage), state.ImageLength);
    if (read == state.ImageLength) {
      changed = DifferenceEnd(state.OriginalImage, state.TargetImage, read);
    }
  } catch (const RunError&) {
    // Unreadable now: the patch's whole reach is written back.
  }
  if (changed > 0) {
    try {
      target.WriteStart(Bytes(state.OriginalImage), changed);
    } catch (const RunError&) {
      return "VORD.EXE is partly patched: its original bytes could not be written back" +
             SaveOriginal(files, state);
    }
  }
  try {
    target.Close();
  } catch (const RunError&) {
    if (changed > 0) return "the original bytes were written back but are not confirmed on disk";
  }
  return "VORD.EXE is as it was";
}

// Writes the patched image over the start of VORD.EXE and closes it. When the
// write fails, the file is given back its loaded bytes; the failure's stderr
// line then says what the file holds. When only the closing sync or close
// fails, the line says that the file was written but is not confirmed on
// disk. Either failure keeps its run-time error code.
void WriteBack(FileSystem& files, ByteFile& target, InstallerState& state) {
  try {
    target.WriteStart(Bytes(state.TargetImage), state.ImageLength);
  } catch (RunError& error) {
    error.detail += "; " + RestoreOriginal(files, target, state);
    throw;
  }
  try {
    target.Close();
  } catch (RunError& error) {
    error.detail += "; VORD.EXE was written but is not confirmed on disk";
    throw;
  }
}

// Ends the program when more than one file in the folder answers to the name
// VORD.EXE, as on a disk that tells case apart (VORD.EXE and vord.exe): which
// of them is meant cannot be known, so neither is touched.
void RefuseNamesakes(FileSystem& files, Console& console) {
  const std::vector<DirEntry> found = files.FindAll(kTargetName);
  if (found.size() < 2) return;
  std::string names;
  std::string paths;  // as the system names the files
  for (size_t i = 0; i < found.size(); ++i) {
    const char* separator = i + 1 == found.size() ? " and " : ", ";
    if (i > 0) {
      names += separator;
      paths += separator;
    }
    names += found[i].name;
    paths += files.SystemPath(found[i].name);
  }
  console.Write("Error !!! " + Utf8ToCp437(names) + " differ only in case");
  console.WriteLn();
  FailWith(paths + " differ only in case; nothing was changed");
}

}  // namespace

bool UsesMenu(const Arguments& args) { return args.Count() < 2; }

void RunInstaller(Platform& platform, InstallerState& state) {
  Console& console = platform.console;

  if (!UsesMenu(platform.args)) {
    TakeLanguageArguments(state, platform.args);
  } else {
    ShowMenu(console);
    state.MenuChoice = console.ReadKey();
    console.WriteChar(state.MenuChoice);
    console.WriteLn();
    if (state.MenuChoice == '2') {
      EditSelectionTable(state, console);
    } else if (state.MenuChoice == '1') {
      AskLanguages(state, console);
    } else {
      return;
    }
  }

  RefuseNamesakes(platform.files, console);
  std::unique_ptr<ByteFile> target = platform.files.OpenReadWrite(kTargetName);
  state.ImageLength = static_cast<uint16_t>(target->ReadStart(Bytes(state.TargetImage),
                                                              state.TargetImage.size()));
  state.OriginalImage = state.TargetImage;

  try {
    if (state.MenuChoice == '2') {
      PatchSelectionTable(state, console);
    } else {
      PatchDefaultLanguage(state, console);
    }
  } catch (ProgramExit& exit) {
    // The patch says what it did not find; stderr says where. A signal that
    // ends the program meanwhile has come before anything was written.
    if (exit.code == 255) {
      if (!exit.complaint.empty()) {
        exit.complaint += "; " + platform.files.SystemPath(kTargetName) + " was not changed";
      }
    } else {
      exit.complaint = platform.files.SystemPath(kTargetName) + ": " + exit.complaint;
    }
    throw;
  }

  WriteBack(platform.files, *target, state);
}

int InstallerMain(Platform& platform) {
  static InstallerState state;
  return RunProgram(platform, [&platform] { RunInstaller(platform, state); });
}

}  // namespace vord::installer
