#!/usr/bin/env bash
# Checks the Qt layer of an installed dadaz tree at PREFIX (a moved install, or extracted
# packages): an outside Qt program builds with find_package(dadaz COMPONENTS qt) and with
# pkg-config dadaz-qt alone, and runs.
set -euo pipefail
prefix=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
libdir=$(dirname "$(find "$prefix" -name dadaz-qt.pc | head -n1)")/..
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/cmake/qt_consumer"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs dadaz-qt)
"$cxx" -std=c++20 "$here/main.cc" -o "$work/pc_consumer" $flags
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/pc_consumer"
echo "qt component ok (find_package and pkg-config)"
