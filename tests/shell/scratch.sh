# What the shell tests share; sourced, after `set -euo pipefail`. Gives a
# scratch folder, removed on every way out, in $scratch, and fail MESSAGE,
# which ends the test with MESSAGE on stderr after the test's own name.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}
