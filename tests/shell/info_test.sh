#!/usr/bin/env bash
# What the programs say of themselves agrees with the manual pages and the
# README: `--version` in the form of the GNU tools, naming the DOS version
# line that the program's own screen shows; `--help` with every exit code
# that the manual page's EXIT STATUS and the README's table of exit codes
# give, and where to report bugs, which the README says.
#   info_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source_dir=$2
# shellcheck source=tests/shell/scratch.sh
source "$(dirname "$0")/scratch.sh"
export LC_ALL=C
cd "$scratch"

# The exit codes in a text, one a line, in numeric order.
codes() { grep -oE '[0-9]+' | sort -nu; }

# The codes of the README's table of exit codes (its first column).
readme_codes=$(awk '$0 == "## Exit codes" { on = 1; next } /^## / { on = 0 }
                    on && /^\| [0-9]/ { split($0, cell, "|"); print cell[2] }' "$source_dir/README.md" | codes)
[[ -n $readme_codes ]] || fail "no table of exit codes in the README"
grep -qx '### Reporting bugs' "$source_dir/README.md" || fail "the README does not say where to report bugs"

# program PAGE SCREEN-COMMAND: checks the built program against its page.
check() {
  local program=$1 page=$2 screen=$3 version help dos
  version=$("$build/$program" --version) || fail "$program --version ended with $?"
  help=$("$build/$program" --help) || fail "$program --help ended with $?"

  # GNU: the version line, the copyright line, the licence, no warranty.
  [[ $(sed -n 1p <<< "$version") =~ ^$program\ \(vord\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] \
    || fail "$program --version: first line: $(sed -n 1p <<< "$version")"
  [[ $(sed -n 2p <<< "$version") =~ ^Copyright\ \(C\)\ 20[0-9][0-9]\  ]] \
    || fail "$program --version: no copyright line"
  grep -q '^License MIT' <<< "$version" || fail "$program --version: no licence"
  grep -q 'NO WARRANTY' <<< "$version" || fail "$program --version: no word on warranty"
  # The DOS version line it names is on the program's screen.
  dos=$(grep -o '"[^"]*"' <<< "$version" | tr -d '"')
  [[ -n $dos ]] || fail "$program --version names no DOS version line"
  eval "$screen" | grep -qF "$dos" || fail "$program: the screen does not show \"$dos\""

  # The same exit codes in the help, the manual page and the README.
  local help_codes page_codes
  help_codes=$(sed -n '/^Exit status:$/,/^$/p' <<< "$help" | grep -E '^  [0-9]' | codes)
  page_codes=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /p' "$source_dir/man/$page" \
                 | grep -A1 '^\.TP$' | grep -E '^\.BR? [0-9]' | codes)
  [[ $help_codes == "$page_codes" ]] \
    || fail "$program: --help gives the exit codes" $help_codes "and $page" $page_codes
  [[ $help_codes == "$readme_codes" ]] \
    || fail "$program: --help gives the exit codes" $help_codes "and the README" $readme_codes
  grep -q '^70 *$' <<< "$help_codes" || fail "$program --help leaves out exit code 70"
  grep -q 'Report bugs' <<< "$help" || fail "$program --help does not say where to report bugs"
}

check VORD-S VORD-S.1 '"$build/VORD-S" < /dev/null'
check vord-install vord-install.1 'printf 0 | "$build/vord-install"'
