#pragma once

#include <cstdint>
#include <span>

#include "installer/installer_state.h"
#include "platform/console.h"

namespace vord::installer {

// The five bytes that mark the selection table inside VORD.EXE: the table's
// bytes for the codes 130 to 134.
constexpr uint8_t kTableMarker[5] = {130, 131, 132, 133, 134};
// The first index of TargetImage (0-based) at which a marker is looked for.
constexpr size_t kFirstMarkerIndex = 19999;
// The codes of the table that a patch may write.
constexpr int kFirstPatchedCode = 42;
constexpr int kLastPatchedCode = 255;

// True when the editor refuses the key: the codes below 43, 96, 169 and 170.
bool IsRefusedKey(uint8_t code);

// Shows the table and lets the user select more characters, until Esc.
// Every key but Esc is echoed behind the prompt; a refused key rings the
// bell, shows " Not allowed !!, hit any key." and waits for one more key,
// which is dropped. An accepted key whose entry is '*' selects it (the entry
// becomes the code itself); other entries never change. The whole screen is
// drawn again after every key. Uses the console only.
void EditSelectionTable(InstallerState& state, Console& console);

// Copies `table` over every marked table found in `image` at index 19999 or
// later: for each code from 42 to 255 whose entry is not '#', the entry goes to
// the byte 130 positions before the code's place after the marker's first
// byte. Bytes that would lie past the end of `image` are not written. Markers
// are tested as the bytes stand after earlier patches. Returns the number of
// markers found.
int WriteSelectionTable(std::span<uint8_t> image, const CharacterTable& table);

// Writes "Changing ASCII table" after two line ends, then patches
// SelectionTable into the first ImageLength bytes of TargetImage and sets
// PatchFound. When no marker is found (or ImageLength is below 20000) it
// writes "Error !!!,  ASCII table not found in VORD.EXE" and ends the program
// with exit code 1 (FailWith) and the complaint "ASCII table not found",
// which names no file: the caller puts the file in front of it.
void PatchSelectionTable(InstallerState& state, Console& console);

}  // namespace vord::installer
