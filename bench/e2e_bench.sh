#!/usr/bin/env bash
# Times whole runs of the engine on the benchmark job: a few hundred parts of ten kinds on
# 3000 x 1500 sheets at spacing 5 (tools/make_job bench), and prints the run time, the number of
# plans and their mean used share.
#
#   bench/e2e_bench.sh [RUNS]            times RUNS runs (default 5) itself and prints the median
#   E2E_TIMER='CMD ARGS --' bench/e2e_bench.sh
#                                        hands one run to an outside timer instead, which is called
#                                        as: CMD ARGS -- sh -c 'one run'
#   bench/e2e_bench.sh table [RUNS]      runs the job set below RUNS times each (default 3) and
#                                        prints a table of medians: wall and user seconds, peak
#                                        memory, and with BASE_BUILD=DIR the same for that build
#                                        and the speed-up (base wall / wall)
# SEED picks another benchmark job (default 1); BUILD_DIR another build (default build/release,
# built here with the release preset when it is the default). The table's jobs: the tall sheet
# (make_job strip 20: 123 strips on 1500 x 6000 at spacing 3), the benchmark job on every
# processor, on two and on one (taskset), 99 irregular blanks on 3000 x 8000 at spacing 3
# (make_job irregular 1) and one wide plate, 12000 x 3000 at spacing 3 (make_job wide 1), for the
# peak memory. TABLE_JOBS picks some of them by name (tall bench bench2 bench1 irregular wide).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = table ]; then
  table=1
  shift
  runs=${1:-3}
else
  table=
  runs=${1:-5}
fi
seed=${SEED:-1}
build=${BUILD_DIR:-build/release}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 >/dev/null
fi
engine="$(cd "$build" && pwd)/nestengine"

if [ -n "$table" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  base=${BASE_BUILD:+$(cd "$BASE_BUILD" && pwd)}
  all_cpus="0-$(($(nproc --all) - 1))"
  # measure ENGINE JOBDIR CPUS: RUNS runs; prints the medians "wall user peak_MiB".
  measure() {
    local engine=$1 dir=$2 cpus=$3 i
    read -r args <"$dir/args.txt"
    : >"$work/times"
    for ((i = 0; i < runs; i++)); do
      rm -f "$dir/result.dat"
      # shellcheck disable=SC2086
      (cd "$dir" && /usr/bin/time -f '%e %U %M' -a -o "$work/times" taskset -c "$cpus" \
        "$engine" 0 sheets.dat parts.dat occupied.dat result.dat $args >/dev/null 2>&1) || true
    done
    # time also writes "Command exited with non-zero status N" for each run, and the engine's
    # status is its run time in seconds: only the lines of figures are runs.
    awk '$1 ~ /^[0-9.]+$/ {n++; w[n] = $1; u[n] = $2; m[n] = $3}
         function med(a, n,   i, j, t) {
           for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
             t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
           return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
         END { printf "%.2f %.2f %.0f", med(w, n), med(u, n), med(m, n) / 1024 }' "$work/times"
  }
  printf '%-10s %-5s %9s %9s %9s' job cpus wall_s user_s peak_MiB
  [ -n "$base" ] && printf ' %9s %9s %9s %8s' base_wall base_user base_MiB speedup
  printf '\n'
  for name in ${TABLE_JOBS:-tall bench bench2 bench1 irregular wide}; do
    case $name in
      tall) kind=strip seed=20 cpus=$all_cpus ;;
      bench) kind=bench seed=$seed cpus=$all_cpus ;;
      bench2) kind=bench seed=$seed cpus=0,1 ;;
      bench1) kind=bench seed=$seed cpus=0 ;;
      irregular) kind=irregular seed=1 cpus=$all_cpus ;;
      wide) kind=wide seed=1 cpus=$all_cpus ;;
      *) echo "unknown table job $name" >&2; exit 2 ;;
    esac
    dir="$work/$name"
    mkdir -p "$dir"
    "$build/make_job" "$kind" "$seed" "$dir" >/dev/null
    read -r wall user peak <<<"$(measure "$engine" "$dir" "$cpus")"
    printf '%-10s %-5s %9s %9s %9s' "$name" "$cpus" "$wall" "$user" "$peak"
    if [ -n "$base" ]; then
      read -r bwall buser bpeak <<<"$(measure "$base/nestengine" "$dir" "$cpus")"
      printf ' %9s %9s %9s %8s' "$bwall" "$buser" "$bpeak" "$(echo "scale=2; $bwall / $wall" | bc)"
    fi
    printf '\n'
  done
  exit 0
fi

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
