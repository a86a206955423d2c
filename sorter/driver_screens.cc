// The usage and help screens of the sorter.

#include "sorter/driver.h"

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

}  // namespace

// Draws the screen and returns: it neither waits for a key nor ends the program, so stopping the
// run is left to the caller. The rows go out in array order from a cleared screen, and nothing in
// the run's state changes besides the console.
void SortDriver::ShowUsage() {
  console_.ClrScr();
  // Taken from the array, so a row added to or removed from the table needs no change in the loop.
  const size_t rows = std::size(kUsageRows);
  for (size_t i = 0; i < rows; ++i) {
    console_.Write(kUsageRows[i]);
    // Line ends stand between rows only: with 24 rows, i runs from 0 to 23 and the test fails at
    // 23 (24 < 24), which gives 23 line ends and leaves the output position right behind the last
    // row's text. One more would move past row 24, and on a screen just that high would push the
    // first row off.
    if (i + 1 < rows) console_.WriteLn();
  }
}

// Like ShowUsage, it only draws and returns.
void SortDriver::ShowHelp() {
  console_.ClrScr();
  for (const char* row : kHelpRows) {
    console_.Write(row);
    // Unconditional here, unlike in ShowUsage: 23 rows give 23 line ends, so the output stops at
    // the start of the 24th row and later text begins on a line of its own.
    console_.WriteLn();
  }
}

}  // namespace vord
