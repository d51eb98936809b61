#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix and checks its Qt layer from there.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
"$here/check.sh" "$scratch/installed"
