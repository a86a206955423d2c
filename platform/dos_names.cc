/*
 * Takes DOS file names apart and compares names without regard to case, with the DOS rules for
 * wildcards. GlobMatch does the plain matching; WildcardMatch tries it first and then adds the
 * cases in which a name lacks its extension. Case is folded through Upper alone, so accented
 * letters in different case stay different.
 */
#include "platform/dos_names.h"

namespace vord {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Plain glob matching with '*' and '?', without regard to case. Iterative,
// with one backtracking point: linear in practice, never exponential.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    // The star is tested first, or a '*' in the name itself would use it up as an ordinary
    // character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the latest star take one more character and tries again: for "a*c" and "abcc" it
      // takes "b", then "bc", and the last c matches.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

DosName SplitDosName(std::string_view name) {
  DosName result;
  if (name.size() >= 2 && name[1] == ':' && name[0] != '/' && name[0] != '\\') {
    result.drive = Upper(name[0]);
    name.remove_prefix(2);
  }
  result.path.assign(name);
  for (char& c : result.path) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // "*.*" fails on "README" for want of a dot, and then "*" matches. A name with a dot gets no
  // second try, so "A.B.*" does not match "A.B".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    // "NAME.*" also matches "NAME": the extension may be missing.
    return name.find('.') == std::string_view::npos &&
           GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  if (!pattern.empty() && pattern.back() == '.' && pattern != "." && pattern != "..") {
    // "NAME." matches "NAME": a trailing dot stands for an empty extension.
    return name.find('.') == std::string_view::npos &&
           GlobMatch(pattern.substr(0, pattern.size() - 1), name);
  }
  return false;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

}  // namespace vord
