#pragma once

#include <string>
#include <string_view>

namespace vord::posix {

// The first symbolic link met on the way to the folder at host path `path`
// (relative to the current folder, or absolute) that the kernel's rule for
// protected symlinks would not follow, whether that rule is on or not: a
// link in a sticky folder that every user may write, owned neither by the
// running user, nor by root, nor by the owner of that folder. Its absolute
// path, or empty when there is none. Links are followed as the kernel
// follows them; the way stops, with none found, where a part is missing,
// cannot be looked at, or after 40 links.
std::string UntrustedLinkOnTheWay(std::string_view path);

}  // namespace vord::posix
