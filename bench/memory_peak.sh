#!/usr/bin/env bash
# The real peak memory of the engine on jobs whose part kinds have many large orientations:
# two 2900 x 200 strips, and 24 large parts, on a 12000 x 3000 sheet at spacing 3 and a rotation
# step of 1 degree. Prints the peak resident size (/usr/bin/time -v) of each run beside the
# budget of the orientation rasters (3.5 GB, or half the free memory when that is less), and
# the engine's lines about orientations left out. A run longer than LIMIT seconds is stopped.
#
#   bench/memory_peak.sh BUILD_DIR          e.g. build/release
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
dset=${DSET:-"$src/../shared/tools/dset.py"}
limit=${LIMIT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

/usr/bin/python3 - <<'PY'
import json
sheet = {"w": 12000, "h": 3000, "count": 1}
strip = [[0, 0], [2900, 0], [2900, 200], [0, 200]]
json.dump({"sheet": sheet, "parts": [{"name": "STRIP", "count": 2, "outline": strip}]},
          open("strips.json", "w"))
parts = []
for k in range(24):
    w, h = 1500 + 37 * k, 400 + 11 * k
    parts.append({"name": "LARGE%d" % k, "count": 1,
                  "outline": [[0, 0], [w, 0], [w, h], [w // 3, h + 150], [0, h]]})
json.dump({"sheet": sheet, "parts": parts}, open("large.json", "w"))
PY
for name in strips large; do
  /usr/bin/python3 "$dset" make "$name.json" "$name.sheets" "$name.parts" >/dev/null
  timeout "$limit" /usr/bin/time -v "$build/nestengine" 0 "$name.sheets" "$name.parts" none \
    "$name.dat" 0 3 0 0 0 2 2 1 >/dev/null 2>"$name.err"
  rc=$?
  peak=$(grep 'Maximum resident set size' "$name.err" | awk '{print $NF}')
  wall=$(grep 'Elapsed (wall clock)' "$name.err" | awk '{print $NF}')
  printf '%-7s peak %s MB  wall %s  exit %s\n' "$name" "$(( ${peak:-0} / 1024 ))" "${wall:-?}" "$rc"
  grep '^nestengine:' "$name.err" | head -5
done
