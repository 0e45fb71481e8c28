#!/usr/bin/env bash
# Times the benchmark job (tools/make_job bench) on two processors against one, in rounds: each
# round first times a short busy loop on every processor, takes the two that are fastest at that
# moment, and runs the job on the first of them alone and then on both. On a shared machine whose
# processors change speed from minute to minute (a neighbour's load), a fixed pair would measure
# the neighbours instead; the rounds' median ratio is the figure.
#
#   bench/two_against_one.sh [ROUNDS]        default 8
# SEED picks another benchmark job (default 1); BUILD_DIR another build (default build/release,
# built here with the release preset when it is the default).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-8}
seed=${SEED:-1}
build=${BUILD_DIR:-build/release}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 >/dev/null
fi
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_job" bench "$seed" "$work" >/dev/null
read -r args <"$work/args.txt"
cpus=$(nproc --all)

# busy CPU: seconds a fixed loop takes on that processor.
busy() {
  # shellcheck disable=SC2016  # the loop is the child shell's own
  /usr/bin/time -f '%e' -o "$work/busy" taskset -c "$1" \
    bash -c 'i=0; while [ $i -lt 100000 ]; do i=$((i + 1)); done'
  cat "$work/busy"
}
# run CPUS: wall seconds of one run of the job on those processors.
run() {
  rm -f "$work/result.dat"
  # shellcheck disable=SC2086
  (cd "$work" && /usr/bin/time -f '%e' -o "$work/time" taskset -c "$1" "$build/nestengine" 0 \
    sheets.dat parts.dat occupied.dat result.dat $args >/dev/null 2>&1) || true
  # The engine's status is its run time, so time may write a status line first.
  grep -E '^[0-9.]+$' "$work/time" | tail -1
}

ratios=()
for ((r = 0; r < rounds; r++)); do
  read -r a b < <(for ((c = 0; c < cpus; c++)); do echo "$(busy "$c") $c"; done | sort -n |
                  head -2 | awk '{print $2}' | paste -sd ' ' -)
  one=$(run "$a")
  two=$(run "$a,$b")
  ratio=$(echo "scale=3; $one / $two" | bc)
  ratios+=("$ratio")
  echo "processors $a and $b: one $one s, two $two s, ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{a[NR] = $1} END {print "median ratio of " NR " rounds: " ((NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'
