#!/usr/bin/env bash
# Times whole runs of the engine on the benchmark job: a few hundred parts of ten kinds on
# 3000 x 1500 sheets at spacing 5 (tools/make_job bench), and prints the run time, the number of
# plans and their mean used share.
#
#   bench/e2e_bench.sh [RUNS]            times RUNS runs (default 5) itself and prints the median
#   E2E_TIMER='CMD ARGS --' bench/e2e_bench.sh
#                                        hands one run to an outside timer instead, which is called
#                                        as: CMD ARGS -- sh -c 'one run'
# SEED picks another benchmark job (default 1); BUILD_DIR another build (default build/release,
# built here with the release preset when it is the default).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
seed=${SEED:-1}
build=${BUILD_DIR:-build/release}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 >/dev/null
fi
engine="$PWD/$build/nestengine"

job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
"$build/make_job" bench "$seed" "$job"
read -r args <"$job/args.txt"
# Every run starts from an empty result file: plans are appended to it.
run="cd '$job' && rm -f result.dat && exec '$engine' 0 sheets.dat parts.dat occupied.dat result.dat $args"

if [ -n "${E2E_TIMER:-}" ]; then
  # shellcheck disable=SC2086
  $E2E_TIMER sh -c "$run"
else
  times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    sh -c "$run" || true  # the exit status is the run time in seconds, not an error
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
  echo "runs: ${times[*]}"
  echo "seconds (median of $runs): $median"
fi

# The plans of the last run: their number and the used share from their names (REST0_1x_45.6%).
"$build/dset_list" "$job/result.dat" |
  awk '/^entry/ { n++; if (match($0, /_[0-9.]+%/)) { s += substr($0, RSTART + 1, RLENGTH - 2) } }
       END { printf "plans: %d\nmean used share: %.1f%%\n", n, n ? s / n : 0 }'
pieces=$(awk '/^part/ { n += $3 } END { print n }' "$job/job.txt")
echo "pieces ordered: $pieces"
"$build/check_job" "$job" | sed 's/^/check: /'
