#!/usr/bin/env bash
# Builds the engine and runs it on the bundled example job.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
for p in cmake ninja-build g++ libgtest-dev libuemf-dev python3; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
out=build/example
mkdir -p "$out"
# Only the engine and the lister are built; their output goes to a log, which a failed build shows.
log="$out/build.log"
if ! { cmake --preset release && cmake --build --preset release -j --target nestengine dset_list; } \
    >"$log" 2>&1; then
  cat "$log" >&2
  echo "run_example.sh: the build failed (its output above, also in $log)" >&2
  exit 1
fi
rm -f "$out/result.dat"
cp examples/sheets.dat examples/parts.dat examples/occupied.dat examples/NewCFG.CFG "$out/"
cd "$out"
# Spacing 5, edge distance 5, occupied areas used, look-ahead depth 2 keeping 2 positions, 90 degrees.
set +e
../release/nestengine 0 sheets.dat parts.dat occupied.dat result.dat 1 5 5 0 0 2 2 90
seconds=$?
set -e
echo "run time: ${seconds} s; result file: $out/result.dat"
if [ -f result.dat ]; then
  ../release/dset_list result.dat
else
  echo "no plan was written"
fi
