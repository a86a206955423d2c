#include "installer/installer.h"

#include <memory>
#include <string>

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

  std::unique_ptr<ByteFile> target = platform.files.OpenReadWrite(kTargetName);
  state.ImageLength = static_cast<uint16_t>(target->ReadStart(
      reinterpret_cast<char*>(state.TargetImage.data()), state.TargetImage.size()));

  if (state.MenuChoice == '2') {
    PatchSelectionTable(state, console);
  } else {
    PatchDefaultLanguage(state, console);
  }

  target->WriteStart(reinterpret_cast<const char*>(state.TargetImage.data()),
                     state.ImageLength);
  target->Close();
}

int InstallerMain(Platform& platform) {
  static InstallerState state;
  return RunProgram(platform, [&platform] { RunInstaller(platform, state); });
}

}  // namespace vord::installer
