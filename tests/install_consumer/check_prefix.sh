#!/usr/bin/env bash
# Checks an installed dadaz tree at PREFIX (a moved install, or an extracted package) the way its
# users meet it: every installed header compiles on its own; an outside CMake project finds the
# library (and the remote component) with find_package, builds and runs; the remote component
# without gRPC fails with its message; a program built through pkg-config alone links and runs.
set -euo pipefail
prefix=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}

# 1. Every installed header on its own.
headers=$(cd "$prefix/include" && find dadaz -name '*.h' | sort)
[ -n "$headers" ] || { echo "no headers under $prefix/include"; exit 1; }
for internal in cursor/cursor_test_util.h cursor/cell_conversion.h cursor/checked_math.h \
                cursor/column_cache.h common/variant_buffer.h \
                client/client_trap.h packet/packet_element.h testing; do
  if [ -e "$prefix/include/dadaz/$internal" ]; then echo "internal header installed: $internal"; exit 1; fi
done
# The Qt layer's headers (dadaz/qt/) compile with Qt's flags, as their users' builds give them.
qt_flags=$(pkg-config --cflags Qt6Widgets 2>/dev/null || true)
echo "$headers" | xargs -P 3 -I{} sh -c \
  'case "$1" in dadaz/qt/*) extra=$3 ;; *) extra= ;; esac
   printf "#include <%s>\nint main() { return 0; }\n" "$1" | '"$cxx"' -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$2/include" $extra -x c++ - || { echo "header does not compile on its own: $1"; exit 255; }' \
  _ {} "$prefix" "$qt_flags"
echo "headers ok ($(echo "$headers" | wc -l) compiled on their own)"

# 2. find_package, with and without the remote component.
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
"$work/cmake/remote_consumer"

# 3. Without gRPC the remote component is not found, and says why.
if PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= cmake -S "$here" -B "$work/nogrpc" -G Ninja \
     -DCMAKE_PREFIX_PATH="$prefix" >"$work/nogrpc.log" 2>&1; then
  echo "find_package(dadaz COMPONENTS remote) succeeded without gRPC"; exit 1
fi
grep -q "needs gRPC" "$work/nogrpc.log" || { cat "$work/nogrpc.log"; exit 1; }
echo "remote component without gRPC: refused with its message"

# 4. pkg-config alone, both modules, as the README shows it. The flags name no -std= (the
# consumer's own standard holds: C++20 here, C++23 must not be overridden).
pc=$(find "$prefix" -name dadaz.pc | head -n1)
pcdir=$(dirname "$pc")
test -f "$pcdir/dadaz-remote.pc" || { echo "dadaz-remote.pc is not installed beside dadaz.pc"; exit 1; }
for module in dadaz dadaz-remote; do
  if PKG_CONFIG_PATH="$pcdir" pkg-config --cflags "$module" | grep -q -- '-std='; then
    echo "$module.pc sets the language standard: $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags "$module")"; exit 1
  fi
done
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs dadaz)
"$cxx" -std=c++20 "$here/main.cc" -o "$work/pc_consumer" $flags
"$cxx" -std=c++23 -fsyntax-only "$here/main.cc" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags dadaz)
remote_flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs dadaz-remote)
"$cxx" -std=c++20 "$here/remote_main.cc" -o "$work/pc_remote_consumer" $remote_flags
libdir=$(dirname "$pcdir")
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/pc_consumer"
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/pc_remote_consumer"
echo "pkg-config ok (dadaz, dadaz-remote)"
