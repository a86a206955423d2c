#pragma once

#include "installer/installer_state.h"
#include "platform/program.h"

namespace vord::installer {

// The name under which VORD.EXE is opened; the file layer matches it without
// regard to case.
constexpr char kTargetName[] = "vord.exe";

// True when a run with these arguments shows the menu on the 80x25 screen:
// with fewer than two arguments. With two (`install CURRENT NEW`) the run
// writes only its plain lines ("Changing to ..."), and with more it writes
// nothing to the screen.
bool UsesMenu(const Arguments& args);

// One run of the installer on `state`, which must be freshly constructed.
// With fewer than two arguments: the menu, the prompts or the editor, the
// load of VORD.EXE, one patch and the write-back. With two: the language
// patch from the first argument's language to the second's, without the
// menu and without clearing the screen, then the same load, patch and
// write-back. With more, or an empty argument of two: the usage line for
// stderr and exit code 1, touching nothing. Ends by returning (exit code 0)
// or by throwing ProgramExit or RunError.
void RunInstaller(Platform& platform, InstallerState& state);

// The program: RunInstaller on the program's state inside RunProgram.
// Returns the exit code.
int InstallerMain(Platform& platform);

}  // namespace vord::installer
