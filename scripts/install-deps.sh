#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing; does
# nothing when they are all present. Needs root (or sudo) to install; otherwise it says what to run.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libicu-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libsqlite3-dev libsodium-dev libcli11-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler openssl libssl-dev clang-14 libclang-rt-14-dev
  libpq-dev postgresql haproxy
  pybind11-dev python3-dev python3-pytest python3-pytest-timeout python3-mypy
  python3-sphinx python3-pip python3-venv python3-setuptools python3-wheel python3-protobuf
  nlohmann-json3-dev
  doxygen dpkg-dev file
  clang-format
  stress-ng iproute2 nftables vde2 iputils-ping
  qt6-base-dev qt6-qpa-plugins xvfb fonts-dejavu-core
  libsystemd-dev systemd lintian fakeroot chromium
  libcpp-httplib-dev prometheus
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; run as root:  apt-get install ${missing[*]}" >&2
  exit 1
fi
