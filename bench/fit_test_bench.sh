#!/usr/bin/env bash
# The fit test before the sheet loop (every part kind asked whether some sheet's raster takes it),
# on the jobs where it once cost most, each against its bounds of wall time and peak memory:
#   remnant   1,000 kinds, none of which fits a 3000 x 1500 frame with a 60 band (count 5)
#             that comes before 200 plain 3000 x 1500 plates; spacing 10, DEPTH 2, step 90; the
#             kinds are ordered with count 0, so the run is the preparation alone
#   remnant5k the same with 5,000 kinds
#   longstrip two 2900 x 200 strips on a 12000 x 3000 sheet, spacing 3, EDGE 5, step 1: the kind
#             goes past the memory budget, so its fit is asked one orientation at a time
# Prints each run's wall seconds and peak MB beside its bounds, and exits 1 when one is passed.
#
#   bench/fit_test_bench.sh BUILD_DIR        e.g. build/release
# ONLY picks some jobs by name; DSET names ../shared/tools/dset.py when it lies elsewhere.
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
dset=${DSET:-"$src/../shared/tools/dset.py"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_remnant DIR KINDS: the sheets (frame first, then the plates) and KINDS rectangles.
make_remnant() {
  mkdir -p "$1"
  cp "$src/examples/NewCFG.CFG" "$1/"
  : >"$1/occupied.dat"
  /usr/bin/python3 "$src/bench/frame_remnant.py" "$(dirname "$dset")" "$1" "$2" 0
}

make_longstrip() {
  mkdir -p "$1"
  cp "$src/examples/NewCFG.CFG" "$1/"
  : >"$1/occupied.dat"
  echo '{"sheet":{"w":12000,"h":3000,"count":1},"parts":[{"name":"LONG","count":2,"outline":[[0,0],[2900,0],[2900,200],[0,200]]}]}' >"$1/j.json"
  /usr/bin/python3 "$dset" make "$1/j.json" "$1/sheets.dat" "$1/parts.dat" >/dev/null
}

failed=0
# run NAME DIR MAX_SECONDS MAX_MB ARGS...
run() {
  local name=$1 dir=$2 max_s=$3 max_mb=$4
  shift 4
  (cd "$dir" && /usr/bin/time -f '%e %M' -o time.txt timeout 900 "$build/nestengine" 0 \
    sheets.dat parts.dat occupied.dat result.dat "$@" >/dev/null 2>engine.err)
  read -r wall kb < <(tail -n 1 "$dir/time.txt")
  local mb=$((kb / 1024)) verdict=ok
  if [ "$(echo "$wall > $max_s" | bc)" = 1 ] || [ "$mb" -gt "$max_mb" ]; then
    verdict=PASSED-BOUND
    failed=1
  fi
  printf '%-10s wall %7.2f s (bound %s)  peak %6d MB (bound %s)  %s\n' "$name" "$wall" "$max_s" \
    "$mb" "$max_mb" "$verdict"
}

for name in ${ONLY:-remnant remnant5k longstrip}; do
  case $name in
    remnant) make_remnant "$work/$name" 1000 && run "$name" "$work/$name" 2.5 400 0 10 0 0 0 2 2 90 ;;
    remnant5k) make_remnant "$work/$name" 5000 && run "$name" "$work/$name" 10 1700 0 10 0 0 0 2 2 90 ;;
    longstrip) make_longstrip "$work/$name" && run "$name" "$work/$name" 30 3900 0 3 5 0 0 2 2 1 ;;
    *) echo "unknown job $name" >&2; exit 2 ;;
  esac
done
exit "$failed"
