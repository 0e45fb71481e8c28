#!/usr/bin/env bash
# Writes the result files of a fixed set of jobs with one engine, so that two builds can be
# compared byte for byte (a change that is not meant to move a part must leave them all equal):
# the bundled example and generated shop jobs of every kind (tools/make_job), each at rotation
# steps 90 and 15, on one processor and on all of them.
#
#   bench/same_bytes.sh BUILD_DIR OUT_DIR      e.g. build/release /tmp/before
#   diff -r /tmp/before /tmp/after             (or cmp the files one by one)
#
# QUICK=1 leaves out the slow kinds. Each run is bounded by TIMEOUT seconds (default 120); a run
# that takes longer leaves a file named *.timeout instead of its result.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
limit=${TIMEOUT:-120}
all_cpus="0-$(($(nproc --all) - 1))"

kinds=(flange plate gusset bracket ring disc strip angled mix bench zero open lsheet roundsheet
       huge oversize)
[ -n "${QUICK:-}" ] && kinds=(flange plate gusset mix zero open lsheet oversize)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME DIR ARGS: runs the engine in DIR with ARGS on one processor and on all.
run() {
  local name=$1 dir=$2
  shift 2
  for cpus in 0 "$all_cpus"; do
    local tag=$name.$([ "$cpus" = 0 ] && echo 1cpu || echo ncpu)
    rm -f "$dir/result.dat"
    local status=0
    (cd "$dir" && timeout "$limit" taskset -c "$cpus" "$build/nestengine" 0 sheets.dat parts.dat \
       occupied.dat result.dat "$@" >/dev/null 2>&1) || status=$?
    # A run stopped by the time limit leaves the plans it had written so far, which depend on the
    # machine's load: they are not a result to compare.
    if [ "$status" = 124 ]; then
      : >"$out/$tag.timeout"
    elif [ -f "$dir/result.dat" ]; then
      cp "$dir/result.dat" "$out/$tag.dat"
    else
      : >"$out/$tag.none"
    fi
  done
}

mkdir -p "$work/example"
cp "$src"/examples/{sheets,parts,occupied}.dat "$src/examples/NewCFG.CFG" "$work/example/"
for step in 90 15; do
  run "example.$step" "$work/example" 1 5 5 0 0 2 2 "$step"
done

for kind in "${kinds[@]}"; do
  for seed in 1 2; do
    dir="$work/$kind.$seed"
    mkdir -p "$dir"
    "$build/make_job" "$kind" "$seed" "$dir" >/dev/null
    read -r useocc spacing edge ignored perpart depth kept _step <"$dir/args.txt"
    for step in 90 15; do
      run "$kind.$seed.$step" "$dir" "$useocc" "$spacing" "$edge" "$ignored" "$perpart" "$depth" \
        "$kept" "$step"
    done
  done
done
ls "$out" | wc -l | sed 's/$/ result files written/'
