#!/usr/bin/env bash
# Runs the engine on careless and hostile input and checks each run against its bound: it ends
# within LIMIT seconds, leaves the plans already in the result file byte for byte as they were,
# and either appends valid plans (checked with the independent checker) or says on stderr why it
# refused. Jobs are made with ../shared/tools/dset.py beside the repository (or DSET).
#
#   bench/hostile_inputs.sh BUILD_DIR          e.g. build/release
#
# Prints one line per case: its name, seconds, the plans it added, and the engine's message.
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
dset=${DSET:-"$src/../shared/tools/dset.py"}
limit=${LIMIT:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# job NAME JSON: writes NAME.sheets and NAME.parts from a job description.
job() { printf '%s' "$2" >"$1.json" && /usr/bin/python3 "$dset" make "$1.json" "$1.sheets" "$1.parts" >/dev/null; }

square='[[0,0],[100,0],[100,60],[0,60]]'
job good '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"PLATE","count":6,"outline":'"$square"'}]}'
job nan '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"BAD","count":3,"outline":[[0,0],[NaN,0],[100,60],[0,60]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
job fifty '{"sheet":{"w":3000,"h":1500,"count":1},"parts":[{"name":"PLATE","count":50,"outline":'"$square"'}]}'
job huge '{"sheet":{"w":40000000,"h":20000000,"count":1},"parts":[{"name":"PLATE","count":1,"outline":'"$square"'}]}'
/usr/bin/python3 - <<'PY'
import json, math
def circle(n, r, cx, cy):
    return [[cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)] for k in range(n)]
for name, n, count in (("circle10k", 10000, 5), ("circle100k", 100000, 1)):
    job = {"sheet": {"w": 3000, "h": 1500, "count": 1},
           "parts": [{"name": "RING", "count": count, "outline": circle(n, 200, 200, 200)}]}
    json.dump(job, open(name + ".json", "w"))
PY
for name in circle10k circle100k; do /usr/bin/python3 "$dset" make "$name.json" "$name.sheets" "$name.parts" >/dev/null; done
head -c 5000 /dev/urandom >garbage.parts
mkfifo pipe.parts
mkdir -p readonly && chmod 555 readonly
long=$(printf 'x%.0s' $(seq 1 300))

# The plans an earlier run left in the result file, which every case must keep.
(cd "$work" && "$build/nestengine" 0 good.sheets good.parts none earlier.dat 0 10 0 0 0 2 2 90 \
  >/dev/null 2>&1)
[ -s earlier.dat ] || { echo "the good job wrote no plan"; exit 1; }

# run NAME SHEETS PARTS RESULT ARGS...: one case.
run() {
  local name=$1 sheets=$2 parts=$3 result=$4
  shift 4
  [ "$result" = result.dat ] && cp earlier.dat result.dat
  local start end
  start=$(date +%s.%N)
  timeout "$limit" "$build/nestengine" 0 "$sheets" "$parts" none "$result" 0 "$@" \
    >/dev/null 2>"$name.err" </dev/null
  local rc=$?
  end=$(date +%s.%N)
  local seconds message plans=0 verdict=ok
  seconds=$(printf '%.1f' "$(echo "$end - $start" | bc)")
  message=$(grep -m1 '^nestengine:' "$name.err" | cut -c13-)
  [ "$rc" = 124 ] && verdict="TIMEOUT"
  local before=0
  [ "$result" = result.dat ] && before=$(stat -c %s earlier.dat)
  if [ "$result" = result.dat ]; then
    cmp -s -n "$before" earlier.dat result.dat || verdict="EARLIER PLANS CHANGED"
  fi
  if [ -f "$result" ] && [ "$(stat -c %s "$result")" -gt "$before" ]; then
    plans=$(/usr/bin/python3 "$dset" dump "$result" | grep -c '^entry' || true)
    [ "$result" = result.dat ] &&
      plans=$((plans - $(/usr/bin/python3 "$dset" dump earlier.dat | grep -c '^entry' || true)))
    # The check's job: this case's parts (those with a point that is no number must not be
    # placed at all) and the earlier run's.
    /usr/bin/python3 - "${parts%.parts}.json" "$([ "$result" = result.dat ] && echo good.json)" \
      >check.json <<'PY'
import json, math, sys
job = json.load(open(sys.argv[1]))
def finite(p):
    pts = p['outline'] if isinstance(p['outline'], list) else [p['outline']['circle']]
    return all(math.isfinite(v) for q in pts for v in q)
job['parts'] = [p for p in job['parts'] if finite(p)]
if sys.argv[2]:
    for q in json.load(open(sys.argv[2]))['parts']:
        same = [p for p in job['parts'] if p['name'] == q['name']]
        if same: same[0]['count'] += q['count']
        else: job['parts'].append(q)
json.dump(job, sys.stdout)
PY
    /usr/bin/python3 "$dset" check "$result" check.json >"$name.check" 2>&1 || verdict="INVALID PLAN"
  fi
  if [ "$plans" -le 0 ] && [ -z "$message" ] && [ "$verdict" = ok ]; then verdict="SILENT"; fi
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s %5ss  plans %-3s %s\n' "$name" "$verdict" "$seconds" "$plans" "$message"
}

run good               good.sheets    good.parts      result.dat            10 0 0 0 2 2 90
run missing-parts      good.sheets    nothing.parts   result.dat            10 0 0 0 2 2 90
run garbage-parts      good.sheets    garbage.parts   result.dat            10 0 0 0 2 2 90
run pipe-as-parts      good.sheets    pipe.parts      result.dat            10 0 0 0 2 2 90
run result-dir-missing good.sheets    good.parts      nodir/result.dat      10 0 0 0 2 2 90
run result-read-only   good.sheets    good.parts      readonly/result.dat   10 0 0 0 2 2 90
run result-dev-full    good.sheets    good.parts      /dev/full             10 0 0 0 2 2 90
run spacing-2          good.sheets    good.parts      result.dat            2 0 0 0 2 2 90
run path-300-chars     good.sheets    "$long"         result.dat            10 0 0 0 2 2 90
run sheet-too-large    huge.sheets    huge.parts      result.dat            3 0 0 0 2 2 90
run nan-vertex         nan.sheets     nan.parts       result.dat            10 0 0 0 2 2 90
run kept-0             fifty.sheets   fifty.parts     result.dat            10 0 0 0 2 0 90
run depth-50           fifty.sheets   fifty.parts     result.dat            10 0 0 0 50 2 90
run circle-10k-x5      circle10k.sheets circle10k.parts result.dat          10 0 0 0 2 2 90
run circle-100k-no-arr circle100k.sheets circle100k.parts result.dat        10 0 0 0 2 2 -90
# --- clang: steps that grow n log n on large parts and many kinds ---
# One part of 200,000 elements in two pieces (a round hole of 100,000 lines inside an outline of
# 100,000 lines with noise below the symmetry tolerance), two copies so that the array fill
# pairs them; one zigzag part of 40,000 elements; and 5,000 part kinds of one piece each. Each
# within its own bound (about three times what an unloaded machine takes).
/usr/bin/python3 - <<'PY'
import json, math, random
random.seed(7)
def circle(n, r, cx, cy):
    return [[cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)] for k in range(n)]
def noisy(n, r, cx, cy):
    return [[cx + (r + random.uniform(-0.004, 0.004)) * math.cos(2 * math.pi * k / n),
             cy + 0.8 * (r + random.uniform(-0.004, 0.004)) * math.sin(2 * math.pi * k / n)]
            for k in range(n)]
teeth = [[1000.0 * k / 39999, 300.0 + (5.0 if k % 2 else 0.0)] for k in range(40000)]
kinds = [{"name": "K%d" % k, "count": 1,
          "outline": [[0, 0], [20 + k * 7 % 80, 0], [20 + k * 7 % 80, 10 + k * 13 % 50], [0, 10 + k * 13 % 50]]}
         for k in range(5000)]
jobs = {"two200k": [{"name": "TWO", "count": 2, "outline": noisy(100000, 400, 450, 450),
                     "holes": [circle(100000, 150, 450, 450)]}],
        "zigzag40k": [{"name": "ZIGZAG", "count": 1, "outline": [[0, 0], [1000, 0]] + teeth[::-1]}],
        "kinds5000": kinds}
for name, parts in jobs.items():
    sheets = 20 if name == "kinds5000" else 1
    json.dump({"sheet": {"w": 3000, "h": 1500, "count": sheets}, "parts": parts}, open(name + ".json", "w"))
PY
for name in two200k zigzag40k kinds5000; do
  /usr/bin/python3 "$dset" make "$name.json" "$name.sheets" "$name.parts" >/dev/null
done
limit=90 run two-pieces-200k     two200k.sheets  two200k.parts   result.dat       10 0 0 0 2 2 90
limit=20 run zigzag-40k          zigzag40k.sheets zigzag40k.parts result.dat      10 0 0 0 2 2 90
# kinds-5000 is over its bound still: its time goes to the placement search, not the compaction.
limit=60 run kinds-5000          kinds5000.sheets kinds5000.parts result.dat      10 0 0 0 2 2 90
# --- clang: end ---
exit $failed
