#!/usr/bin/env bash
# What idle cores cost, build against build: idle_cost.sh run on each build
# in turn, round after round in one run, so that whatever else the machine
# does meanwhile weighs on every build alike. The first build is the
# baseline. A build's figure is the mean of its cores' run time
# (idle_cost.sh's run%) over every core and round; its ratio is that mean
# over the baseline's, with the lowest and highest of the rounds' ratios
# beside it, which say how far one round alone could mislead.
#
#   bench/idle/idle_alternate.sh [--rounds N] [--seconds S] [--warmup S]
#                                [--keep DIR] BUILD_DIR BUILD_DIR...
#
# --rounds   how many times each build is measured (default 3)
# --seconds  idle_cost.sh's measured span (default 30)
# --warmup   idle_cost.sh's warmup (default 10)
# --keep     also leave each run's idle_cost.sh output in DIR
#
# The order turns by one build each round, so that no build always runs
# first after the machine was quiet, or always last.
set -euo pipefail
# shellcheck source=../../scripts/preamble.sh
. "$(dirname "$0")/../../scripts/preamble.sh"

rounds=3
seconds=30
warmup=10
keep=
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds|--seconds|--warmup|--keep)
      [ $# -ge 2 ] || { echo "idle_alternate.sh: $1 needs a value" >&2; exit 2; }
      case $1 in
        --rounds) rounds=$2 ;;
        --seconds) seconds=$2 ;;
        --warmup) warmup=$2 ;;
        --keep) keep=$2 ;;
      esac
      shift ;;
    -h|--help) print_usage; exit 0 ;;
    -*) echo "idle_alternate.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    *) builds+=("$1") ;;
  esac
  shift
done
[ ${#builds[@]} -ge 2 ] || { echo "idle_alternate.sh: give two build folders or more (try --help)" >&2; exit 2; }
[ -z "$keep" ] || mkdir -p "$keep"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
n=${#builds[@]}
# One line per run: the round, the build's index, then every core's run%.
results=()
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < n; k++)); do
    b=$(((k + r) % n))
    "$source_dir/bench/idle/idle_cost.sh" --build-dir "${builds[$b]}" --seconds "$seconds" --warmup "$warmup" \
      > "$out" 2>&1 || { cat "$out" >&2; exit 1; }
    [ -z "$keep" ] || cp "$out" "$keep/round$((r + 1))-build$((b + 1)).txt"
    figures=$(awk '$1 == "hub" || $1 ~ /^peer[0-9]+$/ {printf " %s", $2}' "$out")
    results+=("$r $b$figures")
    echo "round $((r + 1)) build $((b + 1)) (${builds[$b]}): run%$figures; load $(cut -d' ' -f1-3 /proc/loadavg)"
  done
done

printf '%s\n' "${results[@]}" | awk -v n="$n" -v rounds="$rounds" -v names="${builds[*]}" '
  BEGIN { split(names, name, " ") }
  {
    s = 0;
    for (i = 3; i <= NF; i++) s += $i;
    run[$1, $2] = s / (NF - 2); sum[$2] += s; cores[$2] += NF - 2;
  }
  END {
    printf "%-6s %8s %8s %8s %8s  %s\n", "build", "run%", "ratio", "lowest", "highest", "folder";
    for (b = 0; b < n; b++) {
      lo = hi = run[0, b] / run[0, 0];
      for (r = 1; r < rounds; r++) { q = run[r, b] / run[r, 0]; if (q < lo) lo = q; if (q > hi) hi = q; }
      printf "%-6d %8.3f %8.2f %8.2f %8.2f  %s\n", b + 1, sum[b] / cores[b], (sum[b] / cores[b]) / (sum[0] / cores[0]), lo, hi,
        name[b + 1];
    }
  }'
