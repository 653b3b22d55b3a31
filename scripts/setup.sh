#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing), then
# configures and builds into build/ (or the folder given as $1, with any further
# CMake arguments). Fast when nothing changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ cmake make git pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl nlohmann-json3-dev libcli11-dev zlib1g-dev libboost-dev
  libcpp-httplib-dev tinyproxy strace valgrind python3
  clang-14 libclang-rt-14-dev
)
source "$root/scripts/packages.sh"
install_missing_packages "${packages[@]}"

build="${1:-$root/build}"
shift || true
if [[ ! -f "$build/CMakeCache.txt" ]] || (($#)); then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
