#!/usr/bin/env bash
# Formats, or with --check only checks, the C++ files changed since the commit that adopted
# .clang-format: files follow the format from the first change after it on, so that the tree
# comes to it file by file without a commit that reformats everything. A file counts as changed
# when a commit made after that one touches it (merges themselves do not count, so a branch begun
# before the format came in is held to it where it goes on changing files), or when it differs
# from HEAD in the index or the working tree.
#   scripts/format.sh --check   lists the files not formatted and fails when there are any
#   scripts/format.sh           formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mode=${1:-fix}
case "$mode" in --check|fix) ;; *) echo "usage: $0 [--check]" >&2; exit 2 ;; esac
command -v "$CLANG_FORMAT" >/dev/null || { echo "$CLANG_FORMAT not found (Debian package clang-format)" >&2; exit 2; }

# The commit that added .clang-format; a clone without that history cannot tell what changed.
base=$(git log --diff-filter=A --format=%H -- .clang-format | tail -n 1)
if [ -z "$base" ]; then
  echo "format: no commit adds .clang-format in this clone's history (a shallow clone?); fetch the history" >&2
  exit 2
fi

# Files changed since then, in commits or not yet committed, that still exist.
mapfile -t files < <(
  {
    git log --ancestry-path --no-merges --name-only --format= "$base..HEAD" -- '*.cc' '*.h'
    git diff --name-only HEAD -- '*.cc' '*.h'
  } | sort -u | while read -r f; do [ -n "$f" ] && [ -f "$f" ] && echo "$f"; done
)
if [ ${#files[@]} -eq 0 ]; then echo "format: no C++ file changed since .clang-format came in"; exit 0; fi

if [ "$mode" = fix ]; then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (run ./dev format):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} changed C++ files follow .clang-format"
