// The sorter's arguments read: the depth, the split letters and the buffer
// drive.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vord {

// The number of passes for a DEPTH argument: decimal digits with an optional
// leading '+', or '$' and hexadecimal digits. Values above 38 give 38; a
// hexadecimal value with its highest of 32 bits set (a negative number) is
// taken as its lowest 8 bits, 38 when those are above 38. Nothing when the
// text is no number: other characters, no digits, a decimal value above
// 2147483647 or a hexadecimal value wider than 32 bits.
std::optional<int> ParseDepth(std::string_view text);

// The split letters of a DEPTH argument that holds a '-': its first 28 characters with
// 'a'..'z' made capitals.
std::string SplitLettersFrom(std::string_view text);

// The buffer drive prefix from the third argument: its first two characters,
// the first made a capital; empty when the argument has fewer than two
// characters or names the current drive.
std::string BufferDriveFrom(std::string_view argument, std::string_view current_drive);

// Where the third argument puts the buffers.
struct BufferChoice {
  enum Kind {
    kNone,     // no buffer drive: everything stays in the current folder
    kDrive,    // a drive prefix, as BufferDriveFrom gives it ("D:")
    kFolder,   // a folder named by its path ("/dev/shm")
    kRefused,  // a prefix that would put files outside the current folder
  } kind = kNone;
  // What goes in front of the name of a file on the buffer drive: "D:", or
  // the folder's path with a '/' at its end ("/dev/shm/"); empty for kNone
  // and kRefused.
  std::string prefix;
  // How the screen names the buffer drive: the drive prefix, or the folder
  // as typed.
  std::string label;
};

// The buffer drive of a third argument. An argument that holds a '/' and
// does not begin with a letter and a colon names a folder. Any other argument
// is a drive prefix made by BufferDriveFrom, refused when it holds a '\' or
// begins with '.' (names built on it would leave the current folder), and
// when it is longer than a drive prefix, but for a separator after a drive
// letter and its colon ("D:\"): the rest would be dropped unseen.
BufferChoice BufferChoiceFrom(std::string_view argument, std::string_view current_drive);

}  // namespace vord
