#!/usr/bin/env bash
# Builds the Debian packages from a shared-library build (BUILD-pkg), checks them with lintian
# (failing on its errors and warnings) and the service unit with systemd-analyze security, extracts
# them into a scratch root as an unpacked system would hold them, and checks that tree: the
# outside consumer builds against it (find_package and pkg-config), both programs answer --version
# from it, the installed settings pass --check-config, and the installed dadaz-appserver loads the
# installed private server plugin and accepts calls on 127.0.0.1. The .deb files (and the -dbgsym
# .ddeb files) stay in BUILD-pkg. DADAZ_PACKAGE_MAINTAINER="Name <address>" sets the maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${BUILD:-build}-pkg

cmake -S . -B "$build" -G Ninja -DDADAZ_WERROR=ON -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDADAZ_BUILD_TESTS=OFF -DDADAZ_BUILD_BENCHMARKS=OFF \
  -DDADAZ_BUILD_EXAMPLES=OFF ${DADAZ_PACKAGE_MAINTAINER:+"-DDADAZ_PACKAGE_MAINTAINER=$DADAZ_PACKAGE_MAINTAINER"} >/dev/null
# Only what the packages hold (no fuzz replay, no examples).
cmake --build "$build" -j "$jobs" --target dadaz dadaz_remote dadaz_wire_codec dadaz_wire_proto \
  dadaz_remote_grpc_proto dadaz-appserver dadaz_private_server_plugin dadaz_cli dadaz_demo_plugin \
  dadaz_python_package dadaz_python_plugin dadaz_qt dadaz-orders dadaz_package_files
rm -f "$build"/*.deb "$build"/*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)

# CPack gives a package with a shared library in /usr/lib maintainer scripts that call ldconfig;
# libdadaz0 has the ldconfig trigger instead, so those scripts go.
repack=$(mktemp -d)
deb=$(ls "$build"/libdadaz0_*.deb)
dpkg-deb -R "$deb" "$repack/tree"
rm -f "$repack/tree/DEBIAN/postinst" "$repack/tree/DEBIAN/postrm"
grep -qx 'activate-noawait ldconfig' "$repack/tree/DEBIAN/triggers"
dpkg-deb --root-owner-group -Zxz -b "$repack/tree" "$deb" >/dev/null
rm -rf "$repack"

# lintian at Debian's default level; what it still reports (information only) is shown.
lintian --fail-on error,warning --tag-display-limit 0 "$build"/*.deb
# The unit's exposure (0 best, 10 worst) must stay at 4.0 or better.
if systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  systemd-analyze security --offline=yes --threshold=40 deploy/systemd/dadaz-appserver.service >"$build/unit-security.txt" ||
    { cat "$build/unit-security.txt"; echo "dadaz-appserver.service: exposure above 4.0"; exit 1; }
  echo "dadaz-appserver.service: $(grep -o 'Overall exposure level.*' "$build/unit-security.txt")"
fi

root=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
for package in libdadaz0 libdadaz-dev dadaz-appserver dadaz-tools dadaz-balancer python3-dadaz libdadaz-qt-dev dadaz-orders; do
  deb=$(ls "$build"/${package}_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || { echo "package $package was not built"; exit 1; }
  dpkg-deb -x "$deb" "$root"
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
# The shared library carries its SONAME; the packaged programs find it through their RPATH.
libdir=$(dirname "$(find "$root/usr/lib" -name 'libdadaz.so.0' | head -n1)")
objdump -p "$libdir/libdadaz.so.0" | grep -q 'SONAME *libdadaz.so.0$'
test -f "$root/lib/systemd/system/dadaz-appserver.service" -o -f "$root/usr/lib/systemd/system/dadaz-appserver.service"
test -f "$root/etc/default/dadaz-appserver"
test -f "$root/etc/dadaz/appserver.conf"
test -f "$root/etc/dadaz/haproxy/dadaz.cfg"
test -f "$root/etc/logrotate.d/dadaz-appserver"
dpkg-deb -I "$build"/dadaz-appserver_*.deb conffiles | grep -qx /etc/default/dadaz-appserver
dpkg-deb -I "$build"/dadaz-appserver_*.deb conffiles | grep -qx /etc/dadaz/appserver.conf
dpkg-deb -I "$build"/dadaz-balancer_*.deb conffiles | grep -qx /etc/dadaz/haproxy/dadaz.cfg
for package in libdadaz0 dadaz-appserver dadaz-tools python3-dadaz; do
  ls "$build"/${package}-dbgsym_*.ddeb >/dev/null  # the symbols of the stripped binaries
done
# The packaged HAProxy configuration is one HAProxy accepts (-c binds nothing).
if command -v haproxy >/dev/null; then
  DADAZ_LB_LISTEN=127.0.0.1:48000 DADAZ_HOST1=127.0.0.1:1 DADAZ_HOST2=127.0.0.1:2 DADAZ_HOST3=127.0.0.1:3 \
    DADAZ_LB_STATS="$root/lb.sock" haproxy -c -q -f "$root/etc/dadaz/haproxy/dadaz.cfg"
fi

tests/install_consumer/check_prefix.sh "$root/usr"
tests/install_consumer_qt/check.sh "$root/usr"

# The installed host with the installed settings and plugin: the settings pass the check (with
# the plugin where this root holds it), and it must start, load the plugin and listen.
plugin="$libdir/dadaz/libdadaz_private_server.so"
"$root/usr/bin/dadaz-appserver" --config "$root/etc/dadaz/appserver.conf" --plugin "$plugin" --check-config >/dev/null
"$root/usr/bin/dadaz" user init --db "$root/private.db" >/dev/null
DADAZ_PRIVATE_DB="$root/private.db" DADAZ_ERROR_LOG="$root/error.log" \
  "$root/usr/bin/dadaz-appserver" --config "$root/etc/dadaz/appserver.conf" --listen 127.0.0.1:0 --plugin "$plugin" \
  >"$root/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$root/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "listening on" "$root/server.out" || { echo "installed dadaz-appserver did not start:"; cat "$root/server.out"; exit 1; }
echo "installed dadaz-appserver with the private server plugin: $(grep -m1 'listening on' "$root/server.out")"
# The installed module imports with Debian's interpreter and reaches the installed library.
PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" /usr/bin/python3 -c \
  'import dadaz; assert dadaz.TypeName(dadaz.Integer(1)) == "Integer"; print("python3-dadaz", dadaz.__version__)'
test -f "$libdir/dadaz/libdadaz_python.so"
"$root/usr/bin/dadaz" --version
"$root/usr/bin/dadaz-appserver" --version
"$root/usr/bin/dadaz-orders" --version
echo "packages ok"
