#pragma once

#include "installer/installer_state.h"
#include "platform/program.h"

namespace vord::installer {

// The name under which VORD.EXE is opened; the file layer matches it without
// regard to case.
constexpr char kTargetName[] = "vord.exe";

// One run of the installer on `state`, which must be freshly constructed:
// the menu, the prompts or the editor, the load of VORD.EXE, one patch and
// the write-back. Ends by returning (exit code 0) or by throwing ProgramExit
// or RunError.
void RunInstaller(Platform& platform, InstallerState& state);

// The program: RunInstaller on the program's state inside RunProgram.
// Returns the exit code.
int InstallerMain(Platform& platform);

}  // namespace vord::installer
