// The settings of a sort run, fixed once its arguments are checked.

#pragma once

#include <string>
#include <string_view>

#include "sorter/sorter_args.h"

namespace vord {

// The settings of one sort run, as the checked arguments fix them. The
// driver fills them in before the first pass; from then on they are read
// only (the Sorter holds them as const).
struct RunSettings {
  // The last pass: the number of key positions the words are sorted on. 1 in
  // a split run.
  int Depth = 0;
  // A split run: one pass, whose buckets go to the files sortA.1 and those
  // the SplitLetters begin.
  bool SplitMode = false;
  std::string SplitLetters;
  // The buffer drive in its one form: none, a drive prefix ("D:", files in
  // the current folder for "Dx") or a folder; its prefix goes in front of
  // every name the run gives a file there, and its label is how the screen
  // names it.
  BufferChoice BufferDrive;
  // The current drive as the screen names it ("C:").
  std::string CurrentDrive;

  // True when the run has a buffer drive: the spill files and the passes'
  // results stand there.
  bool HasBufferDrive() const { return !BufferDrive.prefix.empty(); }
  // The name of a file on the buffer drive (here, without one).
  std::string OnBufferDrive(std::string_view name) const {
    return BufferDrive.prefix + std::string(name);
  }
  // True when the buffer drive is a folder of its own: a folder, or a drive
  // prefix with a colon. A prefix without one ("Dx") names files in the
  // current folder; its free space is that of the drive its letter numbers.
  bool BufferHasOwnFolder() const {
    return BufferDrive.kind == BufferChoice::kFolder ||
           (BufferDrive.kind == BufferChoice::kDrive && BufferDrive.prefix.size() > 1 &&
            BufferDrive.prefix[1] == ':');
  }
};

}  // namespace vord
