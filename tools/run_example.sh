#!/usr/bin/env bash
# Builds the engine and runs it on the bundled example job.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
for p in cmake ninja-build g++ libgtest-dev python3; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
cmake --preset release >/dev/null && cmake --build --preset release -j >/dev/null
out=build/example
mkdir -p "$out"
rm -f "$out/result.dat"
set +e
./build/release/nestengine 0 examples/sheets.dat examples/parts.dat examples/occupied.dat \
  "$out/result.dat" 1 5 5 0 0 2 2 90
seconds=$?
set -e
echo "run time: ${seconds} s; result file: $out/result.dat"
if [ -x build/release/dset_list ] && [ -f "$out/result.dat" ]; then
  ./build/release/dset_list "$out/result.dat"
fi
