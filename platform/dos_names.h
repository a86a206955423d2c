#pragma once

#include <string>
#include <string_view>

namespace vord {

// A DOS file name taken apart: the drive letter of its prefix, if any, and the
// rest with '/' as the only separator.
struct DosName {
  char drive = 0;    // 'A'..'Z', another character (a drive that does not
                     // exist), or 0 when the name has no drive prefix
  std::string path;  // the name after the prefix; '\' turned into '/'
};

// Splits off a drive prefix (any character but a separator, and a colon; a
// letter in either case is given in capitals) and turns every '\' into '/'.
// "d:\tmp\x" gives {'D', "/tmp/x"}; "1:x" gives {'1', "x"}; "sort.1" gives
// {0, "sort.1"}.
DosName SplitDosName(std::string_view name);

// True when the text holds a DOS wildcard ('*' or '?').
bool HasWildcards(std::string_view text);

// DOS wildcard matching without regard to case: '?' stands for any one
// character, '*' for any run of characters. A pattern ending in ".*" also
// matches a name without that extension ("*.*" matches every name, also
// "README"), and a pattern ending in '.' matches the same name without the dot
// ("*." matches the names without an extension).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// True when the two texts are equal without regard to ASCII case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The text with 'a'..'z' turned into capitals; every other byte stays.
std::string UpperAscii(std::string_view text);

}  // namespace vord
