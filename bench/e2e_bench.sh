#!/usr/bin/env bash
# Times whole runs of the engine on the benchmark job: a few hundred parts of ten kinds on
# 3000 x 1500 sheets at spacing 5, default look-ahead. Prints the run times (farm-bench when it is
# on PATH), the number of plans and the mean used share of the plans.
#   bash bench/e2e_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target nestengine make_job dset_list >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/release/make_job bench 1 "$work" >/dev/null
read -r -a args < "$work/args.txt"
engine="$PWD/build/release/nestengine"
run=(sh -c "cd '$work' && rm -f result.dat && '$engine' 0 sheets.dat parts.dat occupied.dat result.dat ${args[*]} 2>/dev/null; true")
if command -v farm-bench >/dev/null 2>&1; then
  farm-bench -n "$runs" --warmup 0 --timeout 1800 -- "${run[@]}"
else
  for _ in $(seq "$runs"); do /usr/bin/time -f "%e s" "${run[@]}"; done
fi
(cd "$work" && "$engine" 0 sheets.dat parts.dat occupied.dat result.dat "${args[@]}" 2>/dev/null || true)
"$PWD/build/release/dset_list" "$work/result.dat" | awk '
  /^entry/ { plans++; if (match($0, /_[0-9.]+%/)) { share = substr($0, RSTART + 1, RLENGTH - 2); sum += share } }
  /-> / { pieces += $2 }
  END { printf "plans %d, pieces placed %d, mean used share %.1f%%\n", plans, pieces, plans ? sum / plans : 0 }'
