#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix, moves the prefix elsewhere (nothing in
# the installed tree may depend on where it was installed), and checks the moved tree.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
"$here/check_prefix.sh" "$scratch/moved"
