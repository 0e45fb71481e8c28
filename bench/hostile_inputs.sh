#!/usr/bin/env bash
# Runs the engine on careless and hostile input and checks each run against its bound: it ends
# within LIMIT seconds, leaves the plans already in the result file byte for byte as they were,
# and either appends valid plans (checked with the independent checker) or says on stderr why it
# refused. Jobs are made with ../shared/tools/dset.py beside the repository (or DSET).
#
#   bench/hostile_inputs.sh BUILD_DIR [SANITIZER_BUILD_DIR]   e.g. build/release build/asan
#
# With a second build (ASan and UBSan) the cases that reach the edges of the integer ranges run
# on it too, and any report of a sanitizer fails them.
#
# Prints one line per case: its name, seconds, the plans it added, and the engine's message.
#
# LONG=1 also runs the case of 30 to 40 minutes (tiny-100k-3-sheets: 100,000 parts of 4 x 4
# on three sheets, with its placement count); without it the case is named as left out.
set -uo pipefail
build=$(cd "$1" && pwd)
sanitizer_build=${2:+$(cd "$2" && pwd)}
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
# put_thicknesses PARTS CFG VALUE...: writes the values as the thicknesses of the parts file's
# drawings in turn, and 12.5 as the default thickness of the settings file.
put_thicknesses() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
parts, cfg, values = sys.argv[1], sys.argv[2], [float(v) for v in sys.argv[3:]]
b = bytearray(open(parts, 'rb').read())
p = 132
for sila in values:
    struct.pack_into('<f', b, p + 84, sila)
    start, konc = struct.unpack_from('<II', b, p + 100)
    p += konc - start + 1
open(parts, 'wb').write(b)
c = bytearray(open(cfg, 'rb').read())
struct.pack_into('<d', c, 1448, 12.5)
open(cfg, 'wb').write(c)
PY
}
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
run result-dev-full    good.sheets    good.parts      /dev/full             10 0 0 0 2 2 90
run spacing-2          good.sheets    good.parts      result.dat            2 0 0 0 2 2 90
run path-300-chars     good.sheets    "$long"         result.dat            10 0 0 0 2 2 90
run sheet-too-large    huge.sheets    huge.parts      result.dat            3 0 0 0 2 2 90
run nan-vertex         nan.sheets     nan.parts       result.dat            10 0 0 0 2 2 90
run kept-0             fifty.sheets   fifty.parts     result.dat            10 0 0 0 2 0 90
run depth-50           fifty.sheets   fifty.parts     result.dat            10 0 0 0 50 2 90
run circle-10k-x5      circle10k.sheets circle10k.parts result.dat          10 0 0 0 2 2 90
run circle-100k-no-arr circle100k.sheets circle100k.parts result.dat        10 0 0 0 2 2 -90
# --- array fill: blocks past the edge, a part drawn outline first, copies small against the
# spacing ---
upright='[[0,0],[30,0],[30,100],[0,100]]'
job upfix '{"sheet":{"w":300,"h":940,"count":1},"parts":[{"name":"UPFIX","count":100,"stopka":3,"outline":'"$upright"'}]}'
job upmirror '{"sheet":{"w":300,"h":940,"count":1},"parts":[{"name":"UPFIX","count":100,"stopka":1,"outline":'"$upright"'}]}'
job tinypent '{"sheet":{"w":400,"h":200,"count":1},"parts":[{"name":"PENT","count":3,"outline":[[9.78,6.48],[5.07,10.0],[0.27,6.61],[2.0,1.0],[7.88,0.91]]}]}'
job rawfirst '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"RAW","count":3,"outline":[[0,0],[200,0],[200,100],[0,100]],"holes":[[[50,20],[50,80],[150,80],[150,20]]]},{"name":"PL","count":6,"outline":'"$square"'}]}'
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
# The outline before its hole.
dset.write_set('rawfirst.parts', 'PARTS', [
    {'name': 'RAW', 'kusu': 3, 'contours': [[(0, 0), (200, 0), (200, 100), (0, 100)],
                                            [(50, 20), (50, 80), (150, 80), (150, 20)]]},
    {'name': 'PL', 'kusu': 6, 'contours': [[(0, 0), (100, 0), (100, 60), (0, 60)]]}])
PY
# Each into a result file of its own: the checker takes one sheet for every plan of a file.
run upright-fixed-block upfix.sheets  upfix.parts     upfix.dat             5 60 0 0 2 2 90
run upright-mirror-block upmirror.sheets upmirror.parts upmirror.dat        5 60 0 0 2 2 90
run pentagon-half-space tinypent.sheets tinypent.parts tinypent.dat         20 0 0 0 1 2 90
run part-outline-first rawfirst.sheets rawfirst.parts  rawfirst.dat         5 0 0 0 2 2 90
grep -q 'part "RAW": a contour drawn before its outline' part-outline-first.err || {
  printf '%-22s %s\n' part-outline-first "MISSING LINE: the part drawn outline first is not named"
  failed=1
}
# Rings whose outline runs past its start (an overburn: the last arc goes on over the first),
# 4 and 100 copies: bound 0 overlaps, and no ring said to stay open.
cases=${CASES:-"$src/../shared/cases"}
for copies in 4 100; do
  dir="$cases/overburnt-ring"
  [ "$copies" = 100 ] && dir="$dir/100"
  if [ ! -f "$dir/parts.dat" ]; then
    printf '%-22s %s\n' "overburnt-ring-$copies" "skipped: no case in $dir"
    continue
  fi
  cp "$dir/sheets.dat" "ring$copies.sheets"
  cp "$dir/parts.dat" "ring$copies.parts"
  cp "$dir/job.json" "ring$copies.json"
  run "overburnt-ring-$copies" "ring$copies.sheets" "ring$copies.parts" "ring$copies.dat" \
    5 0 0 0 2 2 90
  grep -q ' overlaps=0 ' "overburnt-ring-$copies.check" 2>/dev/null || {
    printf '%-22s %s\n' "overburnt-ring-$copies" "OVERLAPS: rings laid over each other (bound 0)"
    failed=1
  }
  if grep -q 'stays open' "overburnt-ring-$copies.err"; then
    printf '%-22s %s\n' "overburnt-ring-$copies" "SAID OPEN: a ring run past its start is closed"
    failed=1
  fi
done
# --- array fill: end ---
# --- driver: replaced values, inputs passed over, depth 0 on the result file ---
# Every case must end with valid plans or a "nestengine:" line that names what was passed over.
job big2 '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"BIG","count":2,"outline":[[0,0],[1200,0],[1200,600],[0,600]]},{"name":"PLATE","count":5,"outline":'"$square"'}]}'
job zerosheet '{"sheet":{"w":0,"h":500,"count":1},"parts":[{"name":"PLATE","count":6,"outline":'"$square"'}]}'
job infpart '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"INF","count":3,"outline":[[0,0],[Infinity,0],[100,60],[0,60]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, math, shutil, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
plate = [(0, 0), (100, 0), (100, 60), (0, 60)]
def sheet(path, contours):
    dset.write_set(path, 'SHEETS', [{'name': 'SHEET', 'kusu': 1, 'contours': contours}])
rect = [(0, 0), (1000, 0), (1000, 500), (0, 500)]
hole = [(350, 150), (350, 350), (650, 350), (650, 150)]
sheet('holefirst.sheets', [hole, rect])
sheet('holelast.sheets', [rect, hole])
sheet('lsheet.sheets', [[(0, 0), (1000, 0), (1000, 300), (800, 300), (800, 500), (0, 500)]])
sheet('round.sheets', [{'circle': [500, 500, 500], 'ccw': True}])
c, s_ = math.cos(math.radians(30)), math.sin(math.radians(30))
sheet('turned.sheets', [[(x * c - y * s_, x * s_ + y * c) for x, y in rect]])
dset.write_set('plates47.parts', 'PARTS', [{'name': 'PLATE47', 'kusu': 47, 'contours': [[(0, 0), (60, 0), (60, 40), (0, 40)]]}])
# Outlines that stay open: the closing line of the last contour is left out.
closing = dset.encode_contours
def open_last(contours):
    blob, start = closing(contours)
    tail = 2 + 16 + 2 + 2   # the closing line record, then the section's end codes
    return blob[:len(blob) - tail] + blob[len(blob) - 4:], start
dset.encode_contours = open_last
sheet('opensheet.sheets', [rect])
dset.write_set('openpart.parts', 'PARTS', [{'name': 'OPEN-U', 'kusu': 2, 'contours': [plate]}])
dset.encode_contours = closing
PY
cp good.json holefirst.json; cp good.json holelast.json; cp good.json opensheet.json
cp good.json zerosheet.json
printf '%s' '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"PLATE47","count":47,"outline":[[0,0],[60,0],[60,40],[0,40]]}]}' >plates47.json
printf '%s' '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"OPEN-U","count":2,"outline":'"$square"'}]}' >openpart.json

# driver_case NAME KEEP RESULT ARGS...: a run whose fields are all given (after the program name);
# passes when it ends in time with a "nestengine:" line, the file KEEP (an input) is unchanged
# and, with RESULT result.dat, the earlier plans stay and what it adds passes the checker.
driver_case() {
  local name=$1 keep=$2 result=$3
  shift 3
  [ "$result" = result.dat ] && cp earlier.dat result.dat
  [ -n "$keep" ] && cp "$keep" "$name.kept"
  local start end verdict=ok
  start=$(date +%s.%N)
  timeout "$limit" "$build/nestengine" "$@" >/dev/null 2>"$name.err" </dev/null
  local rc=$?
  end=$(date +%s.%N)
  [ "$rc" = 124 ] && verdict=TIMEOUT
  local message
  message=$(grep -m1 '^nestengine:' "$name.err" | cut -c13-)
  [ -z "$message" ] && [ "$verdict" = ok ] && verdict=SILENT
  if [ -n "$keep" ] && ! cmp -s "$keep" "$name.kept"; then verdict="INPUT CHANGED"; fi
  if [ "$result" = result.dat ]; then
    cmp -s -n "$(stat -c %s earlier.dat)" earlier.dat result.dat || verdict="EARLIER PLANS CHANGED"
    /usr/bin/python3 - good.json >check.json <<'PY'
import json, sys
job = json.load(open(sys.argv[1]))
for p in job['parts']: p['count'] *= 2
json.dump(job, sys.stdout)
PY
    /usr/bin/python3 "$dset" check result.dat check.json >"$name.check" 2>&1 || verdict="INVALID PLAN"
  fi
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s %5ss  %s\n' "$name" "$verdict" "$(printf '%.1f' "$(echo "$end - $start" | bc)")" \
    "$message"
}

run fits-no-sheet      big2.sheets    big2.parts      result.dat            10 0 0 0 2 2 90
run spacing-240        good.sheets    good.parts      result.dat            240 0 0 0 2 2 90
run spacing-1e-300     good.sheets    good.parts      result.dat            1e-300 0 0 0 2 2 90
run sheet-zero-size    zerosheet.sheets good.parts    result.dat            10 0 0 0 2 2 90
run sheet-open         opensheet.sheets good.parts    result.dat            10 0 0 0 2 2 90
run part-open          good.sheets    openpart.parts  result.dat            10 0 0 0 2 2 90
run part-infinite      infpart.sheets infpart.parts   result.dat            10 0 0 0 2 2 90
run depth-minus-1      good.sheets    good.parts      result.dat            10 0 0 0 -1 2 90
run depth-int-min      good.sheets    good.parts      result.dat            10 0 0 0 -2147483648 2 90
run edge-negative      good.sheets    good.parts      result.dat            10 -5 0 0 2 2 90
run edge-nan           good.sheets    good.parts      result.dat            10 nan 0 0 2 2 90
run depth0-l-sheet     lsheet.sheets  good.parts      result.dat            10 0 0 0 0 2 90
run depth0-round-sheet round.sheets   good.parts      result.dat            10 0 0 0 0 2 90
run depth0-turned-30   turned.sheets  good.parts      result.dat            10 0 0 0 0 2 90
driver_case useocc-2            ""         result.dat 0 good.sheets good.parts good.parts result.dat 2 10 0 0 0 2 2 90
driver_case useocc-1-none       ""         result.dat 0 good.sheets good.parts none result.dat 1 10 0 0 0 2 2 90
driver_case useocc-1-typo       ""         result.dat 0 good.sheets good.parts ocupied.dat result.dat 1 10 0 0 0 2 2 90
driver_case depth0-result-parts good.parts  good.parts 0 good.sheets good.parts none good.parts 0 10 0 0 0 0 2 90
driver_case depth0-result-sheets good.sheets good.sheets 0 good.sheets good.parts none ./good.sheets 0 10 0 0 0 0 2 90
ln -sf good.parts link.parts
driver_case depth0-result-link  good.parts  link.parts 0 good.sheets good.parts none link.parts 0 10 0 0 0 0 2 90
driver_case depth0-result-occ   good.parts  good.parts 0 good.sheets fifty.parts good.parts good.parts 1 10 0 0 0 0 2 90
# A host that starts the engine with standard error closed, under a file-size limit just above
# the earlier plans: the plan that cannot be written is said to nowhere, and the file keeps its
# plans byte for byte (the line must not take the result file's place).
cp earlier.dat stderr-closed.dat
blocks=$((($(stat -c %s earlier.dat) + 1023) / 1024))
(ulimit -f "$blocks" && timeout "$limit" "$build/nestengine" 0 good.sheets good.parts none \
  stderr-closed.dat 0 10 0 0 0 2 2 90 >/dev/null 2>&- </dev/null)
rc=$?
verdict=ok
[ "$rc" -ge 124 ] && verdict="ENDED($rc)"
cmp -s earlier.dat stderr-closed.dat || verdict="FILE CHANGED"
[ "$verdict" = ok ] || failed=1
printf '%-22s %-6s %s\n' stderr-closed-ulimit "$verdict" "status $rc"
# With USEOCC 0 the occupied-area path is no file the run reads: it may be the result, in both
# modes, and gets the plans.
for depth in 2 0; do
  cp earlier.dat occ-unused.dat
  timeout "$limit" "$build/nestengine" 0 good.sheets good.parts occ-unused.dat occ-unused.dat 0 10 \
    0 0 0 "$depth" 2 90 >/dev/null 2>occ-unused.err </dev/null
  verdict=ok
  entries=$(/usr/bin/python3 "$dset" dump occ-unused.dat | grep -c '^entry' || true)
  earlier_entries=$(/usr/bin/python3 "$dset" dump earlier.dat | grep -c '^entry' || true)
  if [ "$depth" = 2 ]; then
    [ "$entries" -gt "$earlier_entries" ] || verdict="NO PLAN"
    cmp -s -n "$(stat -c %s earlier.dat)" earlier.dat occ-unused.dat || verdict="EARLIER PLANS CHANGED"
  else
    [ "$entries" -ge 1 ] || verdict="NO PLAN"
  fi
  grep -q 'result file' occ-unused.err && verdict="REFUSED"
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s plans %s\n' "occ-unused-depth-$depth" "$verdict" "$entries"
done
# Two parts named "B7" and "b7" with streams of one length, of other grades and thicknesses:
# every plan drawing keeps its own part's; a part thickness that is no number is said and no
# plan carries it. A spacing just below 3 is said as given.
job b7 '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"B7","count":3,"outline":'"$square"'},{"name":"b7","count":3,"outline":[[0,0],[80,0],[80,40],[0,40]]}]}'
/usr/bin/python3 - <<'PY'
import shutil, struct
def patch(src, dst, fields):
    b = bytearray(open(src, 'rb').read()); p = 132
    for grade, thickness in fields:
        struct.pack_into('<16s', b, p + 24, grade.encode()); struct.pack_into('<f', b, p + 84, thickness)
        start, konc = struct.unpack_from('<II', b, p + 100); p += konc - start + 1
    open(dst, 'wb').write(b)
patch('b7.parts', 'b7.parts', [('HARDOX', 30.0), ('DC01', 1.5)])
patch('good.parts', 'nanthick.parts', [('S235', float('nan'))])
PY
cp good.sheets nanthick.sheets; cp good.json nanthick.json
# plan_fields RESULT: per drawing of every plan, its area per piece, grade and thickness.
plan_fields() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(); at = 0
while at + 132 <= len(b):
    n = struct.unpack_from('<H', b, at + 124)[0]; end = struct.unpack_from('<I', b, at + 108)[0]
    p = at + 132
    for _ in range(n):
        grade = b[p + 24:p + 40].split(b'\0')[0].decode('latin-1')
        net, thick = struct.unpack_from('<ff', b, p + 80); kusu = struct.unpack_from('<i', b, p + 92)[0]
        print('%.0f %s %s' % (net / max(kusu, 1), grade, thick))
        p = struct.unpack_from('<I', b, p + 104)[0] + 1
    if end < at: break
    at = end + 1
PY
}
for depth in 2 0; do
  (timeout "$limit" "$build/nestengine" 0 b7.sheets b7.parts none b7-$depth.dat 0 10 0 0 0 "$depth" \
    2 90 >/dev/null 2>/dev/null </dev/null)
  verdict=ok
  fields=$(plan_fields b7-$depth.dat)
  [ -n "$fields" ] || verdict="NO PLAN"
  echo "$fields" | grep -v -e '^6000 HARDOX 30.0$' -e '^3200 DC01 1.5$' | grep -q . && verdict="SWAPPED"
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s %s\n' "same-name-b7-depth-$depth" "$verdict" "$(echo "$fields" | sort | uniq -c | tr -s ' \n' ' ')"
done
run thickness-nan      nanthick.sheets nanthick.parts result.dat            10 0 0 0 2 2 90
grep -q 'has the thickness nan' thickness-nan.err || { echo "thickness-nan: MISSING LINE"; failed=1; }
plan_fields result.dat | grep -qi 'nan' && { echo "thickness-nan: NAN IN A PLAN"; failed=1; }
run spacing-2.9999999  good.sheets    good.parts      result.dat            2.9999999 0 0 0 2 2 90
grep -q 'the spacing 2.9999999 is below 3' spacing-2.9999999.err ||
  { echo "spacing-2.9999999: THE SPACING NOT SAID AS GIVEN"; failed=1; }
# A kind on its last try after a compaction is not given up in the pockets too small for it that
# the regions' smallest-first order brings first: the rings go into the free room beside them.
# Bound: at least 301 of the 309 pieces in a valid plan (297 while the rings were given up).
job rings '{"sheet":{"count":1,"w":2477.0,"h":2477.0},"parts":[{"name":"P0_ring_sm","stopka":2,"outline":{"circle":[795.737,563.515,84.317]},"holes":[{"circle":[795.737,563.515,54.637]}],"count":49},{"name":"P2_circ_ti","stopka":0,"outline":{"circle":[9.846,9.846,9.846]},"count":175},{"name":"P3_L_me","stopka":0,"outline":[[0.0,0.0],[728.057,0.0],[728.057,422.859],[410.52,422.859],[410.52,808.431],[0.0,808.431]],"count":2},{"name":"P5_irre_sm","stopka":0,"outline":[[63.755,152.218],[52.159,209.444],[36.386,174.473],[17.076,184.901],[0.0,0.0],[61.385,53.288]],"count":81},{"name":"P7_cros_la","stopka":2,"outline":[[514.128,0.0],[895.381,0.0],[895.381,485.074],[1337.355,485.074],[1337.355,1065.932],[895.381,1065.932],[895.381,1523.781],[514.128,1523.781],[514.128,1065.932],[0.0,1065.932],[0.0,485.074],[514.128,485.074]],"count":2}]}'
rm -f rings.dat
timeout "$limit" "$build/nestengine" 0 rings.sheets rings.parts none rings.dat 0 15 30 0 0 1 2 30 \
  >/dev/null 2>rings.err </dev/null
verdict=ok
placed=$(/usr/bin/python3 "$dset" check rings.dat rings.json --spacing 15 2>/dev/null |
  sed -n 's/^summary .* placed=\([0-9]*\)\/.*/\1/p') || verdict="INVALID PLAN"
[ -n "$placed" ] || { placed=0; verdict="NO PLAN"; }
[ "$verdict" = ok ] && [ "$placed" -lt 301 ] && verdict="RINGS LEFT OUT"
[ "$verdict" = ok ] || failed=1
printf '%-22s %-6s placed %s\n' rings-last-try "$verdict" "$placed"
# --- end driver ---
# --- files: damaged parts files, a file-size limit, a kill during a write, concurrent first runs,
# a corrupt settings file, a result file held by another program ---
# A parts file of three kinds, damaged in the ways a drawing gets lost; each case must name the
# drawings it could not read (the plans of the others are checked as usual).
job three '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"A","count":2,"outline":'"$square"'},{"name":"B","count":2,"outline":[[0,0],[80,0],[80,80],[0,80]]},{"name":"C","count":2,"outline":[[0,0],[120,0],[120,40],[0,40]]}]}'
/usr/bin/python3 - <<'PY'
import shutil, struct
data = bytearray(open('three.parts', 'rb').read())
heads, p = [], 132
for _ in range(struct.unpack_from('<H', data, 124)[0]):
    start, konc = struct.unpack_from('<II', data, p + 100)
    heads.append(p); p += konc - start + 1
def damaged(name, edit):
    b = bytearray(data); edit(b)
    open(name + '.parts', 'wb').write(b); shutil.copy('three.json', name + '.json')
def konc(n, f):
    return lambda b: struct.pack_into('<I', b, heads[n] + 104, f(*struct.unpack_from('<II', b, heads[n] + 100)))
damaged('konc-below-start', konc(1, lambda start, end: start - 1))
damaged('span-40-short', konc(0, lambda start, end: end - 40))
damaged('ends-in-stream', lambda b: b.__delitem__(slice(len(b) - 30, None)))
damaged('konc-50mb-past', konc(2, lambda start, end: end + 50_000_000))
PY
job many '{"sheet":{"w":400,"h":300,"count":40},"parts":[{"name":"PLATE","count":150,"outline":'"$square"'},{"name":"DISC","count":40,"outline":{"circle":[50,50,50]}}]}'
# The runs of a case of several runs go in a folder of their own with settings, so that no
# settings load waits.
mkdir -p fdir && cp good.sheets good.parts many.sheets many.parts "$src/examples/NewCFG.CFG" fdir/
files_engine() { (cd "$work/fdir" && timeout "$limit" "$build/nestengine" 0 "$@" </dev/null); }
# files_said NAME WORDS: the case's stderr must hold WORDS.
files_said() {
  grep -q -- "$2" "$1.err" && return 0
  printf '%-22s %s\n' "$1" "MISSING LINE: no \"$2\" on stderr"
  failed=1
}
# files_case NAME VERDICT DETAIL: one line in the form of run's.
files_case() {
  [ "$2" = ok ] || failed=1
  printf '%-22s %-6s %s\n' "$1" "$2" "$3"
}
# The entries of a result file's chain as the engine walks it, and dset_list's status.
files_chain() { "$build/dset_list" "$1" 2>/dev/null | grep -c '^entry'; }

# A file-size limit just above what the result file holds: the plan fails as on a full disk, the
# engine ends with its run time, the file keeps its plans and nothing more.
files_ulimit() {
  cp earlier.dat ulimit.dat
  local blocks=$((($(stat -c %s earlier.dat) + 1023) / 1024)) rc verdict=ok
  (ulimit -f "$blocks" && timeout "$limit" "$build/nestengine" 0 good.sheets good.parts none \
    ulimit.dat 0 10 0 0 0 2 2 90 >/dev/null 2>ulimit-f.err </dev/null)
  rc=$?
  [ "$rc" -ge 128 ] && verdict="KILLED($rc)"
  cmp -s earlier.dat ulimit.dat || verdict="FILE CHANGED"
  grep -q 'File too large' ulimit-f.err || verdict="SILENT"
  files_case ulimit-f "$verdict" "status $rc; $(grep -m1 '^nestengine:' ulimit-f.err | cut -c13-)"
}

# What a kill in the middle of a write leaves (the chain, the new entry's header that marks no
# entry yet, part of its body), made from a real plan; then real kills at staggered moments of a
# run that writes many plans. dset_list lists the chain only and says what lies beyond it; a later
# run appends right after the chain.
files_kill() {
  local verdict=ok chain detail rc
  cp earlier.dat fdir/killed.dat
  files_engine good.sheets good.parts none killed.dat 0 10 0 0 0 2 2 90 >/dev/null 2>&1
  local at
  at=$(stat -c %s earlier.dat)
  truncate -s $((at + 132 + 300)) fdir/killed.dat
  /usr/bin/python3 -c "
import struct
b = bytearray(open('fdir/killed.dat', 'rb').read()); at = $at
struct.pack_into('<I', b, at + 108, struct.unpack_from('<I', b, at + 104)[0])
open('fdir/killed.dat', 'wb').write(b)"
  chain=$(files_chain earlier.dat)
  "$build/dset_list" fdir/killed.dat >kill-list.out 2>&1
  rc=$?
  [ "$rc" = 1 ] || verdict="DSET_LIST STATUS $rc"
  [ "$(grep -c '^entry' kill-list.out)" = "$chain" ] || verdict="WRONG CHAIN"
  grep -q 'bytes beyond the last valid entry' kill-list.out || verdict="NO BEYOND LINE"
  detail="$(grep -m1 'bytes beyond' kill-list.out)"
  files_engine good.sheets good.parts none killed.dat 0 10 0 0 0 2 2 90 >/dev/null 2>&1
  [ "$(files_chain fdir/killed.dat)" = $((chain * 2)) ] || verdict="PLAN LOST AFTER KILL"
  cmp -s -n "$at" earlier.dat fdir/killed.dat || verdict="EARLIER PLANS CHANGED"
  # Real kills at staggered moments of a run that writes 15 plans in about half a second.
  local k before after beyond=0
  for k in 0.05 0.1 0.15 0.2 0.25 0.3 0.35 0.4 0.45 0.5; do
    cp earlier.dat fdir/kills.dat
    (cd fdir && timeout -s KILL "$k" "$build/nestengine" 0 many.sheets many.parts none kills.dat \
      0 5 0 0 0 2 2 90 >/dev/null 2>&1 </dev/null) 2>/dev/null
    before=$(files_chain fdir/kills.dat)
    "$build/dset_list" fdir/kills.dat >kills-list.out 2>&1
    rc=$?
    [ "$rc" = 1 ] && beyond=$((beyond + 1))
    { [ "$rc" = 0 ] || { [ "$rc" = 1 ] && grep -q 'bytes beyond' kills-list.out; }; } ||
      verdict="DSET_LIST STATUS $rc AFTER KILL AT $k s"
    files_engine good.sheets good.parts none kills.dat 0 10 0 0 0 2 2 90 >/dev/null 2>&1
    after=$(files_chain fdir/kills.dat)
    [ "$after" = $((before + chain)) ] || verdict="PLAN LOST AFTER KILL AT $k s"
    cmp -s -n "$at" earlier.dat fdir/kills.dat || verdict="EARLIER PLANS CHANGED"
  done
  files_case kill-then-dset_list "$verdict" "$detail; 10 real kills, $beyond left bytes beyond"
}

# Eight engines started together on a result file that does not exist yet, again and again:
# every plan of every engine is in the chain, and none of them says anything.
files_concurrent() {
  local rounds=${FILES_ROUNDS:-20} per verdict=ok round n lost=0 said=0
  per=$(files_chain earlier.dat)
  for ((round = 0; round < rounds; round++)); do
    rm -f fdir/concurrent.dat
    for ((n = 0; n < 8; n++)); do
      files_engine good.sheets good.parts none concurrent.dat 0 10 0 0 0 2 2 90 >/dev/null \
        2>"concurrent-$n.err" &
    done
    wait
    [ "$(files_chain fdir/concurrent.dat)" = $((8 * per)) ] || lost=$((lost + 1))
    cat concurrent-*.err | grep -q '^nestengine:' && said=$((said + 1))
  done
  [ "$lost" = 0 ] || verdict="PLANS LOST"
  [ "$said" = 0 ] || verdict="MESSAGES"
  files_case concurrent-8-first "$verdict" "$rounds rounds of 8: $lost lost a plan, $said spoke"
}

# Settings of random bytes (200 MB, the rest sparse) with a thickness that a float cannot hold:
# the plans hold finite thicknesses of 0 or more, and a line names what was replaced.
files_settings() {
  local verdict=ok
  mkdir -p cfg && cp good.sheets good.parts cfg/ && rm -f cfg/result.dat
  head -c 1000000 /dev/urandom >cfg/NewCFG.CFG
  /usr/bin/python3 -c "
import struct
b = bytearray(open('cfg/NewCFG.CFG', 'rb').read())
struct.pack_into('<d', b, 1448, -1.43e300)
open('cfg/NewCFG.CFG', 'wb').write(b)"
  truncate -s 200M cfg/NewCFG.CFG
  (cd cfg && timeout "$limit" "$build/nestengine" 0 good.sheets good.parts none result.dat 0 10 0 \
    0 0 2 2 90 >/dev/null 2>../settings.err </dev/null)
  [ -s cfg/result.dat ] || verdict="NO PLAN"
  /usr/bin/python3 "$dset" check cfg/result.dat good.json >settings.check 2>&1 || verdict="INVALID PLAN"
  /usr/bin/python3 - cfg/result.dat <<'PY' || verdict="BAD THICKNESS"
import math, struct, sys
data, pos = open(sys.argv[1], 'rb').read(), 0
while pos + 132 <= len(data):
    sila, = struct.unpack_from('<f', data, pos + 100)
    assert math.isfinite(sila) and sila >= 0, sila
    p = pos + 132
    for _ in range(struct.unpack_from('<H', data, pos + 124)[0]):
        sila, start, konc = struct.unpack_from('<f', data, p + 84) + struct.unpack_from('<II', data, p + 100)
        assert math.isfinite(sila) and sila >= 0, sila
        p += konc - start + 1
    pos = struct.unpack_from('<I', data, pos + 108)[0] + 1
PY
  grep -q 'default thickness -1.43e+300 (0 is used)' settings.err || verdict="SILENT"
  files_case settings-random-200M "$verdict" "$(grep -m1 'settings file' settings.err | cut -c13-)"
}

# A result file that another program holds locked: the plan is lost with the reason in the
# system's words for a held file, and the file is left as it was.
files_locked() {
  local verdict=ok
  cp earlier.dat locked.dat
  flock -x locked.dat sleep 8 &
  local holder=$!
  sleep 0.3
  timeout "$limit" "$build/nestengine" 0 good.sheets good.parts none locked.dat 0 10 0 0 0 2 2 \
    90 >/dev/null 2>locked.err </dev/null
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  cmp -s earlier.dat locked.dat || verdict="FILE CHANGED"
  grep -q 'another program holds it open' locked.err || verdict="SILENT"
  grep -q 'Broken pipe' locked.err && verdict="WRONG REASON"
  files_case result-locked "$verdict" "$(grep -m1 'another program' locked.err | cut -c13-)"
}

run konc-below-start   three.sheets   konc-below-start.parts result.dat     10 0 0 0 2 2 90
files_said konc-below-start 'drawings 2 to 3 are not read'
run span-40-short      three.sheets   span-40-short.parts result.dat        10 0 0 0 2 2 90
files_said span-40-short 'drawings 2 to 3 are not read'
run ends-in-stream     three.sheets   ends-in-stream.parts result.dat       10 0 0 0 2 2 90
files_said ends-in-stream 'drawing 3 is not read'
run konc-50mb-past     three.sheets   konc-50mb-past.parts result.dat       10 0 0 0 2 2 90
files_said konc-50mb-past 'drawing 3 is not read'
# Drawings past the header's count: the count says 2 of the three drawings, and 65,537 drawings
# whose 16-bit count wraps round to 1. The drawings counted are nested; one line names the bytes
# and the drawings behind them.
/usr/bin/python3 - <<'PY'
import json, shutil, struct
data = bytearray(open('three.parts', 'rb').read())
struct.pack_into('<H', data, 124, 2)
open('count-2-of-3.parts', 'wb').write(data)
job = json.load(open('three.json'))
job['parts'] = job['parts'][:2]
json.dump(job, open('count-2-of-3.json', 'w'))
# 65,537 copies of the first drawing of the good parts file, chained, the count wrapped to 1.
good = open('good.parts', 'rb').read()
start, konc = struct.unpack_from('<II', good, 132 + 100)
drawing = good[132:132 + konc - start + 1]
out = bytearray(good[:132])
for _ in range(65537):
    d = bytearray(drawing)
    struct.pack_into('<II', d, 100, len(out), len(out) + len(d) - 1)
    out += d
struct.pack_into('<H', out, 124, 65537 & 0xFFFF)
struct.pack_into('<II', out, 104, 0, len(out) - 1)
open('wrapped-65537.parts', 'wb').write(out)
shutil.copy('good.json', 'wrapped-65537.json')
PY
run count-2-of-3       three.sheets   count-2-of-3.parts result.dat         10 0 0 0 2 2 90
files_said count-2-of-3 'lists 2 drawings in its header, but its entry holds .* (1 more drawing)'
limit=20 run wrapped-65537 good.sheets wrapped-65537.parts result.dat       10 0 0 0 2 2 90
files_said wrapped-65537 'lists 1 drawing in its header, but .* (65536 more drawings)'
# Parts without a thickness (NaN twice, one 0) beside settings whose default thickness is 12.5:
# every plan and every drawing of it holds 12.5, also the triangles whose pattern cache borrows
# the drawing's thickness field, and all 63 pieces are placed.
files_thickness() {
  local verdict=ok
  mkdir -p sila && cp "$src/examples/NewCFG.CFG" sila/ && rm -f sila/result.dat
  job sila/nosila '{"sheet":{"w":1000,"h":600,"count":1},"parts":[{"name":"TRINAN","count":30,"outline":[[0,0],[100,0],[0,60]]},{"name":"TRIZERO","count":30,"outline":[[0,0],[90,0],[0,50]]},{"name":"RECTNAN","count":3,"outline":[[0,0],[70,0],[70,40],[0,40]]}]}'
  put_thicknesses sila/nosila.parts sila/NewCFG.CFG nan 0 nan
  (cd sila && timeout "$limit" "$build/nestengine" 0 nosila.sheets nosila.parts none result.dat 0 \
    5 0 0 0 2 2 90 >/dev/null 2>../thickness-default.err </dev/null)
  [ -s sila/result.dat ] || verdict="NO PLAN"
  /usr/bin/python3 "$dset" check sila/result.dat sila/nosila.json >thickness-default.check 2>&1 ||
    verdict="INVALID PLAN"
  grep -q 'placed=63/63' thickness-default.check || verdict="PIECES LEFT OUT"
  /usr/bin/python3 - sila/result.dat <<'PY' || verdict="NOT ONE THICKNESS"
import struct, sys
data, pos, seen = open(sys.argv[1], 'rb').read(), 0, set()
while pos + 132 <= len(data):
    seen.add(struct.unpack_from('<f', data, pos + 100)[0])
    p = pos + 132
    for _ in range(struct.unpack_from('<H', data, pos + 124)[0]):
        sila, start, konc = struct.unpack_from('<f', data, p + 84) + struct.unpack_from('<II', data, p + 100)
        seen.add(sila)
        p += konc - start + 1
    pos = struct.unpack_from('<I', data, pos + 108)[0] + 1
assert seen == {12.5}, seen
PY
  files_case thickness-default "$verdict" "$(grep -m1 'has the thickness nan' thickness-default.err | cut -c13-)"
}
files_thickness
files_ulimit
files_kill
files_concurrent
files_settings
files_locked
# --- files: end ---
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
limit=60 run kinds-5000          kinds5000.sheets kinds5000.parts result.dat      10 0 0 0 2 2 90
# --- clang: end ---
# --- memory: runs under an address-space limit, on all processors ---
# The engine's memory is limited (ulimit -v, in KB) through a stand-in for the program that sets
# the limit and starts the real one; the checker and the rest of the script run without it.
# Each run must end with valid plans, or a "nestengine:" line saying that memory ran out, and
# never with a crash.
limited_build() {
  local kb=$1 dir="$work/limit-$1"
  mkdir -p "$dir"
  printf '#!/bin/sh\nulimit -v %s\nexec "%s/nestengine" "$@"\n' "$kb" "$build" >"$dir/nestengine"
  chmod +x "$dir/nestengine"
  echo "$dir"
}
for kind in wide irregular; do
  mkdir -p "$work/$kind-job"
  "$build/make_job" "$kind" 1 "$work/$kind-job" >/dev/null
  cp "$work/$kind-job/sheets.dat" "$kind.sheets"
  cp "$work/$kind-job/parts.dat" "$kind.parts"
  cp "$work/$kind-job/job.json" "$kind.json"
done
read -r _ wide_args <"$work/wide-job/args.txt"
read -r _ irregular_args <"$work/irregular-job/args.txt"
# The irregular job takes about 100 s with all the memory it wants: these runs get a bound of
# their own.
unlimited_build=$build
unlimited_limit=$limit
limit=${MEM_LIMIT:-300}
for case in "wide 600000" "wide 512000" "wide 300000" "wide 256000" "irregular 512000" \
  "irregular 256000"; do
  read -r kind kb <<<"$case"
  args=${kind}_args
  build=$(limited_build "$kb")
  # shellcheck disable=SC2086
  run "$kind-vmem-${kb%000}M" "$kind.sheets" "$kind.parts" result.dat ${!args}
  build=$unlimited_build
done
limit=$unlimited_limit
# --- memory: end ---
# --- limits: the drawings a plan can list, drawings without an outline, plans under memory
# pressure, depth 0 with nothing to nest ---
# 100,000 parts of 4 x 4 on a sheet of three: a sheet takes no more than the 65535 drawings a
# plan can list and the rest go on to the next one, so every plan is written and every part
# placed. Bound of its own: tens of thousands of placements.
if [ -z "${LONG:-}" ]; then
  printf '%-22s %s\n' tiny-100k-3-sheets "left out (30 to 40 minutes): LONG=1 runs it"
else
job tiny '{"sheet":{"w":3000,"h":1500,"count":3},"parts":[{"name":"TINY","count":100000,"outline":[[0,0],[4,0],[4,4],[0,4]]}]}'
limit=${TINY_LIMIT:-3600} run tiny-100k-3-sheets tiny.sheets tiny.parts result.dat 3 0 0 0 2 2 90
/usr/bin/python3 - result.dat "$(stat -c %s earlier.dat)" <<'PY' || failed=1
import struct, sys
data, pos, placed, most = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), 0, 0
while pos + 132 <= len(data):
    count = struct.unpack_from('<H', data, pos + 124)[0]
    most, p = max(most, count), pos + 132
    for _ in range(count):
        kusu, start, konc = struct.unpack_from('<i', data, p + 92) + struct.unpack_from('<II', data, p + 100)
        placed += kusu
        p += konc - start + 1
    pos = struct.unpack_from('<I', data, pos + 108)[0] + 1
verdict = 'ok' if placed == 100000 and most <= 65535 else 'PARTS LOST'
print('%-22s %-6s placed %d of 100000, at most %d drawings a plan' % ('tiny-100k-placed', verdict, placed, most))
sys.exit(verdict != 'ok')
PY
fi
# A parts file of 400 MB: four drawings of 100 MB whose streams are zeros (line records, no
# head move and no cut section), then one plate. Each is named and left out as it is read (the
# head move it lacks would take its stream past the 100 MB a stream may have, which the line
# names), so the run stays far below 1 GB (the limit it runs under) and writes the plates' plan.
/usr/bin/python3 - <<'PY'
import shutil, struct
data = open('good.parts', 'rb').read()
lh, blob, n, size = bytearray(data[132:248]), data[248:], 4, 100_000_000
with open('zeros.parts', 'wb') as f:
    pos = 132
    f.seek(pos)
    for i in range(n):
        head = bytearray(lh)
        head[:24] = (b'ZERO%d' % (i + 1)).ljust(24, b'\0')
        struct.pack_into('<II', head, 100, pos, pos + 115 + size)
        f.write(head)
        f.seek(size, 1)
        pos += 116 + size
    struct.pack_into('<II', lh, 100, pos, pos + 115 + len(blob))
    f.write(lh + blob)
    head = bytearray(data[:132])
    struct.pack_into('<I', head, 108, pos + 116 + len(blob) - 1)
    struct.pack_into('<H', head, 124, n + 1)
    f.seek(0)
    f.write(head)
shutil.copy('good.json', 'zeros.json')
PY
build=$(limited_build 1000000)
run zeros-400M-no-outline good.sheets    zeros.parts     result.dat            10 0 0 0 2 2 90
build=$unlimited_build
files_said zeros-400M-no-outline 'drawing 4 "ZERO4" of the drawing-set file "zeros.parts" does not begin with a positioning move, and with one its stream of 100000000 bytes would pass the 100000000 bytes a stream may have'
# The irregular job on one processor with the memory it wants and under 250 MB: when their plans
# differ, the run with less memory must say that memory ran out.
limits_memory() {
  local verdict=ok dir="$work/limits-memory" bound=${MEM_LIMIT:-900}
  mkdir -p "$dir" && cp irregular.sheets irregular.parts "$src/examples/NewCFG.CFG" "$dir/"
  # shellcheck disable=SC2086
  (cd "$dir" && taskset -c 0 timeout "$bound" "$build/nestengine" 0 irregular.sheets \
    irregular.parts none full.dat 0 $irregular_args >/dev/null 2>full.err </dev/null)
  # shellcheck disable=SC2086
  (cd "$dir" && ulimit -v 256000 && taskset -c 0 timeout "$bound" "$build/nestengine" 0 \
    irregular.sheets irregular.parts none short.dat 0 $irregular_args >/dev/null 2>short.err \
    </dev/null)
  [ -s "$dir/full.dat" ] && [ -s "$dir/short.dat" ] || verdict="NO PLAN"
  /usr/bin/python3 "$dset" check "$dir/short.dat" irregular.json >limits-memory.check 2>&1 ||
    verdict="INVALID PLAN"
  local same=same
  cmp -s "$dir/full.dat" "$dir/short.dat" || same=different
  [ "$same" = different ] && ! grep -q 'memory ran out' "$dir/short.err" && verdict="SILENT"
  files_case irregular-1cpu-256M "$verdict" "plans $same; $(grep -m1 '^nestengine:' \
    "$dir/short.err" | cut -c13-)"
}
limits_memory
# Depth 0 with nothing to nest keeps the plans already in the result file and says why; a sheet
# past the 16-bit sides of the rectangle fit is named.
job wide '{"sheet":{"w":40000,"h":500,"count":1},"parts":[{"name":"PLATE","count":6,"outline":'"$square"'}]}'
job bigonly '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"BIG","count":2,"outline":[[0,0],[1200,0],[1200,600],[0,600]]}]}'
run depth0-sheet-40000 wide.sheets    wide.parts      result.dat            10 0 0 0 0 2 90
files_said depth0-sheet-40000 'sheet "SHEET" (40000 x 500) is passed over'
run depth0-fits-none   bigonly.sheets bigonly.parts   result.dat            10 0 0 0 0 2 90
# --- limits: end ---
# --- messages: command-line fields read otherwise than written, a part count below 0, a name
# with a line break and a terminal command, a part named in lower case, stderr a closed pipe ---
# Each case must say a line naming the field or the part (msg_said); the runs that nest must
# write valid plans.
# msg_said NAME WORDS: the case's stderr must hold WORDS.
msg_said() {
  grep -qF -- "$2" "$1.err" && return 0
  printf '%-22s %s\n' "$1" "MISSING LINE: no \"$2\" on stderr"
  failed=1
}
driver_case step-0.001      "" result.dat 0 good.sheets good.parts none result.dat 0 10 0 0 0 2 2 0.001
msg_said step-0.001 'field STEP "0.001" is read as 0'
driver_case step-nan        "" result.dat 0 good.sheets good.parts none result.dat 0 10 0 0 0 2 2 nan
msg_said step-nan 'field STEP "nan" is not a whole number: the scan ends there, and STEP takes its start value 90'
driver_case spacing-10abc   "" result.dat 0 good.sheets good.parts none result.dat 0 10abc 0 0 0 2 2 90
msg_said spacing-10abc 'field SPACING "10abc" is read as 10'
msg_said spacing-10abc 'field EDGE "abc" is not a number'
driver_case spacing-0x10    "" result.dat 0 good.sheets good.parts none result.dat 0 0x10 0 0 0 2 2 90
msg_said spacing-0x10 'field SPACING "0x10" is a hexadecimal number: 16 is read'
driver_case edge-inf        "" result.dat 0 good.sheets good.parts none result.dat 0 10 inf 0 0 2 2 90
msg_said edge-inf 'the edge distance (EDGE) inf is not a finite number'
driver_case host-0x         "" result.dat 0x good.sheets good.parts none result.dat 0 10 0 0 0 2 2 90
msg_said host-0x 'field HOST "0x" is read as 0x0'
driver_case depth-1e11      "" result.dat 0 good.sheets good.parts none result.dat 0 10 0 0 0 99999999999 2 90
msg_said depth-1e11 'field DEPTH "99999999999" is beyond what the field holds: 2147483647 is read'
# A part that asks for -5 copies next to one that asks for 4: the first is named, the second
# nested (the checker is given a count of 0 for the first).
job negcount '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"NEG","count":-5,"outline":[[0,0],[80,0],[80,40],[0,40]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
sed -i 's/"count":-5/"count":0/' negcount.json
run count-below-0      negcount.sheets negcount.parts result.dat         10 0 0 0 2 2 90
msg_said count-below-0 'part "NEG" has the count -5, below 0: no copy of it is nested'
# A name that would forge a line of its own and clear the terminal: written escaped.
job ctlname '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"A\nnestengine: x\u001b[2J","count":1,"outline":[[0,0],[1200,0],[1200,600],[0,600]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
run name-control-bytes ctlname.sheets ctlname.parts   result.dat         10 0 0 0 2 2 90
msg_said name-control-bytes 'part "A\x0anestengine: x\x1b[2J" (1200 x 600) fits on no sheet'
if grep -q $'\x1b' name-control-bytes.err || grep -q '^nestengine: x' name-control-bytes.err; then
  printf '%-22s %s\n' name-control-bytes "RAW CONTROL BYTES on stderr"
  failed=1
fi
# A part named in lower case with a grade, a note and a thickness: every plan drawing keeps all
# three.
job lower '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"p1","count":6,"outline":'"$square"'}]}'
/usr/bin/python3 - <<'PY'
import struct
b = bytearray(open('lower.parts', 'rb').read())
b[132 + 24:132 + 40] = b'S235'.ljust(16, b'\0')
b[132 + 40:132 + 72] = b'ABC'.ljust(32, b'\0')
struct.pack_into('<f', b, 132 + 84, 12.5)
open('lower.parts', 'wb').write(b)
PY
rm -f lower.dat
run lower-case-name    lower.sheets   lower.parts     lower.dat          10 0 0 0 2 2 90
/usr/bin/python3 - lower.dat <<'PY' || { printf '%-22s %s\n' lower-case-name "FIELDS LOST"; failed=1; }
import struct, sys
data, pos, seen = open(sys.argv[1], 'rb').read(), 0, 0
while pos + 132 <= len(data):
    p = pos + 132
    for _ in range(struct.unpack_from('<H', data, pos + 124)[0]):
        grade, note = data[p + 24:p + 40].split(b'\0')[0], data[p + 40:p + 72].split(b'\0')[0]
        sila, start, konc = struct.unpack_from('<f', data, p + 84) + struct.unpack_from('<II', data, p + 100)
        assert (grade, note, sila) == (b'S235', b'ABC', 12.5), (grade, note, sila)
        seen += 1
        p += konc - start + 1
    pos = struct.unpack_from('<I', data, pos + 108)[0] + 1
assert seen > 0
PY
# Lines for the operator into a pipe whose reader has gone (the signal at its default, as a shell
# leaves it): the run still writes its plan and ends with its run time, not with the signal.
cp earlier.dat closed-pipe.dat
/usr/bin/python3 - "$build/nestengine" "$limit" <<'PY' >closed-pipe.out
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
status = subprocess.run([sys.argv[1], '0', 'good.sheets', 'good.parts', 'none', 'closed-pipe.dat',
                         '2', '10', '0', '0', '0', '2', '2', '90'], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=w, timeout=int(sys.argv[2])).returncode
print(status)
PY
verdict=ok
status=$(cat closed-pipe.out)
[ "$status" -ge 0 ] 2>/dev/null || verdict="KILLED($status)"
[ "$(files_chain closed-pipe.dat)" = $(($(files_chain earlier.dat) * 2)) ] || verdict="NO PLAN"
cmp -s -n "$(stat -c %s earlier.dat)" earlier.dat closed-pipe.dat || verdict="EARLIER PLANS CHANGED"
/usr/bin/python3 -c "
import json
job = json.load(open('good.json'))
for p in job['parts']: p['count'] *= 2
json.dump(job, open('closed-pipe.json', 'w'))"
/usr/bin/python3 "$dset" check closed-pipe.dat closed-pipe.json >closed-pipe.check 2>&1 ||
  verdict="INVALID PLAN"
files_case stderr-closed-pipe "$verdict" "status $status"
# --- messages: end ---
# --- result file: whole plans behind a break of its chain, the file's end after a kill, a result
# path that names a file the run reads, the rectangle-fit restart beside appending runs ---
mkdir -p rdir/FILTRYNEW && cp good.sheets good.parts many.sheets many.parts "$src/examples/NewCFG.CFG" rdir/
cp good.parts rdir/occ.parts
head -c 26848 /dev/zero >rdir/FILTRYNEW/KERBO.QPX
rf_engine() { (cd "$work/rdir" && timeout "$limit" "$build/nestengine" 0 "$@" </dev/null); }
rf_plan() { rf_engine good.sheets good.parts none "$1" 0 10 0 0 0 "${2:-2}" 2 90 >/dev/null 2>"${3:-/dev/null}"; }
rf_status() { "$build/dset_list" "$1" >/dev/null 2>&1; echo $?; }
rm -f rdir/four.dat rdir/two.dat
for n in 1 2 3 4; do rf_plan four.dat; done
for n in 1 2; do rf_plan two.dat; done
# rf_refused NAME FILE: FILE (made by the caller) must be refused with a line saying how many whole
# plans lie behind the break, and be left byte for byte as it was.
rf_refused() {
  local verdict=ok
  cp "rdir/$2" "$1.kept"
  rf_plan "$2" 2 "$1.err"
  cmp -s "$1.kept" "rdir/$2" || verdict="FILE CHANGED"
  grep -q 'whole plans lie behind the break.*nothing is nested' "$1.err" || verdict="SILENT"
  files_case "$1" "$verdict" "$(grep -m1 '^nestengine:' "$1.err" | cut -c13-)"
}
for bit in 0 9 30; do
  /usr/bin/python3 -c "
import struct
b = bytearray(open('rdir/four.dat', 'rb').read())
second = struct.unpack_from('<I', b, 108)[0] + 1
b[second + 108 + $bit // 8] ^= 1 << ($bit % 8)
open('rdir/flipped.dat', 'wb').write(b)"
  rf_refused "konc-bit-$bit" flipped.dat
done
cat rdir/four.dat rdir/two.dat >rdir/joined.dat
rf_refused two-files-joined joined.dat
# The rest of a cut-off plan longer than the next plan (a header that marks no entry, then three
# times the drawings of a plan), then real kills of a run of many plans: after the next run the file ends where its
# chain ends (dset_list status 0) and holds one more plan.
rf_tail() {
  local verdict=ok k stale=0 chain
  chain=$(files_chain rdir/four.dat)
  cp rdir/four.dat rdir/torn.dat
  /usr/bin/python3 -c "
import struct
b = bytearray(open('rdir/four.dat', 'rb').read()); at = len(b)
head = bytearray(b[:132]); struct.pack_into('<II', head, 104, at, at)
body = bytes(b[132:struct.unpack_from('<I', b, 108)[0] + 1])
open('rdir/torn.dat', 'ab').write(bytes(head) + body * 3)"
  rf_plan torn.dat
  [ "$(rf_status rdir/torn.dat)" = 0 ] || verdict="BYTES BEHIND THE CHAIN"
  [ "$(files_chain rdir/torn.dat)" = $((chain + 1)) ] || verdict="PLAN LOST"
  for k in 0.05 0.1 0.15 0.2 0.25 0.3 0.35 0.4 0.45 0.5; do
    cp earlier.dat rdir/kills.dat
    (cd rdir && timeout -s KILL "$k" "$build/nestengine" 0 many.sheets many.parts none kills.dat \
      0 5 0 0 0 2 2 90 >/dev/null 2>&1 </dev/null) 2>/dev/null
    chain=$(files_chain rdir/kills.dat)
    rf_plan kills.dat
    [ "$(rf_status rdir/kills.dat)" = 0 ] || stale=$((stale + 1))
    [ "$(files_chain rdir/kills.dat)" = $((chain + 1)) ] || verdict="PLAN LOST AFTER KILL AT $k s"
  done
  [ "$stale" = 0 ] || verdict="BYTES BEHIND THE CHAIN AFTER A KILL"
  files_case torn-tail-then-plan "$verdict" "a tail of 3 plans' bytes and 10 real kills: $stale left bytes behind the chain"
}
rf_tail
# A result path that names the settings file, a machine profile or an input, in both modes: one
# line, and every file as it was.
rf_names() {
  local name=$1 result=$2 depth=$3 occ=${4:-none} verdict=ok f
  local files="NewCFG.CFG FILTRYNEW/KERBO.QPX good.sheets good.parts occ.parts"
  for f in $files; do cp "rdir/$f" "rdir/$f.kept"; done
  rf_engine good.sheets good.parts "$occ" "$result" "$([ "$occ" = none ] && echo 0 || echo 1)" 10 \
    0 0 0 "$depth" 2 90 >/dev/null 2>"$name.err"
  for f in $files; do
    cmp -s "rdir/$f" "rdir/$f.kept" || verdict="$f CHANGED"
  done
  grep -q 'nothing is nested and no file is changed' "$name.err" || verdict="SILENT"
  files_case "$name" "$verdict" "$(grep -m1 '^nestengine:' "$name.err" | cut -c13-)"
}
for depth in 0 2; do
  rf_names "result-settings-d$depth" NewCFG.CFG "$depth"
  rf_names "result-profile-d$depth" FILTRYNEW/../FILTRYNEW/KERBO.QPX "$depth"
  rf_names "result-parts-d$depth" ./good.parts "$depth"
  rf_names "result-sheets-d$depth" good.sheets "$depth"
  rf_names "result-occ-d$depth" occ.parts "$depth" occ.parts
done
# A rectangle-fit run beside four raster runs on one result file, ten times: the file is emptied in
# place (the same file before and after, so no plan goes into a file that is gone), its chain is
# whole, it holds the rectangle-fit run's plan, and no run says anything.
rf_restart() {
  local verdict=ok round n inode said=0 short=0
  for ((round = 0; round < 10; round++)); do
    cp earlier.dat rdir/shared.dat
    inode=$(stat -c %i rdir/shared.dat)
    rf_plan shared.dat 0 restart-0.err &
    for ((n = 1; n <= 4; n++)); do rf_plan shared.dat 2 "restart-$n.err" & done
    wait
    [ "$(stat -c %i rdir/shared.dat)" = "$inode" ] || verdict="FILE REPLACED"
    [ "$(rf_status rdir/shared.dat)" = 0 ] || verdict="CHAIN NOT WHOLE"
    [ "$(files_chain rdir/shared.dat)" -ge 1 ] || short=$((short + 1))
    cat restart-*.err | grep -q '^nestengine:' && said=$((said + 1))
  done
  [ "$short" = 0 ] || verdict="PLANS LOST"
  [ "$said" = 0 ] || verdict="MESSAGES"
  files_case depth0-beside-raster "$verdict" "10 rounds of 1 + 4 runs: $short without a plan, $said spoke"
}
rf_restart
# --- result file: end ---
# --- rotation: parts whose rotation mode forbids a turn, and a plate at a turn ---
# Each run must give valid plans in which no piece stands turned against its part's mode (the
# checker counts them), placing every copy, or name the part that fits no sheet as drawn. On a
# rectangle plate turned by 30 degrees every piece must lie on the plate.
upright='[[0,0],[20,0],[20,40],[0,40]]'
job fixedgrid '{"sheet":{"w":1000,"h":600,"count":1},"parts":[{"name":"TALL-20X40","count":30,"stopka":3,"outline":'"$upright"'}]}'
job mirrorgrid '{"sheet":{"w":1000,"h":600,"count":1},"parts":[{"name":"TALL-20X40","count":30,"stopka":1,"outline":'"$upright"',"holes":[[[4,4],[8,4],[8,16],[4,16]]]}]}'
job fixedfit '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"TALL","count":6,"stopka":3,"outline":[[0,0],[40,0],[40,300],[0,300]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
job mirrorfit '{"sheet":{"w":500,"h":1000,"count":1},"parts":[{"name":"WIDE","count":6,"stopka":1,"outline":[[0,0],[300,0],[300,40],[0,40]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
job fixedlong '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"TALL-40X600","count":2,"stopka":3,"outline":[[0,0],[40,0],[40,600],[0,600]]},{"name":"PLATE","count":4,"outline":'"$square"'}]}'
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, json, math, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
plate = [(x * c - y * s + 300 * s, x * s + y * c) for x, y in [(0, 0), (600, 0), (600, 300), (0, 300)]]
dset.write_set('atturn.sheets', 'SHEETS', [{'name': 'SHEET', 'kusu': 1, 'contours': [plate]}])
xs = [p[0] for p in plate]; ys = [p[1] for p in plate]
job = {"sheet": {"w": max(xs), "h": max(ys), "count": 1}, "plate": plate,
       "parts": [{"name": "BAR-20X10", "count": 200, "outline": [[0, 0], [20, 0], [20, 10], [0, 10]]},
                 {"name": "L-60X40", "count": 40, "outline": [[0, 0], [60, 0], [60, 15], [15, 15], [15, 40], [0, 40]]}]}
json.dump(job, open('atturn.json', 'w'))
dset.cmd_make('atturn.json', '/dev/null', 'atturn.parts')
PY
# placed_all NAME: the case's check found every copy of its job placed.
placed_all() {
  grep -Eq 'placed=([0-9]+)/\1 ' "$1.check" 2>/dev/null && return 0
  printf '%-22s %s\n' "$1" "NOT ALL PLACED: $(grep -o 'placed=[0-9]*/[0-9]*' "$1.check" 2>/dev/null)"
  failed=1
}
for depth in 2 0; do
  for case in fixedgrid mirrorgrid fixedfit mirrorfit; do
    rm -f rotation.dat
    run "$case-depth$depth" "$case.sheets" "$case.parts" rotation.dat 5 5 0 0 "$depth" 2 90
    placed_all "$case-depth$depth"
  done
  rm -f rotation.dat
  run "fixedlong-depth$depth" fixedlong.sheets fixedlong.parts rotation.dat 5 5 0 0 "$depth" 2 90
  files_said "fixedlong-depth$depth" 'may not be turned and fits on no sheet as drawn'
done
for step in 90 15; do
  rm -f rotation.dat
  run "plate-at-30-step$step" atturn.sheets atturn.parts rotation.dat 5 5 0 0 2 2 "$step"
  if ! /usr/bin/python3 - "$dset" rotation.dat atturn.json <<'PY'
import importlib.util, json, sys
from shapely.geometry import Polygon
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
plate = Polygon(json.load(open(sys.argv[3]))['plate']).buffer(1e-6)
off = [dset.txt(l['Jmeno']) for g, drs in dset.read_chain(sys.argv[2]) for l, blob in drs
       for pg in dset.pieces_of(dset.polygon_of(dset.decode(blob))) if not plate.contains(pg)]
sys.exit(1 if off else 0)
PY
  then
    printf '%-22s %s\n' "plate-at-30-step$step" "PIECES OFF THE PLATE"
    failed=1
  fi
done
# --- rotation: end ---
# --- fit: parts that no sheet can take, modes outside 0..3, parts without a name ---
# A part that no sheet's raster takes (in an orientation its mode allows, keeping the spacing
# from the sheet's edges) is named and left out; what fits is placed and passes the checker. At
# depth 0 a run with nothing that fits leaves the result file as it was. A part whose mode is
# none of 0..3 is nested as drawn (checked as mode 3), and a part without a name is written under
# a name of its own (checked as "NONAME-2"), each said in a line.
lplate='[[0,0],[1000,0],[1000,300],[300,300],[300,1000],[0,1000]]'
job lsquare '{"sheet":{"outline":'"$lplate"',"count":1},"parts":[{"name":"SQ500","count":1,"outline":[[0,0],[500,0],[500,500],[0,500]]},{"name":"SQ250","count":1,"outline":[[0,0],[250,0],[250,250],[0,250]]}]}'
job bars '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"FIXED-990","count":1,"stopka":3,"outline":[[0,0],[990,0],[990,100],[0,100]]},{"name":"TURNS-1050","count":1,"outline":[[0,0],[1050,0],[1050,100],[0,100]]},{"name":"PLATE","count":2,"outline":'"$square"'}]}'
job nearside '{"sheet":{"w":1000,"h":600,"count":2},"parts":[{"name":"F590","count":1,"stopka":3,"outline":[[0,0],[300,0],[300,590],[0,590]]},{"name":"F591","count":1,"stopka":3,"outline":[[0,0],[300,0],[300,591],[0,591]]},{"name":"M995","count":1,"stopka":1,"outline":[[0,0],[995,0],[995,100],[0,100]]}]}'
job nearonly '{"sheet":{"w":1000,"h":600,"count":1},"parts":[{"name":"F591","count":2,"stopka":3,"outline":[[0,0],[300,0],[300,591],[0,591]]}]}'
job mode4 '{"sheet":{"w":600,"h":400,"count":1},"parts":[{"name":"P","count":3,"stopka":4,"outline":'"$square"'}]}'
printf '%s' '{"sheet":{"w":600,"h":400,"count":1},"parts":[{"name":"P","count":3,"stopka":3,"outline":'"$square"'}]}' >mode4.json
job nameless '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"PL","count":6,"outline":'"$square"'},{"name":"","count":2,"outline":[[0,0],[30,0],[30,30],[0,30]]}]}'
printf '%s' '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"PL","count":6,"outline":'"$square"'},{"name":"NONAME-2","count":2,"outline":[[0,0],[30,0],[30,30],[0,30]]}]}' >nameless.json
for step in 90 15; do
  rm -f fit.dat
  run "l-plate-square-step$step" lsquare.sheets lsquare.parts fit.dat 10 0 0 0 2 2 "$step"
  files_said "l-plate-square-step$step" 'part "SQ500" (500 x 500) fits on no sheet'
  rm -f fit.dat
  run "bars-step$step" bars.sheets bars.parts fit.dat 10 0 0 0 2 2 "$step"
  files_said "bars-step$step" 'part "FIXED-990" (990 x 100) may not be turned'
  files_said "bars-step$step" 'part "TURNS-1050" (1050 x 100) fits on no sheet'
  grep -q 'placed=2/4 ' "bars-step$step.check" ||
    { printf '%-22s %s\n' "bars-step$step" "PLATES NOT PLACED"; failed=1; }
done
for depth in 2 0; do
  rm -f fit.dat
  run "near-side-depth$depth" nearside.sheets nearside.parts fit.dat 5 0 0 0 "$depth" 2 90
  files_said "near-side-depth$depth" 'part "F591" (300 x 591) may not be turned'
  files_said "near-side-depth$depth" 'part "M995" (995 x 100) may not be turned'
  grep -q 'placed=1/3 ' "near-side-depth$depth.check" ||
    { printf '%-22s %s\n' "near-side-depth$depth" "F590 NOT PLACED"; failed=1; }
done
run near-side-only-depth0 nearonly.sheets nearonly.parts result.dat 5 0 0 0 0 2 90
files_said near-side-only-depth0 'the result file is left as it is'
cmp -s earlier.dat result.dat ||
  { printf '%-22s %s\n' near-side-only-depth0 "EARLIER PLANS CHANGED"; failed=1; }
for step in 90 30; do
  rm -f fit.dat
  run "mode-4-step$step" mode4.sheets mode4.parts fit.dat 5 0 0 0 2 2 "$step"
  files_said "mode-4-step$step" 'part "P" has the rotation mode (Stopka) 4'
  placed_all "mode-4-step$step"
done
rm -f fit.dat
run nameless-part nameless.sheets nameless.parts fit.dat 5 0 0 0 2 2 90
files_said nameless-part 'it is named "NONAME-2"'
placed_all nameless-part
# --- fit: end ---
# --- symmetry and cleanup: parts whose class or cleaned outline once lost them ---
# A cross and a chamfered plate that are symmetric under a half turn only fit their sheets only
# turned: each must be placed. A pentagon with its corners on a circle, 20 of them on 300 x 200,
# must place at least the 11 that a larger pentagon places. A disc of three 120-degree arcs cut
# on 10 degrees past its start must be written as the disc (its plan's share 13.1%, not a sliver).
job cross '{"sheet":{"w":150,"h":400,"count":1},"parts":[{"name":"CROSS","count":1,"outline":[[80,0],[120,0],[120,30],[200,30],[200,70],[120,70],[120,100],[80,100],[80,70],[0,70],[0,30],[80,30]]}]}'
job chamfered '{"sheet":{"w":80,"h":300,"count":1},"parts":[{"name":"CHAMFERED","count":1,"outline":[[25,0],[75,0],[100,5],[100,55],[75,60],[25,60],[0,55],[0,5]]}]}'
job pent '{"sheet":{"w":300,"h":200,"count":1},"parts":[{"name":"PENT","count":20,"outline":[[90,50],[78.2842712474619,78.2842712474619],[50,90],[10,50],[50,10]]}]}'
job overburn '{"sheet":{"w":300,"h":200,"count":1},"parts":[{"name":"DISC","count":1,"outline":{"circle":[50,50,50]}}]}'
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, math, struct, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
def overburn(contours):
    out = bytearray()
    h = lambda c: out.extend(struct.pack('<h', c))
    d = lambda *v: out.extend(struct.pack('<%dd' % len(v), *v))
    r = 50.0
    at = lambda deg: (50 + r * math.cos(math.radians(deg)), 50 + r * math.sin(math.radians(deg)))
    h(5); h(0); d(*at(0)); h(6); h(30); h(7)
    for a, b in ((0, 120), (120, 240), (240, 360), (360, 370)):
        (x0, y0), (x1, y1) = at(a), at(b)
        h(1); d(x1 - x0, y1 - y0, 50 - x0, 50 - y0)
    h(8); h(38)
    return bytes(out), None
dset.encode_contours = overburn
dset.write_set('overburn.parts', 'PARTS', [{'name': 'DISC', 'kusu': 1, 'contours': [{'circle': [50, 50, 50]}]}])
PY
for step in 90 15; do
  for case in cross chamfered; do
    rm -f symmetry.dat
    run "$case-step$step" "$case.sheets" "$case.parts" symmetry.dat 5 5 0 0 2 2 "$step"
    placed_all "$case-step$step"
  done
  rm -f symmetry.dat
  run "pent-step$step" pent.sheets pent.parts symmetry.dat 5 5 0 0 2 2 "$step"
  placed=$(grep -o ' placed=[0-9]*' "pent-step$step.check" 2>/dev/null | head -n1 | cut -d= -f2)
  if [ "${placed:-0}" -lt 11 ]; then
    printf '%-22s %s\n' "pent-step$step" "FEWER THAN 11 PLACED: ${placed:-none}"
    failed=1
  fi
done
rm -f symmetry.dat
run disc-overburn overburn.sheets overburn.parts symmetry.dat 5 5 0 0 2 2 90
if ! grep -q 'REST0_1x_13\.1%' disc-overburn.check 2>/dev/null; then
  printf '%-22s %s\n' disc-overburn "NOT THE DISC: $(grep -m1 -o 'REST[^ ]*' disc-overburn.check)"
  failed=1
fi
# --- symmetry and cleanup: end ---
# --- seen: a read-only result folder for a user without root's rights, parts against the
# sheet's real outline with its hole, the spacing whose sheet sides pass the 32-bit range (their
# squares then sum to 2^63), under the sanitizers when their build is given ---
# A superuser writes into a read-only folder all the same: the engine then runs as nobody
# (setpriv), through a stand-in for the program, and must refuse without creating the file.
unprivileged_build() {
  local dir="$work/unprivileged"
  mkdir -p "$dir"
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "%s/nestengine" "$@"\n' \
    "$build" >"$dir/nestengine"
  chmod 755 "$dir" "$dir/nestengine"
  echo "$dir"
}
read_only_build=$build
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    chmod 755 "$work" && chmod 644 good.sheets good.parts
    read_only_build=$(unprivileged_build)
  else
    printf '%-22s %s\n' result-read-only "NOT TESTED: run as root without setpriv"
    failed=1
  fi
fi
rm -rf readonly/result.dat
build=$read_only_build run result-read-only good.sheets good.parts readonly/result.dat 10 0 0 0 2 2 90
if [ -e readonly/result.dat ]; then
  printf '%-22s %s\n' result-read-only "WROTE INTO A READ-ONLY FOLDER"
  failed=1
fi

# The plans a case added must lie on the sheet less its hole, whichever contour comes first.
sheet_with_hole_check() {
  /usr/bin/python3 - "$dset" result.dat earlier.dat >"$1.hole" <<'PY' || {
import importlib.util, sys
from shapely.geometry import Polygon
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
sheet = Polygon([(0, 0), (1000, 0), (1000, 500), (0, 500)],
                [[(350, 150), (350, 350), (650, 350), (650, 150)]]).buffer(1e-6)
earlier = len(dset.read_chain(sys.argv[3]))
off = 0
for g, drawings in dset.read_chain(sys.argv[2])[earlier:]:
    for l, blob in drawings:
        for piece in dset.pieces_of(dset.polygon_of(dset.decode(blob))):
            if not sheet.contains(piece): off += 1
print('%d parts off the sheet or over its hole' % off)
sys.exit(1 if off else 0)
PY
    printf '%-22s %s\n' "$1" "OFF THE SHEET: $(tail -n1 "$1.hole")"
    failed=1
  }
}
run sheet-hole-first   holefirst.sheets plates47.parts result.dat           5 0 0 0 2 2 90
sheet_with_hole_check sheet-hole-first
run sheet-hole-last    holelast.sheets plates47.parts result.dat            5 0 0 0 2 2 90
sheet_with_hole_check sheet-hole-last

# A spacing of 1.1e9 takes both sides of a 1000 x 500 sheet below -2^31; on the sanitizer build
# a report of an overflow (or any other) fails the case.
run spacing-1.1e9      good.sheets    good.parts      result.dat            1.1e9 0 0 0 2 2 90
if [ -n "$sanitizer_build" ]; then
  build=$sanitizer_build limit=$((limit * 5)) run spacing-1.1e9-sanitized good.sheets good.parts \
    result.dat 1.1e9 0 0 0 2 2 90
  if grep -qE 'runtime error|Sanitizer' spacing-1.1e9-sanitized.err; then
    printf '%-22s %s\n' spacing-1.1e9-sanitized \
      "SANITIZER: $(grep -m1 -E 'runtime error|Sanitizer' spacing-1.1e9-sanitized.err)"
    failed=1
  fi
fi
# --- contour streams and the cut order ---
# An occupied-area drawing of a point mark alone stops no sheet (all 10 squares placed clear of
# the clamp); a part stream without its head move is nested with its four sides (a closed
# 100 x 60 rectangle); a frame with 1,024 squares in its hole is cut after every one of them.
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, json, struct, subprocess, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
encode = dset.encode_contours
def write_raw(path, name, drawings):
    """drawings: (drawing dict, raw stream or None); the dict's contours give its areas."""
    queue = [raw for _, raw in drawings]
    def enc(contours):
        raw = queue.pop(0)
        return (raw, (0, 0)) if raw is not None else encode(contours)
    dset.encode_contours = enc
    dset.write_set(path, name, [d for d, _ in drawings])
    dset.encode_contours = encode
sq = lambda s: [(0, 0), (s, 0), (s, s), (0, s)]
clamp = [(0, 0), (300, 0), (300, 200), (0, 200)]
json.dump({"sheet": {"w": 1000, "h": 500, "count": 3},
           "parts": [{"name": "SQ", "count": 10, "outline": sq(50)}],
           "occupied": [{"name": "CLAMP", "outline": clamp}, {"name": "MARK"}]},
          open('markocc.json', 'w'))
json.dump({"sheet": {"w": 300, "h": 200, "count": 1},
           "parts": [{"name": "HEADLESS", "count": 1, "outline": [[0, 0], [100, 0], [100, 60], [0, 60]]}]},
          open('headless.json', 'w'))
json.dump({"sheet": {"w": 1062, "h": 1062, "count": 1},
           "parts": [{"name": "FRAME", "count": 1, "stopka": 3, "outline": sq(1040),
                      "holes": [[[20, 20], [20, 1020], [1020, 1020], [1020, 20]]]},
                     {"name": "SQ", "count": 1050, "stopka": 3, "outline": sq(20)}]},
          open('framed.json', 'w'))
for name in ('markocc', 'headless', 'framed'):
    subprocess.run([sys.executable, sys.argv[1], 'make', name + '.json', name + '.sheets',
                    name + '.parts'], check=True, stdout=subprocess.DEVNULL)
# The streams dset.py does not write: the point mark and the part without its head move.
mark = struct.pack('<hh2dhhhhhh', 5, 0, 500.0, 250.0, 6, 30, 7, 2, 8, 38)
write_raw('mark.occupied', 'OCCUPIED', [({'name': 'CLAMP', 'kusu': 1, 'contours': [clamp]}, None),
                                        ({'name': 'MARK', 'kusu': 1, 'contours': [sq(1)]}, mark)])
sides = b''.join(struct.pack('<h2d', 0, dx, dy) for dx, dy in ((100, 0), (0, 60), (-100, 0), (0, -60)))
write_raw('headless.parts', 'PARTS', [({'name': 'HEADLESS', 'kusu': 1, 'contours': [sq(60)]},
                                       struct.pack('<h', 7) + sides + struct.pack('<hh', 8, 38))])
PY

# stream_case NAME JOB WANT ARGS...: a run into a fresh result file whose fields are all given;
# passes when it ends in time, its plans pass the checker against JOB and the checker's summary
# holds the text WANT.
stream_case() {
  local name=$1 json=$2 want=$3
  shift 3
  rm -f fresh.dat
  local start end verdict=ok
  start=$(date +%s.%N)
  timeout "$limit" "$build/nestengine" "$@" >/dev/null 2>"$name.err" </dev/null
  local rc=$?
  end=$(date +%s.%N)
  [ "$rc" = 124 ] && verdict=TIMEOUT
  /usr/bin/python3 "$dset" check fresh.dat "$json" >"$name.check" 2>&1 || verdict="INVALID PLAN"
  grep -q -- "$want" "$name.check" || verdict="NOT $want"
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s %5ss  %s\n' "$name" "$verdict" "$(printf '%.1f' "$(echo "$end - $start" | bc)")" \
    "$(grep -m1 '^summary' "$name.check" | cut -c9-60)"
}
stream_case occupied-point-mark markocc.json "placed=10/10" \
  0 markocc.sheets markocc.parts mark.occupied fresh.dat 1 5 5 0 0 2 2 90
stream_case part-without-head headless.json "placed=1/1" \
  0 headless.sheets headless.parts none fresh.dat 0 5 0 0 0 2 2 90
# The plate is written with its four sides: a closed 100 x 60 rectangle.
/usr/bin/python3 - "$dset" fresh.dat <<'PY' >headless-sides.txt || {
import importlib.util, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
for g, drawings in dset.read_chain(sys.argv[2]):
    for l, blob in drawings:
        sections = dset.decode(blob)
        pieces = dset.pieces_of(dset.polygon_of(sections))
        x0, y0, x1, y1 = pieces[0].bounds if pieces else (0, 0, 0, 0)
        print('%d sections, %d points, %.1f x %.1f, area %.1f'
              % (len(sections), len(sections[0]) if sections else 0, x1 - x0, y1 - y0,
                 pieces[0].area if pieces else 0))
        # Four sides back to the start: a three-sided U would also make a rectangle once closed.
        ring = sections[0] if sections else []
        ok = (len(sections) == 1 and len(ring) == 5 and abs(ring[0][0] - ring[-1][0]) < 1e-6
              and abs(ring[0][1] - ring[-1][1]) < 1e-6 and abs(x1 - x0 - 100) < 1e-6
              and abs(y1 - y0 - 60) < 1e-6 and abs(pieces[0].area - 6000) < 1e-6)
        sys.exit(0 if ok else 1)
sys.exit(1)
PY
  printf '%-22s %s\n' part-without-head-sides "NOT THE PLATE: $(tail -n1 headless-sides.txt)"
  failed=1
}
# hole_order NAME WANT: every drawing of the plan in the frame's hole (at least WANT of them) is
# cut before the frame.
hole_order() {
  /usr/bin/python3 - "$dset" fresh.dat "$2" <<'PY' >"$1-order.txt" || {
import importlib.util, sys
from shapely.geometry import Polygon
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
late = inside = 0
for g, drawings in dset.read_chain(sys.argv[2]):
    names = [dset.txt(l['Jmeno']).upper() for l, _ in drawings]
    if 'FRAME' not in names: continue
    k = names.index('FRAME')
    hole = Polygon(dset.pieces_of(dset.polygon_of(dset.decode(drawings[k][1])))[0].interiors[0])
    for i, (l, blob) in enumerate(drawings):
        if i == k: continue
        pieces = dset.pieces_of(dset.polygon_of(dset.decode(blob)))
        if pieces and all(hole.contains(p) for p in pieces):
            inside += 1
            late += i > k
print('%d of %d drawings in the hole cut after the frame' % (late, inside))
sys.exit(1 if late or inside < int(sys.argv[3]) else 0)
PY
    printf '%-22s %s\n' "$1-order" "CUT AFTER THE FRAME: $(tail -n1 "$1-order.txt")"
    failed=1
  }
}
stream_case frame-1024-in-hole framed.json "summary" \
  0 framed.sheets framed.parts none fresh.dat 0 10 10 0 0 1 1 -90
# Every square in the frame's hole is cut before the frame.
hole_order frame-1024 1000
# A frame on the sheet as occupied-area drawings, which the plan carries and the cut order puts
# in order with the parts: in its hole two equal rings lying on each other and 500 squares,
# every one of them cut before the frame; and 2,000 squares in its hole with 2,000 in its notch
# (inside its box, outside its outline), ordered within a bound of its own. The one part fits
# only beside the frame.
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, json, subprocess, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
sq = lambda x, y, s: [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]
cw = lambda pts: list(reversed(pts))
grid = lambda x0, y0, n, pitch, side: [sq(x0 + pitch * (i % n), y0 + pitch * (i // n), side)
                                       for i in range(n * n)]
# 1200 x 600: a square hole of 560 at the left, a notch 560 wide open to the top at the right.
outline = [(0, 0), (1200, 0), (1200, 600), (1180, 600), (1180, 20), (620, 20), (620, 600), (0, 600)]
frame = {'name': 'FRAME', 'kusu': 1, 'contours': [cw(sq(20, 20, 560)), outline]}
ring = {'name': 'RING', 'kusu': 1, 'contours': [cw(sq(40, 40, 20)), sq(30, 30, 40)]}
jobs = {'stacked': [frame, ring, dict(ring)] +
                   [{'name': 'SQ', 'kusu': 1, 'contours': [c]} for c in grid(100, 100, 23, 20, 10)[:500]],
        'notched': [frame] +
                   [{'name': 'SQ', 'kusu': 1, 'contours': [c]} for c in grid(30, 30, 45, 12, 8)[:2000]] +
                   [{'name': 'NOTCH', 'kusu': 1, 'contours': [c]} for c in grid(630, 30, 45, 12, 8)[:2000]]}
for name, drawings in jobs.items():
    dset.write_set(name + '.occupied', 'OCCUPIED', drawings)
    json.dump({"sheet": {"w": 1500, "h": 700, "count": 1},
               "parts": [{"name": "PL", "count": 1, "outline": [(0, 0), (250, 0), (250, 680), (0, 680)]}],
               "occupied": [{"name": d['name'], "outline": d['contours'][-1]} for d in drawings]},
              open(name + '.json', 'w'))
    subprocess.run([sys.executable, sys.argv[1], 'make', name + '.json', name + '.sheets',
                    name + '.parts'], check=True, stdout=subprocess.DEVNULL)
PY
stream_case frame-stacked-pair stacked.json "placed=1/1" \
  0 stacked.sheets stacked.parts stacked.occupied fresh.dat 1 5 5 0 0 1 1 90
hole_order frame-stacked-pair 502
# The run takes about 0.2 s; a correction that tests every part in the frame's box again after
# every move takes 7 s and more.
limit=${NOTCH_LIMIT:-4} stream_case frame-4000-notch notched.json "placed=1/1" \
  0 notched.sheets notched.parts notched.occupied fresh.dat 1 5 5 0 0 1 1 90
hole_order frame-4000-notch 2000
# --- seen: end ---
# --- tools: check_job fails on what it cannot read, and holds pieces to the plate itself ---
# A folder make_job did not write (empty, or a result file alone) is refused with exit status 2,
# never passed and never failed piece by piece; the jobs on an L-shaped and a round plate give
# sound plans by check_job, whose check is the plate's outline and holes, not its box.
mkdir -p empty-job stray-job
cp earlier.dat stray-job/result.dat
for dir in empty-job stray-job; do
  "$build/check_job" "$dir" >"$dir.out" 2>&1
  rc=$?
  if [ "$rc" != 2 ] || ! grep -q '^check_job: ' "$dir.out"; then
    printf '%-22s %s\n' "check-job-$dir" "NOT REFUSED (exit $rc): $(head -n1 "$dir.out")"
    failed=1
  else
    printf '%-22s %s\n' "check-job-$dir" "ok     $(head -n1 "$dir.out")"
  fi
done
for kind in lsheet roundsheet; do
  mkdir -p "$work/$kind-job"
  "$build/make_job" "$kind" 1 "$work/$kind-job" >/dev/null
  read -r -a args <"$work/$kind-job/args.txt"
  (cd "$work/$kind-job" && timeout "$limit" "$build/nestengine" 0 sheets.dat parts.dat occupied.dat \
    result.dat "${args[@]}" >/dev/null 2>&1)
  if "$build/check_job" "$work/$kind-job" >"$kind.check_job" 2>&1; then
    printf '%-22s %s\n' "check-job-$kind" "ok     $(head -n1 "$kind.check_job")"
  else
    printf '%-22s %s\n' "check-job-$kind" "UNSOUND: $(head -n3 "$kind.check_job" | tr '\n' ' ')"
    failed=1
  fi
done
# --- tools: end ---
# --- raster sheet: holes at the plate's edge, a notch open at the top, the smallest open kind,
# passes that place no part beside the occupied area ---
# No piece may lie over a hole or off the plate, and every copy has room: a hole touching the
# left edge, one crossing it (checked against the plate it leaves, an outline with a notch), a
# U-shaped plate whose notch opens at the top. The crossing hole begins at x = -50, so the engine
# moves the sheet by 50 to the origin, where the check's plate lies. A large part that may not
# turn stands last in the kinds: the regions left for the ten squares beside the plate are kept
# (11 of 12 in both modes).
pl='{"name":"PL","count":30,"outline":'"$square"'}'
job holeleft '{"sheet":{"outline":[[0,0],[1000,0],[1000,500],[0,500]],"holes":[[[0,100],[200,100],[200,300],[0,300]]],"count":1},"parts":['"$pl"']}'
job holeacross '{"sheet":{"outline":[[0,0],[1000,0],[1000,500],[0,500]],"holes":[[[-50,100],[200,100],[200,300],[-50,300]]],"count":1},"parts":['"$pl"']}'
printf '%s' '{"sheet":{"outline":[[50,0],[1050,0],[1050,500],[50,500],[50,300],[250,300],[250,100],[50,100]],"count":1},"parts":['"$pl"']}' >holeacross.json
job unotch '{"sheet":{"outline":[[0,0],[1000,0],[1000,500],[600,500],[600,150],[400,150],[400,500],[0,500]],"count":1},"parts":[{"name":"PL","count":40,"outline":'"$square"'}]}'
job lastkind '{"sheet":{"w":1000,"h":1000,"count":1},"parts":[{"name":"BIG","count":1,"stopka":3,"outline":[[0,0],[900,0],[900,900],[0,900]]},{"name":"PLATE","count":1,"outline":[[0,0],[500,0],[500,500],[0,500]]},{"name":"SQ","count":10,"outline":[[0,0],[50,0],[50,50],[0,50]]}]}'
for case in holeleft holeacross unotch; do
  rm -f sheet.dat
  run "$case" "$case.sheets" "$case.parts" sheet.dat 5 5 0 0 2 2 90
  placed_all "$case"
done
for depth in 2 0; do
  rm -f sheet.dat
  run "lastkind-depth$depth" lastkind.sheets lastkind.parts sheet.dat 5 0 0 0 "$depth" 2 90
  grep -q 'placed=11/12 ' "lastkind-depth$depth.check" ||
    { printf '%-22s %s\n' "lastkind-depth$depth" "PARTS LEFT OUT: $(grep -o 'placed=[0-9]*/[0-9]*' "lastkind-depth$depth.check")"; failed=1; }
done
# USEOCC 1 with three sheets whose first takes every part: one plan; a clamp over the whole
# sheet: no plan (a plan holding only the occupied area has nothing to cut).
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
dset.write_set('clamp.occ', 'OCC', [{'name': 'CLAMP', 'kusu': 1, 'contours': [[(0, 0), (200, 0), (200, 100), (0, 100)]]}])
dset.write_set('cover.occ', 'OCC', [{'name': 'CLAMP', 'kusu': 1, 'contours': [[(0, 0), (1000, 0), (1000, 500), (0, 500)]]}])
PY
job threesheets '{"sheet":{"w":1000,"h":500,"count":3},"parts":[{"name":"PLATE","count":6,"outline":'"$square"'}]}'
for occ in clamp:1 cover:0; do
  rm -f occ.dat
  start=$(date +%s.%N)
  timeout "$limit" "$build/nestengine" 0 threesheets.sheets threesheets.parts "${occ%%:*}.occ" occ.dat 1 \
    10 0 0 0 2 2 90 >/dev/null 2>"occ-${occ%%:*}.err" </dev/null
  rc=$?
  end=$(date +%s.%N)
  plans=0
  [ -f occ.dat ] && plans=$(/usr/bin/python3 "$dset" dump occ.dat | grep -c '^entry' || true)
  verdict=ok
  [ "$rc" = 124 ] && verdict=TIMEOUT
  [ "$plans" = "${occ##*:}" ] || verdict="PLANS $plans, NOT ${occ##*:}"
  [ "$verdict" = ok ] || failed=1
  printf '%-22s %-6s %5ss  plans %-3s\n' "useocc-${occ%%:*}-3-sheets" "$verdict" \
    "$(printf '%.1f' "$(echo "$end - $start" | bc)")" "$plans"
done
# --- raster sheet: end ---
# --- rectangle fit: the occupied area, jobs no block takes, the library's file as the result, two
# runs on one result file ---
# Each case runs in its own folder at DEPTH 0 and must give valid plans (checked with the clamps
# of its occupied-area file: no piece over one or closer to one than 0.8 of the spacing) placing
# every copy, or say why it placed none; copies left out are named.
cross='[[230,0],[400,0],[400,435],[580,435],[580,640],[400,640],[400,930],[230,930],[230,640],[0,640],[0,435],[230,435]]'
bigcross=$(/usr/bin/python3 -c "
import json
p = json.loads('$cross')
print(json.dumps([[round(x * 1000 / 580, 3), round(y * 1608 / 930, 3)] for x, y in p]))")
job rfclamp '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"PL","count":60,"outline":'"$square"'}],"occupied":[{"name":"CLAMP","outline":[[0,0],[300,0],[300,200],[0,200]]}]}'
job rfclampocc '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"CLAMP","count":1,"outline":[[0,0],[300,0],[300,200],[0,200]]}]}'
job rfwholeocc '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"CLAMP","count":1,"outline":[[-10,-10],[1010,-10],[1010,510],[-10,510]]}]}'
job rfldisc '{"sheet":{"w":600,"h":1000,"count":1},"parts":[{"name":"L","count":1,"outline":[[0,0],[800,0],[800,100],[100,100],[100,300],[0,300]]},{"name":"DISC","count":1,"stopka":3,"outline":{"circle":[20,20,20]}}]}'
job rfcross '{"sheet":{"w":1000,"h":1000,"count":3},"parts":[{"name":"CROSS","count":2,"outline":'"$cross"'}]}'
job rfbigcross '{"sheet":{"w":1729,"h":1729,"count":1},"parts":[{"name":"CROSS","count":2,"outline":'"$bigcross"'}]}'
job rfslip '{"sheet":{"w":1000,"h":500,"count":2},"parts":[{"name":"PL","count":60,"outline":[[0,0],[54,0],[54,100],[0,100]]}],"occupied":[{"name":"CLAMP","outline":[[0,0],[300,0],[300,200],[0,200]]}]}'
job rfcc '{"sheet":{"count":1,"w":1242.0,"h":475.0},"parts":[{"name":"P0_L_sm","stopka":1,"outline":[[1635.065,1400.757],[1650.769,1400.757],[1650.769,1413.739],[1642.492,1413.739],[1642.492,1446.145],[1635.065,1446.145]],"count":10},{"name":"P1_cros_la","stopka":2,"outline":[[63.904,0.0],[205.358,0.0],[205.358,325.274],[332.683,325.274],[332.683,503.748],[205.358,503.748],[205.358,778.876],[63.904,778.876],[63.904,503.748],[0.0,503.748],[0.0,325.274],[63.904,325.274]],"count":1},{"name":"P2_circ_sm","stopka":1,"outline":{"circle":[314.592,1812.202,7.733]},"count":92}],"occupied":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[0.0,332.187],[42.532,332.187],[42.532,377.947],[0.0,377.947]]}]}'
job rfccocc '{"sheet":{"count":1,"w":1242.0,"h":475.0},"parts":[{"name":"CLAMP0","count":1,"outline":[[0.0,332.187],[42.532,332.187],[42.532,377.947],[0.0,377.947]]}]}'
job rfcopies '{"sheet":{"count":1,"w":262.0,"h":200.0},"parts":[{"name":"P0_plat_la","stopka":0,"outline":[[1695.954,1023.329],[1843.957,1023.329],[1843.957,1203.167],[1695.954,1203.167]],"holes":[{"circle":[1747.542,1068.851,22.052]},{"circle":[1794.723,1133.772,23.18]}],"count":1},{"name":"P1_rect_sm","stopka":1,"outline":[[1808.583,950.467],[1820.784,950.467],[1820.784,968.859],[1808.583,968.859]],"count":32},{"name":"P2_L_me","stopka":2,"outline":[[1731.689,1226.017],[1768.302,1226.017],[1768.302,1243.578],[1750.553,1243.578],[1750.553,1282.533],[1731.689,1282.533]],"count":5}],"occupied":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[227.267,173.844],[262.0,173.844],[262.0,200.0],[227.267,200.0]]}]}'
job rfcopiesocc '{"sheet":{"count":1,"w":262.0,"h":200.0},"parts":[{"name":"CLAMP0","count":1,"outline":[[227.267,173.844],[262.0,173.844],[262.0,200.0],[227.267,200.0]]}]}'
mkdir -p rfit && cp "$src/examples/NewCFG.CFG" rfit/
# rfit_case NAME JOB OCCUPIED USEOCC ARGS...: one DEPTH 0 case in rfit/ with its own result file.
rfit_case() {
  local name=$1 jobname=$2 occupied=$3 useocc=$4 verdict=ok start seconds
  shift 4
  rm -f "rfit/$name.dat"
  start=$(date +%s.%N)
  (cd rfit && timeout "$limit" "$build/nestengine" 0 "../$jobname.sheets" "../$jobname.parts" \
    "../$occupied" "$name.dat" "$useocc" "$@" >/dev/null 2>"../$name.err" </dev/null) ||
    [ $? != 124 ] || verdict=TIMEOUT
  seconds=$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")
  if [ -s "rfit/$name.dat" ]; then
    /usr/bin/python3 "$dset" check "rfit/$name.dat" "$jobname.json" --spacing "$1" >"$name.check" \
      2>&1 || verdict="INVALID PLAN"
    grep -q 'over_occupied=0 ' "$name.check" || verdict="OVER THE CLAMP"
    grep -q 'near_occupied=0 ' "$name.check" || verdict="NEAR THE CLAMP"
  elif ! grep -q '^nestengine:' "$name.err"; then
    verdict=SILENT
  fi
  files_case "$name" "$verdict" "${seconds}s $(grep -o 'placed=[0-9]*/[0-9]*' "$name.check" 2>/dev/null)"
}
# The clamp takes the corner 300 x 200 of the 1000 x 500 sheet. With the half spacing round every
# copy, the copies' room is the 995 x 495 box less the clamp's 300 x 200, 432,525 units, and 60
# copies of 105 x 65 would fill 94.7% of it; the best packing found by hand gives 58 (two rows of
# upright copies and one lying row above the clamp, 39, and 19 beside it), the mode 59. The
# bound is 59: 60 is not ruled out by the area, and no packing of 60 is known.
rfit_case rf-clamp-corner rfclamp rfclampocc.parts 1 5 5 0 0 0 2 90
grep -Eq 'placed=(59|60)/60 ' rf-clamp-corner.check 2>/dev/null ||
  files_case rf-clamp-corner "FEWER THAN 59" "$(grep -o 'placed=[0-9]*/[0-9]*' rf-clamp-corner.check)"
grep -q CLAMP <(/usr/bin/python3 "$dset" dump rfit/rf-clamp-corner.dat) ||
  files_case rf-clamp-in-plan "NO CLAMP" "the clamp is missing from the plan"
rfit_case rf-clamp-whole rfclamp rfwholeocc.parts 1 5 5 0 0 0 2 90
[ ! -s rfit/rf-clamp-whole.dat ] || files_case rf-clamp-whole "PARTS OVER THE CLAMP" ""
files_said rf-clamp-whole 'placed no part'
# The occupied area in both modes: a clamp over the whole sheet is said in the raster mode too,
# and at DEPTH 0 the plans the emptied result file held are said to be removed.
rfit_case occ-whole-raster rfclamp rfwholeocc.parts 1 5 5 0 0 2 2 90
[ ! -s rfit/occ-whole-raster.dat ] || files_case occ-whole-raster "PARTS OVER THE CLAMP" ""
files_said occ-whole-raster 'the raster mode placed no part'
cp earlier.dat rfit/occ-emptied.dat
(cd rfit && timeout "$limit" "$build/nestengine" 0 ../rfclamp.sheets ../rfclamp.parts \
  ../rfwholeocc.parts occ-emptied.dat 1 5 5 0 0 0 2 90 >/dev/null 2>../occ-emptied.err </dev/null)
[ -s rfit/occ-emptied.dat ] && verdict="NOT EMPTIED" || verdict=ok
files_case occ-emptied "$verdict" "$(grep 'emptied the result file' occ-emptied.err | cut -c13-)"
files_said occ-emptied 'and wrote no plan into it: the plan it held before is removed'
# A damaged clamp file: a clamp cut short, or a drawing the header lists but the file lacks,
# nests nothing and leaves the result file as it was. Each said once, in both modes.
/usr/bin/python3 - <<'PY'
import struct
b = bytearray(open('rfclampocc.parts', 'rb').read())
open('occcut.parts', 'wb').write(b[:len(b) - 22])
struct.pack_into('<H', b, 124, 2)
open('occlost.parts', 'wb').write(b)
PY
for depth in 2 0; do
  rfit_case "occ-cut-short-d$depth" rfclamp occcut.parts 1 5 5 0 0 "$depth" 2 90
  [ "$(grep -c 'cannot be read whole: the file ends inside the stream' "occ-cut-short-d$depth.err")" = 1 ] ||
    files_case "occ-cut-short-d$depth" "NOT SAID ONCE" ""
  cp earlier.dat "rfit/occ-lost-d$depth.dat"
  (cd rfit && timeout "$limit" "$build/nestengine" 0 ../rfclamp.sheets ../rfclamp.parts \
    ../occlost.parts "occ-lost-d$depth.dat" 1 5 5 0 0 "$depth" 2 90 >/dev/null \
    2>"../occ-lost-d$depth.err" </dev/null)
  cmp -s earlier.dat "rfit/occ-lost-d$depth.dat" && verdict=ok || verdict="RESULT CHANGED"
  files_case "occ-lost-d$depth" "$verdict" "$(grep -m1 'cannot be read whole' "occ-lost-d$depth.err" | cut -c13-)"
  files_said "occ-lost-d$depth" 'so the clamp of drawing 2 cannot be kept free'
done
# A clamp of 200 x 200 of which a quarter lies on the sheet counts that quarter in the plan's
# share: four squares of 50 and 10,000 of the clamp on 1000 x 500 are 4.0%.
job rfedge '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"SQ","count":4,"outline":[[0,0],[50,0],[50,50],[0,50]]}],"occupied":[{"name":"CLAMP","outline":[[900,400],[1100,400],[1100,600],[900,600]]}]}'
job rfedgeocc '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"CLAMP","count":1,"outline":[[900,400],[1100,400],[1100,600],[900,600]]}]}'
for depth in 2 0; do
  rfit_case "occ-share-d$depth" rfedge rfedgeocc.parts 1 5 5 0 0 "$depth" 2 90
  plan=$(/usr/bin/python3 "$dset" dump "rfit/occ-share-d$depth.dat" 2>&1 | head -1)
  grep -q "Jmeno='REST[0-9]*_1x_4.0%'" <<<"$plan" || files_case "occ-share-d$depth" "WRONG SHARE" "$plan"
done
rfit_case rf-l-holds-disc rfldisc good.parts 0 8 0 0 0 0 2 90
placed_all rf-l-holds-disc
rfit_case rf-two-crosses rfcross good.parts 0 6 0 0 0 0 2 90
placed_all rf-two-crosses
# Two crosses of 1000 x 1608 on a 1729 square at step 15: their pair is no block the sheet takes,
# so at least one cross is nested copy by copy (the raster mode places both). Its trial windows
# are slow: the bound is its own.
limit=${BIGCROSS_LIMIT:-600} rfit_case rf-big-crosses-15 rfbigcross good.parts 0 6 0 0 0 0 2 15
grep -Eq 'placed=[12]/2 ' rf-big-crosses-15.check 2>/dev/null ||
  files_case rf-big-crosses-15 "NOTHING PLACED" ""
grep -Eq 'placed=2/2 ' rf-big-crosses-15.check 2>/dev/null || files_said rf-big-crosses-15 '"CROSS"'
# 54 x 100 plates beside a clamp in the corner: no block copy within the spacing of it.
rfit_case rf-clamp-spacing rfslip rfclampocc.parts 1 5 5 0 0 0 2 90
placed_all rf-clamp-spacing
# A 333 x 779 cross whose block's box, not its outline, comes near a small clamp, with small L
# shapes and discs: all 103 placed (once the cross was left out and the discs took its room).
rfit_case rf-clamp-cross rfcc rfccocc.parts 1 20 60 0 0 0 3 30
placed_all rf-clamp-cross
# Rectangles beside a plate and a clamp at EDGE 0: the room the plan's edge distance leaves is
# filled (once 5 of 38 were placed), and the copies the sheet takes no more of are named.
rfit_case rf-copies-edge rfcopies rfcopiesocc.parts 1 15 0 0 0 0 3 15
grep -Eq 'placed=(1[6-9]|[23][0-9])/38 ' rf-copies-edge.check 2>/dev/null ||
  files_case rf-copies-edge "TOO FEW" "$(grep -o 'placed=[0-9]*/[0-9]*' rf-copies-edge.check)"
files_said rf-copies-edge '"P1_rect_sm"'
files_said rf-copies-edge '"P2_L_me"'
# A result named as the library's file, which the mode removes before every pass: refused, the
# file as it was.
printf 'kept' >rfit/_protokol
(cd rfit && timeout "$limit" "$build/nestengine" 0 ../good.sheets ../good.parts none _protokol 0 \
  10 0 0 0 0 2 90 >/dev/null 2>../rf-result-protokol.err </dev/null)
[ "$(cat rfit/_protokol)" = kept ] && verdict=ok || verdict="FILE CHANGED"
files_case rf-result-protokol "$verdict" "$(grep -m1 '^nestengine:' rf-result-protokol.err | cut -c13-)"
files_said rf-result-protokol 'removes before every sheet pass'
# Two DEPTH 0 runs on one result file at once, five times: the second waits for the first to end
# before it empties the file, so the file holds one run's plans, whole, and neither run speaks.
rf_two_runs() {
  local verdict=ok round alone
  (cd rfit && "$build/nestengine" 0 ../fifty.sheets ../fifty.parts none alone.dat 0 10 0 0 0 0 2 90 \
    >/dev/null 2>&1 </dev/null)
  alone=$(files_chain rfit/alone.dat)
  for ((round = 0; round < 5; round++)); do
    cp earlier.dat rfit/shared.dat
    for n in 1 2; do
      (cd rfit && timeout "$limit" "$build/nestengine" 0 ../fifty.sheets ../fifty.parts none \
        shared.dat 0 10 0 0 0 0 2 90 >/dev/null 2>"../two-runs-$n.err" </dev/null) &
    done
    wait
    [ "$(files_chain rfit/shared.dat)" = "$alone" ] || verdict="PLANS MIXED OR LOST"
    [ "$(rf_status rfit/shared.dat)" = 0 ] || verdict="CHAIN NOT WHOLE"
    cat two-runs-*.err | grep -q '^nestengine:' && verdict="MESSAGES"
  done
  files_case rf-two-runs-one-file "$verdict" "5 rounds of 2 runs, $alone plans each"
}
rf_two_runs
# --- rectangle fit: end ---
# --- overburn: outlines cut more than once round, and long outlines run past their start ---
# A 3,000-gon cut 1.9 times round and a 20,000-gon run 5% past its start (each took 10 s to over
# a minute while every point of the overburn walked the whole outline): bound 10 s each, and the
# plan named with the share of the closed polygon. A 100 x 60 rectangle cut 3 times round, 20
# copies on 1000 x 500: the plan's share is 24.0%, not three times that.
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, json, math, struct, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
plain = dset.encode_contours
def cut(points, steps):
    def encode(_):
        out = bytearray()
        h = lambda c: out.extend(struct.pack('<h', c))
        d = lambda *v: out.extend(struct.pack('<%dd' % len(v), *v))
        h(5); h(0); d(*points[0]); h(6); h(30); h(7)
        for k in range(1, steps + 1):
            (x0, y0), (x1, y1) = points[(k - 1) % len(points)], points[k % len(points)]
            h(0); d(x1 - x0, y1 - y0)
        h(8); h(38)
        return bytes(out), None
    return encode
def write(name, part, count, points, turns, sheet):
    job = {"sheet": sheet, "parts": [{"name": part, "count": count, "outline": points}]}
    json.dump(job, open(name + '.json', 'w'))
    dset.encode_contours = plain
    dset.write_set(name + '.sheets', 'SHEETS', [{'name': 'SHEET', 'kusu': sheet['count'],
        'contours': [[[0, 0], [sheet['w'], 0], [sheet['w'], sheet['h']], [0, sheet['h']]]]}])
    dset.encode_contours = cut(points, round(turns * len(points)))
    dset.write_set(name + '.parts', 'PARTS', [{'name': part, 'kusu': count, 'contours': [points]}])
gon = lambda n: [[500 + 400 * math.cos(2 * math.pi * k / n), 500 + 400 * math.sin(2 * math.pi * k / n)] for k in range(n)]
big = {"w": 1000, "h": 1000, "count": 1}
write('ob3000', 'RING', 1, gon(3000), 1.9, big)
write('ob20000', 'RING', 1, gon(20000), 1.05, big)
write('ob-rect-3', 'OB', 20, [[0, 0], [100, 0], [100, 60], [0, 60]], 3, {"w": 1000, "h": 500, "count": 1})
PY
overburn_case() {
  local name=$1 file=$2 share=$3
  rm -f "$file.dat"
  limit=10 run "$name" "$file.sheets" "$file.parts" "$file.dat" 5 0 0 0 2 2 90
  if ! grep -q "plan REST0_1x_$share " "$name.check" 2>/dev/null; then
    printf '%-22s %s\n' "$name" "NOT THE CLOSED SHARE ${share//\\/}: $(grep -m1 -o 'REST[^ ]*' "$name.check" 2>/dev/null)"
    failed=1
  fi
}
overburn_case overburn-3000-1.9-round ob3000 '50\.3%'
overburn_case overburn-20000-5pct ob20000 '50\.3%'
overburn_case overburn-rect-3-round ob-rect-3 '24\.0%'
# Its 20 copies are 20 drawings, each cut three times round (960): no block cuts their outline once.
if ! "$build/dset_list" ob-rect-3.dat 2>/dev/null | grep -q '^entry 0 at 0: .*, 20 drawings, .*cut 19200\.0'; then
  printf '%-22s %s\n' overburn-rect-3-round "TURNS LOST: $("$build/dset_list" ob-rect-3.dat 2>&1 | head -1)"
  failed=1
fi
# --- overburn: end ---
# --- the share of a clamp on the plate: clamp-100k-edge, clamp-100k-inside, clamp-burnt-share ---
# Every plan's share counts its clamps only where they cover the plate, a measure taken for every
# clamp of every plan. A round clamp of 100,000 corners half past the left edge of two 1000 x 500
# sheets (89 s a plan when the measure was quadratic in the corners), and the same clamp wholly on
# the sheet: each run ends within SHARE_LIMIT (10 s) with valid plans. A 200 x 200 clamp cut on
# past its start by one and a half sides, a quarter on the sheet, counts that quarter once: four
# squares of 50 and 10,000 of the clamp on 1000 x 500 are 4.0% (the stretch cut twice once made
# it 10.0%).
/usr/bin/python3 - "$dset" <<'PY'
import importlib.util, json, math, struct, sys
spec = importlib.util.spec_from_file_location("dset", sys.argv[1])
dset = importlib.util.module_from_spec(spec); spec.loader.exec_module(dset)
def circle(n, r, cx, cy):
    return [[cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)] for k in range(n)]
square = [[0, 0], [100, 0], [100, 60], [0, 60]]
for name, cx in (("clampedge", 0), ("clampinside", 500)):
    clamp = circle(100000, 150, cx, 250)
    json.dump({"sheet": {"w": 1000, "h": 500, "count": 2},
               "parts": [{"name": "PL", "count": 40, "outline": square}],
               "occupied": [{"name": "POLY", "outline": clamp}]}, open(name + ".json", "w"))
    json.dump({"sheet": {"w": 1000, "h": 500, "count": 1},
               "parts": [{"name": "POLY", "count": 1, "outline": clamp}]}, open(name + "occ.json", "w"))
json.dump({"sheet": {"w": 1000, "h": 500, "count": 1},
           "parts": [{"name": "SQ", "count": 4, "outline": [[0, 0], [50, 0], [50, 50], [0, 50]]}],
           "occupied": [{"name": "CLAMP", "outline": [[900, 400], [1100, 400], [1100, 600], [900, 600]]}]},
          open("clampburnt.json", "w"))
# The clamp's stream runs on over its first side and half its second before its end records.
closed = dset.encode_contours
def burnt(contours):
    blob, start = closed(contours)
    extra = struct.pack('<h2d', 0, 200.0, 0.0) + struct.pack('<h2d', 0, 0.0, 100.0)
    return blob[:-4] + extra + blob[-4:], start
dset.encode_contours = burnt
dset.write_set('clampburntocc.parts', 'OCCUPIED',
               [{'name': 'CLAMP', 'kusu': 1, 'contours': [[(900, 400), (1100, 400), (1100, 600), (900, 600)]]}])
PY
for name in clampedge clampinside clampburnt; do
  /usr/bin/python3 "$dset" make "$name.json" "$name.sheets" "$name.parts" >/dev/null
done
for name in clampedge clampinside; do
  /usr/bin/python3 "$dset" make "${name}occ.json" "${name}occ.sheets" "${name}occ.parts" >/dev/null
done
mkdir -p share && cp "$src/examples/NewCFG.CFG" share/
# share_case NAME JOB OCCUPIED ARGS...: one run in share/ with its own result file, checked with
# the clamps of the job.
share_case() {
  local name=$1 jobname=$2 occupied=$3 verdict=ok start seconds
  shift 3
  rm -f "share/$name.dat"
  start=$(date +%s.%N)
  (cd share && timeout "${SHARE_LIMIT:-10}" "$build/nestengine" 0 "../$jobname.sheets" \
    "../$jobname.parts" "../$occupied" "$name.dat" 1 "$@" >/dev/null 2>"../$name.err" \
    </dev/null) || [ $? != 124 ] || verdict=TIMEOUT
  seconds=$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")
  if [ -s "share/$name.dat" ]; then
    /usr/bin/python3 "$dset" check "share/$name.dat" "$jobname.json" --spacing "$1" \
      >"$name.check" 2>&1 || verdict="INVALID PLAN"
    grep -q 'over_occupied=0 ' "$name.check" || verdict="OVER THE CLAMP"
  elif [ "$verdict" = ok ]; then
    verdict="NO PLAN"
  fi
  files_case "$name" "$verdict" \
    "${seconds}s $(grep -o 'placed=[0-9]*/[0-9]*' "$name.check" 2>/dev/null)"
}
share_case clamp-100k-edge clampedge clampedgeocc.parts 5 5 0 0 2 2 90
share_case clamp-100k-inside clampinside clampinsideocc.parts 5 5 0 0 2 2 90
share_case clamp-burnt-share clampburnt clampburntocc.parts 5 5 0 0 2 2 90
plan=$(/usr/bin/python3 "$dset" dump share/clamp-burnt-share.dat 2>&1 | head -1)
grep -q "Jmeno='REST[0-9]*_1x_4.0%'" <<<"$plan" || files_case clamp-burnt-share "WRONG SHARE" "$plan"
# --- the share of a clamp on the plate: end ---
# --- occupied area: drawings past the header's count, clamps whose extent cannot be known ---
# A clamp is a clamp whatever the header counts: two clamps counted as one, one counted as none,
# kept free in both modes (bound: valid plans, no piece over a clamp or nearer than 0.8 spacings,
# the count said). Where a clamp's extent cannot be known for sure (65,537 clamps counted as one,
# a clamp cut short after its first side, a point that is not a number, 1e308 twice, widths of
# 1e31 and 1e36, a corner at 1e300) nothing is nested: one line names the drawing and why, the
# result file stays byte for byte. A file of a header alone, and an empty file, nest as without
# clamps with one line of one form.
job occsq1 '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"SQ","count":120,"outline":[[0,0],[60,0],[60,60],[0,60]]}],"occupied":[{"name":"CLAMP","outline":[[0,0],[400,0],[400,300],[0,300]]}]}'
job occsqnone '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"SQ","count":120,"outline":[[0,0],[60,0],[60,60],[0,60]]}]}'
job occsq2 '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"SQ","count":120,"outline":[[0,0],[60,0],[60,60],[0,60]]}],"occupied":[{"name":"CLAMP","outline":[[0,0],[400,0],[400,300],[0,300]]},{"name":"CLAMP2","outline":[[700,200],[1000,200],[1000,500],[700,500]]}]}'
/usr/bin/python3 - <<'PY'
import struct
def stream(recs):
    out = bytearray()
    for r in recs:
        out += struct.pack('<h', r[0]) + b''.join(struct.pack('<d', v) for v in r[1:])
    return bytes(out)
def rect(x, y, w, h):
    return [(5,), (0, x, y), (6,), (30,), (7,), (0, w, 0.0), (0, 0.0, h), (0, -w, 0.0), (0, 0.0, -h), (8,), (38,)]
def write(path, drawings, count=None, cut=0):
    body = bytearray(); pos = 132
    for name, recs in drawings:
        blob = stream(recs)
        body += struct.pack('<24s16s32sbbbbffffiiIIiHH', name.encode(), b'', b'', 16, 12, 0, 0, 0.0, 0.0,
                            0.0, 0.0, 1, 0, pos, pos + 115 + len(blob), 0, 2026, 1) + blob
        pos += 116 + len(blob)
    n = len(drawings) if count is None else count
    head = struct.pack('<4s24s16s32sbbBbffffffIIiiiHHHH', b'****', b'OCC', b'', b'', 16, 12, 0, 0, 0.0, 0.0,
                       0.0, 0.0, 0.0, 0.0, 0, pos - 1, 0, 1, len(drawings), n & 0xFFFF, 0, 1, 2026)
    data = head + body
    open(path, 'wb').write(data[:len(data) - cut])
clamp = ('CLAMP', rect(0, 0, 400, 300))
write('occ-two-count1.occ', [clamp, ('CLAMP2', rect(700, 200, 300, 300))], count=1)
write('occ-count0.occ', [clamp], count=0)
write('occ-wrap65537.occ', [clamp] + [('DOT', rect(450 + (i % 256) * 2.0, (i // 256) * 1.9, 1, 1))
                                      for i in range(65536)], count=1)
write('occ-trunc.occ', [clamp], cut=58)
nan, inf = float('nan'), float('inf')
side = lambda recs: [('CLAMP', [(5,), (0, 0.0, 0.0), (6,), (30,), (7,)] + recs + [(8,), (38,)])]
write('occ-nan.occ', side([(0, 400.0, 0.0), (0, nan, 300.0), (0, -400.0, 0.0), (0, 0.0, -300.0)]))
write('occ-inf-accum.occ', side([(0, 1e308, 0.0), (0, 1e308, 0.0), (0, 0.0, 300.0), (0, nan, 0.0)]))
write('occ-wide31.occ', [('CLAMP', rect(0, 0, 1e31, 300))])
write('occ-wide36.occ', [('CLAMP', rect(0, 0, 1e36, 300))])
write('occ-corner300.occ', [clamp, ('FAR', rect(1e300, 1e300, 10, 10))])
write('occ-header-only.occ', [])
open('occ-empty.occ', 'wb').close()
PY
for depth in 2 0; do
  for c in two-count1:occsq2:'lists 1 drawing in its header, but holds 2' \
           count0:occsq1:'lists 0 drawings in its header, but holds 1' \
           header-only:occsqnone:'holds no clamp (its header lists no drawing and none follows)' \
           empty:occsqnone:'holds no clamp (it is empty)'; do
    IFS=: read -r occ jobname said <<<"$c"
    name="occ-$occ-d$depth"
    rfit_case "$name" "$jobname" "occ-$occ.occ" 1 5 5 0 0 "$depth" 2 90
    [ "$(grep -c -- "$said" "$name.err")" = 1 ] || files_case "$name" "NOT SAID ONCE" "$said"
    [ -s "rfit/$name.dat" ] || files_case "$name" "NO PLAN" ""
  done
  for c in wrap65537:'holds more than the 65535 drawings a plan can list' \
           trunc:'the file ends inside the stream of drawing 1 "CLAMP"' \
           nan:'drawing 1 "CLAMP" of the occupied-area file' \
           inf-accum:'reaches (1e+308, 0)' \
           wide31:'reaches (1e+31, 0)' \
           wide36:'reaches (1e+36, 0)' \
           corner300:'drawing 2 "FAR"'; do
    occ=${c%%:*} said=${c#*:} name="occ-$occ-d$depth"
    cp earlier.dat "rfit/$name.dat"
    start=$(date +%s.%N)
    (cd rfit && timeout "$limit" "$build/nestengine" 0 ../occsq1.sheets ../occsq1.parts \
      "../occ-$occ.occ" "$name.dat" 1 5 5 0 0 "$depth" 2 90 >/dev/null 2>"../$name.err" </dev/null)
    [ $? = 124 ] && verdict=TIMEOUT || verdict=ok
    cmp -s earlier.dat "rfit/$name.dat" || verdict="RESULT CHANGED"
    [ "$(grep -c '^nestengine:' "$name.err")" = 1 ] || verdict="NOT ONE LINE"
    grep -qF -- "$said" "$name.err" || verdict="NOT NAMED"
    grep -q 'nothing is nested and the result file is left as it is' "$name.err" || verdict="NOT REFUSED"
    files_case "$name" "$verdict" "$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")s $(cut -c13-90 "$name.err")"
  done
done
# --- occupied area: end ---
# --- rectangle fit beside clamps: d0-slow, d0-fewer, d0-mix-11, d0-long, d0-l-pair ---
# T shapes and discs beside two clamps on a 2035 square: within 5 s (20 s when the arrangement
# read with the copies kept by their outlines was too large for the sheet and the fill placed the
# T shapes copy by copy; 2.3 s before), at least 112 of 122. L shapes and rings beside the empty
# end of a strip with a clamp, and the generated mix 11 at DEPTH 0: at least 119 of 125 and of
# 160, each within 5 s (the small kinds of a block left out, placed first, once took the room of
# the larger parts: 117 and 116). 46 parts of 8 kinds beside a clamp on a 2609 square: at least
# 19 within D0LONG_LIMIT, 150 s (162-169 s and 16 when a large kind went first copy by copy;
# 103-123 s before). Two L shapes of 100 x 80 on 500 x 300 lie flat: the plan is 100 wide.
job d0slow '{"sheet":{"count":1,"w":2035.0,"h":2035.0},"parts":[{"name":"P0_T_me","stopka":0,"outline":[[233.755,0.0],[417.937,0.0],[417.937,222.587],[651.692,222.587],[651.692,337.018],[0.0,337.018],[0.0,222.587],[233.755,222.587]],"count":12},{"name":"P1_T_me","stopka":0,"outline":[[127.619,0.0],[242.268,0.0],[242.268,496.605],[369.886,496.605],[369.886,676.236],[0.0,676.236],[0.0,496.605],[127.619,496.605]],"count":15},{"name":"P2_circ_sm","stopka":2,"outline":{"circle":[1098.949,457.918,33.425]},"count":95}],"occupied":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[389.871,0.0],[495.958,0.0],[495.958,548.129],[389.871,548.129]]},{"name":"CLAMP1","count":1,"stopka":0,"outline":[[0.0,1101.894],[142.162,1101.894],[142.162,1177.293],[0.0,1177.293]]}]}'
job d0slowocc '{"sheet":{"count":1,"w":2035.0,"h":2035.0},"parts":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[389.871,0.0],[495.958,0.0],[495.958,548.129],[389.871,548.129]]},{"name":"CLAMP1","count":1,"stopka":0,"outline":[[0.0,1101.894],[142.162,1101.894],[142.162,1177.293],[0.0,1177.293]]}]}'
job d0fewer '{"sheet":{"count":1,"w":1613.0,"h":367.0},"parts":[{"name":"P0_T_la","stopka":0,"outline":[[770.825,-150.312],[1163.731,-150.312],[1163.731,-18.392],[1728.945,-18.392],[1728.945,86.33],[205.61,86.33],[205.61,-18.392],[770.825,-18.392]],"count":2},{"name":"P1_ring_sm","stopka":1,"outline":[[0.0,0.0],[23.295,0.0],[23.295,23.295],[0.0,23.295]],"holes":[[[2.927,2.927],[20.368,2.927],[20.368,20.368],[2.927,20.368]]],"count":100},{"name":"P2_L_me","stopka":3,"outline":[[1343.203,1599.036],[1437.523,1599.036],[1437.523,1705.274],[1385.567,1705.274],[1385.567,1780.158],[1343.203,1780.158]],"count":5},{"name":"P3_L_me","stopka":2,"outline":[[0.0,0.0],[57.684,0.0],[57.684,11.607],[29.345,11.607],[29.345,43.345],[0.0,43.345]],"count":15},{"name":"P4_irre_la","stopka":1,"outline":[[211.085,591.501],[211.997,698.481],[58.066,938.435],[5.626,881.691],[0.0,118.429],[103.814,0.0],[140.847,135.079]],"count":3}],"occupied":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[66.566,70.334],[219.192,70.334],[219.192,111.473],[66.566,111.473]]}]}'
job d0fewerocc '{"sheet":{"count":1,"w":1613.0,"h":367.0},"parts":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[66.566,70.334],[219.192,70.334],[219.192,111.473],[66.566,111.473]]}]}'
job d0long '{"sheet":{"count":1,"w":2609.0,"h":2609.0},"parts":[{"name":"P0_rect_la","stopka":2,"outline":[[0.0,0.0],[1405.816,0.0],[1405.816,2339.851],[0.0,2339.851]],"count":5},{"name":"P1_circ_me","stopka":0,"outline":{"circle":[977.15,66.737,158.42]},"count":1},{"name":"P2_circ_me","stopka":0,"outline":{"circle":[882.945,1199.906,88.736]},"count":10},{"name":"P3_circ_me","stopka":0,"outline":{"circle":[374.323,374.323,374.323]},"count":7},{"name":"P4_cros_me","stopka":2,"outline":[[1142.757,1855.235],[1395.182,1855.235],[1395.182,2312.008],[1651.845,2312.008],[1651.845,2542.586],[1395.182,2542.586],[1395.182,2895.37],[1142.757,2895.37],[1142.757,2542.586],[932.891,2542.586],[932.891,2312.008],[1142.757,2312.008]],"count":5},{"name":"P5_plat_me","stopka":1,"outline":[[0.0,0.0],[748.178,0.0],[748.178,816.496],[0.0,816.496]],"holes":[[[277.152,225.623],[525.437,225.623],[525.437,473.909],[277.152,473.909]],[[44.485,187.23],[216.995,187.23],[216.995,359.74],[44.485,359.74]],[[116.255,549.593],[315.545,549.593],[315.545,748.883],[116.255,748.883]]],"count":11},{"name":"P6_T_la","stopka":2,"outline":[[504.089,0.0],[1277.587,0.0],[1277.587,946.509],[1781.676,946.509],[1781.676,1309.219],[0.0,1309.219],[0.0,946.509],[504.089,946.509]],"count":4},{"name":"P7_regu_la","stopka":2,"outline":[[1176.064,693.214],[933.782,1076.417],[491.499,1176.064],[108.296,933.782],[8.649,491.499],[250.931,108.296],[693.214,8.649],[1076.417,250.931]],"count":3}],"occupied":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[0.0,1129.687],[300.438,1129.687],[300.438,1163.028],[0.0,1163.028]]}]}'
job d0longocc '{"sheet":{"count":1,"w":2609.0,"h":2609.0},"parts":[{"name":"CLAMP0","count":1,"stopka":0,"outline":[[0.0,1129.687],[300.438,1129.687],[300.438,1163.028],[0.0,1163.028]]}]}'
job d0lpair '{"sheet":{"w":500,"h":300,"count":1},"parts":[{"name":"L","count":2,"outline":[[0,0],[100,0],[100,30],[30,30],[30,80],[0,80]]}]}'
mkdir -p d0mix && "$build/make_job" mix 11 d0mix >/dev/null
cp d0mix/sheets.dat d0mix.sheets && cp d0mix/parts.dat d0mix.parts
cp d0mix/occupied.dat d0mixocc.parts && cp d0mix/job.json d0mix.json
# d0_at_least NAME N: the case placed at least N pieces.
d0_at_least() {
  local placed
  placed=$(grep -o ' placed=[0-9]*' "$1.check" 2>/dev/null | cut -d= -f2)
  [ "${placed:-0}" -ge "$2" ] && return 0
  files_case "$1" "FEWER THAN $2" "$(grep -o 'placed=[0-9]*/[0-9]*' "$1.check" 2>/dev/null)"
}
limit=5 rfit_case d0-slow d0slow d0slowocc.parts 1 7.82 21.53 0 0 0 3 30
d0_at_least d0-slow 112
limit=5 rfit_case d0-fewer d0fewer d0fewerocc.parts 1 4 2.61 0 0 0 2 45
d0_at_least d0-fewer 119
limit=5 rfit_case d0-mix-11 d0mix d0mixocc.parts 1 12 8 0 0 0 1 90
d0_at_least d0-mix-11 119
limit=${D0LONG_LIMIT:-150} rfit_case d0-long d0long d0longocc.parts 1 6 6 0 0 0 3 30
d0_at_least d0-long 19
: >d0none.parts
limit=5 rfit_case d0-l-pair d0lpair d0none.parts 0 12 0 0 0 0 1 90
/usr/bin/python3 "$dset" dump rfit/d0-l-pair.dat 2>/dev/null | head -1 | grep -q 'TabX=100.0 ' ||
  files_case d0-l-pair "STANDING UP" "$(/usr/bin/python3 "$dset" dump rfit/d0-l-pair.dat 2>&1 | head -1)"
# --- rectangle fit beside clamps: end ---
# --- said once, thickness no plate has, runs short of memory: giant-part-once-dN,
# dropped-kind-no-memory-line, sila-below-zero, frame-1000-low-memory (LONG=1: frame-5000-1gb) ---
mkdir -p lines && cp "$src/examples/NewCFG.CFG" lines/
# lines_run NAME SHEETS PARTS RESULT ARGS...: one run in lines/, its stderr in NAME.err.
lines_run() {
  local name=$1 sheets=$2 parts=$3 result=$4
  shift 4
  rm -f "lines/$result"
  (cd lines && timeout "${LINES_LIMIT:-$limit}" "$build/nestengine" 0 "../$sheets" "../$parts" \
    none "$result" 0 "$@" >/dev/null 2>"../$name.err" </dev/null)
}
# A part only a sheet too large for the raster could take: named once for want of a raster,
# never again as copies the sheets took no more of; the small plates are placed.
DSET_DIR=$(dirname "$dset") /usr/bin/python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ["DSET_DIR"])
import dset
def box(w, h):
    return [[(0, 0), (w, 0), (w, h), (0, h)]]
dset.write_set("giant.sheets", "SHEETS", [
    {"name": "NORMAL", "kusu": 1, "stopka": 0, "contours": box(2000, 1000)},
    {"name": "HUGE", "kusu": 1, "stopka": 0, "contours": box(25000, 25000)}], tab=(2000, 1000))
dset.write_set("giant.parts", "PARTS", [
    {"name": "SMALL", "kusu": 3, "stopka": 0, "contours": box(100, 200)},
    {"name": "GIANT", "kusu": 1, "stopka": 0, "contours": box(24000, 24000)}])
PY
for depth in 2 0; do
  lines_run "giant-part-once-d$depth" giant.sheets giant.parts giant.dat 3 3 0 0 "$depth" 2 90
  verdict=ok
  [ "$(grep -c '"GIANT"' "giant-part-once-d$depth.err")" = 1 ] || verdict="NAMED TWICE"
  grep -q '"GIANT" cannot be rasterised' "giant-part-once-d$depth.err" || verdict="NOT NAMED"
  [ -s lines/giant.dat ] || verdict="NO PLAN"
  files_case "giant-part-once-d$depth" "$verdict" "$(grep -m1 GIANT "giant-part-once-d$depth.err" | cut -c13-)"
done
# A 3320 x 60 bar the fit test drops after its 5-degree turns crossed the budget cut for 4 GB:
# the run says nothing of memory for it.
job dropbar '{"sheet":{"w":3000,"h":1500,"count":1},"parts":[{"name":"LONGBAR","count":1,"outline":[[0,0],[3320,0],[3320,60],[0,60]]},{"name":"PLATE","count":2,"outline":[[0,0],[400,0],[400,300],[0,300]]}]}'
(ulimit -v 4000000 && lines_run dropped-kind-no-memory-line dropbar.sheets dropbar.parts drop.dat \
  3 3 0 0 1 1 5)
verdict=ok
grep -q 'memory ran out' dropped-kind-no-memory-line.err && verdict="MEMORY SAID"
grep -q '"LONGBAR" (3320 x 60) fits on no sheet' dropped-kind-no-memory-line.err ||
  verdict="BAR NOT NAMED"
files_case dropped-kind-no-memory-line "$verdict" "$(grep -c . dropped-kind-no-memory-line.err) lines"
# Thicknesses below 0, a denormal and -0 beside a good one: no plan holds a thickness below 0 or
# a denormal (each taken as none, with the settings' 12.5); -5 and the denormal are said.
job silaneg '{"sheet":{"w":1000,"h":500,"count":1},"parts":[{"name":"TNEG","count":3,"outline":[[0,0],[100,0],[100,60],[0,60]]},{"name":"TDEN","count":3,"outline":[[0,0],[100,0],[100,60],[0,60]]},{"name":"TNZERO","count":3,"outline":[[0,0],[100,0],[100,60],[0,60]]},{"name":"TOK","count":3,"outline":[[0,0],[100,0],[100,60],[0,60]]}]}'
cp lines/NewCFG.CFG lines/NewCFG.keep
put_thicknesses silaneg.parts lines/NewCFG.CFG -5 1.401298464324817e-45 -0.0 8
for depth in 2 0; do
  lines_run "sila-below-zero-d$depth" silaneg.sheets silaneg.parts sila.dat 5 5 0 0 "$depth" 2 90
  verdict=ok
  /usr/bin/python3 - lines/sila.dat <<'PY' || verdict="THICKNESS WRITTEN"
import struct, sys
data, pos, bad = open(sys.argv[1], 'rb').read(), 0, []
while pos + 132 <= len(data):
    values = [struct.unpack_from('<f', data, pos + 100)[0]]
    p = pos + 132
    for _ in range(struct.unpack_from('<H', data, pos + 124)[0]):
        values.append(struct.unpack_from('<f', data, p + 84)[0])
        start, konc = struct.unpack_from('<II', data, p + 100)
        p += konc - start + 1
    bad += [v for v in values if v not in (12.5, 8.0)]
    pos = p
sys.exit(1 if bad or not data else 0)
PY
  grep -q '"TNEG" has the thickness -5, below 0' "sila-below-zero-d$depth.err" || verdict="NEGATIVE NOT SAID"
  grep -q '"TDEN" has the thickness .*too close to 0' "sila-below-zero-d$depth.err" ||
    verdict="DENORMAL NOT SAID"
  grep -q '"TNZERO"' "sila-below-zero-d$depth.err" && verdict="-0 SAID"
  files_case "sila-below-zero-d$depth" "$verdict" "$(grep -c thickness "sila-below-zero-d$depth.err") lines"
done
mv lines/NewCFG.keep lines/NewCFG.CFG
# A frame remnant before plain plates, kinds of count 1, short of memory: the low-memory mode
# frees and builds kinds, and must not rasterise kinds it passes over or frees at once again.
# 1,000 kinds under 250 MB of address space: 17 s, once 123 s (6 s with all the memory);
# LONG=1: 5,000 kinds under 1 GB, once past 10 minutes, now about 6 (43 s with all the memory).
lines_frame() {
  local name=$1 kinds=$2 vmem=$3 bound=$4 verdict=ok start seconds plans
  mkdir -p "lines/$name"
  /usr/bin/python3 "$src/bench/frame_remnant.py" "$(dirname "$dset")" "lines/$name" "$kinds" 1
  cp "$src/examples/NewCFG.CFG" "lines/$name/"
  start=$(date +%s.%N)
  (ulimit -v "$vmem" && cd "lines/$name" && timeout "$bound" "$build/nestengine" 0 sheets.dat \
    parts.dat none result.dat 0 10 0 0 0 2 2 90 >/dev/null 2>"../../$name.err" </dev/null) ||
    [ $? != 124 ] || verdict=TIMEOUT
  seconds=$(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)")
  plans=$(files_chain "lines/$name/result.dat")
  [ "$plans" -gt 0 ] || verdict="NO PLAN"
  files_case "$name" "$verdict" "${seconds}s (bound ${bound}s), $plans plans"
}
lines_frame frame-1000-low-memory 1000 250000 60
if [ -n "${LONG:-}" ]; then
  lines_frame frame-5000-1gb 5000 1000000 600
else
  files_case frame-5000-1gb ok "left out (LONG=1 runs it, about 6 minutes)"
fi
# --- said once, thickness, short of memory: end ---
exit $failed
