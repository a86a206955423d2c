#!/usr/bin/env bash
# The package as a packager tries it: `cmake --install` into a temporary
# root, then the .deb that cpack makes, unpacked into another; from each, the
# installed VORD-S sorts the sample as the built one does, and the installed
# vord-install changes the language of a demo VORD.EXE. The installed
# programs are linked dynamically, without a .comment section; the package
# depends on the libraries they need, and lintian, where it is installed,
# reports nothing but what the package's overrides name. And the README's
# uninstall: after `cmake --install --prefix`, then cpack, the lines of
# build/install_manifest.txt remove every file of that prefix and none of
# the package's staging.
#   package_test.sh BUILD_DIR SOURCE_DIR CMAKE CPACK
set -euo pipefail

build=$1 source_dir=$2 cmake=$3 cpack=$4
# shellcheck source=tests/shell/scratch.sh
source "$(dirname "$0")/scratch.sh"

version=$("$build/VORD-S" --version | head -n 1)
version=${version##* }
[[ -n $version ]] || fail "VORD-S --version names no version"
# The installer in the build folder also answers to the name the README gives.
[[ $("$build/install" --version | head -n 1) == "install (vord) $version" ]] || fail "build/install --version"

# The result of the built sorter, to compare the installed ones with.
mkdir "$scratch/built"
(cd "$scratch/built" && cp "$source_dir/samples/PROSE.TXT" . && "$build/VORD-S" PROSE.TXT 3 > /dev/null)

# try_installed ROOT: the programs and files under ROOT/usr at work, each
# run in a folder of its own.
try_installed() {
  local root=$1 file
  for file in bin/VORD-S bin/vord-install share/man/man1/VORD-S.1.gz \
      share/man/man1/vord-install.1.gz share/doc/vord/README.md share/doc/vord/copyright \
      share/doc/vord/changelog.gz share/lintian/overrides/vord; do
    [[ -f $root/usr/$file ]] || fail "$root: no /usr/$file"
  done
  cmp -s "$root/usr/share/doc/vord/copyright" "$source_dir/packaging/copyright" \
    || fail "$root: the copyright is not packaging/copyright"
  for program in VORD-S vord-install; do
    readelf -d "$root/usr/bin/$program" | grep -q '(NEEDED).*libc\.so' \
      || fail "$root: $program is not linked dynamically"
    ! readelf -d "$root/usr/bin/$program" | grep -q '(NEEDED).*lib\(stdc++\|gcc_s\)' \
      || fail "$root: $program needs the shared C++ library or libgcc"
    ! readelf -S "$root/usr/bin/$program" | grep -q '\.comment' || fail "$root: $program has a .comment section"
  done
  for page in VORD-S vord-install; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "$source_dir/man/$page.1" \
      || fail "$root: $page.1.gz is not the page of the tree"
  done

  local work=$root.work
  mkdir "$work"
  cd "$work"
  cp "$source_dir/samples/PROSE.TXT" .
  "$root/usr/bin/VORD-S" PROSE.TXT 3 > screen.txt || fail "$root: VORD-S ended with $?"
  cmp -s SORT.1 "$scratch/built/SORT.1" || fail "$root: the installed VORD-S sorts otherwise"
  [[ $("$root/usr/bin/VORD-S" --version | head -n 1) == "VORD-S (vord) $version" ]] \
    || fail "$root: VORD-S --version"

  "$source_dir/samples/make-demo-vord-exe.sh" VORD.EXE
  local out
  out=$("$root/usr/bin/vord-install" NL UK) || fail "$root: vord-install NL UK ended with $?"
  [[ $out == "Changing to .UK" ]] || fail "$root: vord-install NL UK said: $out"
  [[ $(od -An -tx1 -j 1000 -N 5 VORD.EXE | tr -d ' ') == 032e554b00 ]] \
    || fail "$root: the demo VORD.EXE does not hold .UK"
  [[ $("$root/usr/bin/vord-install" --version | head -n 1) == "vord-install (vord) $version" ]] \
    || fail "$root: vord-install --version"
  cd "$scratch"
}

DESTDIR=$scratch/installed "$cmake" --install "$build" --prefix /usr > "$scratch/install.log" \
  || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
try_installed "$scratch/installed"

# Installed to a prefix, as the README's Install section does, for the
# uninstall after cpack (below).
"$cmake" --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" \
  || { cat "$scratch/install.log" >&2; fail "cmake --install --prefix failed"; }
cp "$build/install_manifest.txt" "$scratch/manifest"
[[ $(grep -c "^$scratch/prefix/" "$scratch/manifest") -eq 8 ]] || fail "the manifest does not list 8 files in the prefix"

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/deb" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
cmp -s "$build/install_manifest.txt" "$scratch/manifest" || fail "cpack rewrote build/install_manifest.txt"
# The README's uninstall, as written, with the build folder's manifest.
uninstall=$(grep -m 1 "^ *xargs .*install_manifest.txt" "$source_dir/README.md" | sed 's/^ *//; s/ *#.*//')
[[ -n $uninstall ]] || fail "the README has no uninstall line"
staged() { find "$scratch/deb/_CPack_Packages" -type f -print0 | sort -z | xargs -0 sha256sum; }
staged > "$scratch/staged.before"
(cd "$build/.." && bash -c "${uninstall//build\//$build/}") || fail "the README's uninstall failed: $uninstall"
[[ -z $(find "$scratch/prefix" ! -type d) ]] || fail "the uninstall left files in the prefix: $(find "$scratch/prefix" ! -type d)"
staged | cmp -s - "$scratch/staged.before" || fail "the uninstall touched the package's staging"
[[ $(wc -l < "$scratch/staged.before") -ge 8 ]] || fail "the package's staging holds fewer than 8 files"
deb=$scratch/deb/vord_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "cpack made no $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Package) == vord ]] || fail "the package is not called vord"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == "libc6 ("* ]] || fail "the package does not depend on libc6: Depends: $depends"
# The C++ library is linked in, for the sorter's memory (CMakeLists.txt).
[[ $depends != *libstdc++* ]] || fail "the package depends on libstdc++: Depends: $depends"
[[ $(dpkg-deb -f "$deb" Description) == *'word-list sorter'* ]] || fail "the package has no description"
dpkg-deb -x "$deb" "$scratch/unpacked"
try_installed "$scratch/unpacked"
[[ $(gzip -dc "$scratch/unpacked/usr/share/doc/vord/changelog.gz" | head -n 1) == "vord ($version) "* ]] \
  || fail "the changelog's first entry is not for $version"

# lintian, every tag shown (-I -E --pedantic): an overridden tag shows as
# "O:" with its reason as "N:" lines, and is allowed; any other tag is not.
# Each override is used, so that none outlives its reason.
if command -v lintian > /dev/null; then
  # lintian warns on stderr when it runs as root; only its findings count.
  findings=$(lintian -I -E --pedantic --show-overrides "$deb" 2> /dev/null) || true
  unexpected=$(grep -v '^[NO]: ' <<< "$findings" || true)
  [[ -z $unexpected ]] || fail "lintian reports on the package:"$'\n'"$unexpected"
  [[ $(grep -c '^O: ' <<< "$findings" || true) -eq $(grep -c '^vord: ' "$source_dir/packaging/lintian-overrides") ]] \
    || fail "lintian does not use every override:"$'\n'"$findings"
fi
