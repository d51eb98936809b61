#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix, then configures, builds and runs an outside
# project against it with find_package, and checks the pkg-config file.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/consumer"
PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$(ls -d "$scratch"/prefix/lib/*/pkgconfig 2>/dev/null | head -n1)" \
  pkg-config --cflags --libs dadaz | grep -q -- '-ldadaz'
echo "pkg-config ok"
