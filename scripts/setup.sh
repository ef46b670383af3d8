#!/bin/sh
# Sets up a fresh Debian machine for this project and builds it into build/.
# Installs the Debian packages the build and the tests need, then configures
# and builds with CMake.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="
  build-essential g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcbf-dev cbflib-bin
  gzip bzip2 xz-utils ncompress
  python3 python3-numpy python3-gemmi python3-spglib python3-pil libtiff-tools libccp4-dev
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
