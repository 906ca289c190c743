#!/usr/bin/env bash
# What idle cores cost: a hub and N peers (default 1), each a pondrel-core on
# its own simulated desk, paired over loopback with sharing on and a GUI
# heartbeat each second, left alone for a while. For each core it prints
# the CPU it used (its own threads as the scheduler timed them, the same
# sampled at each clock tick, and that with the tools it ran and reaped),
# how often its threads woke (voluntary context switches of every thread,
# from /proc/<pid>/task/*/status), its resident memory and its threads.
#
#   bench/idle/idle_cost.sh [--build-dir DIR] [--peers N] [--seconds S]
#                           [--warmup S] [--workers N] [--no-gui] [--no-discovery]
#                           [--threads] [--barrier]
#
# --build-dir     where pondrel-core and pondrel-sim are built (default build)
# --peers         peers connected to the hub (default 1: two paired cores)
# --seconds       the measured span (default 60)
# --warmup        left alone before measuring (default 10)
# --workers       PONDREL_WORKER_THREADS for every core (default: unset, the
#                 core's own default)
# --no-gui        no GUI heartbeats (sharing is then switched off by the
#                 core 4 s after the last one)
# --no-discovery  LAN discovery off, so peers stay connected to the hub only
#                 (several peers would otherwise find each other)
# --threads       also the hub's CPU and wake-ups per thread, to see which
#                 thread an idle cost belongs to (tids: match them with
#                 `gdb -p PID -batch -ex "thread apply all bt 4"`)
# --barrier       also two paired Barrier processes (barriers and barrierc,
#                 each on an Xvfb display of its own, on a loopback port,
#                 its TLS plugin off), measured over the same span: what a
#                 user would run instead
#
# Nothing is sent beyond loopback. Everything lives in one temporary folder
# that is removed at exit; every process started is stopped by its pid.
set -euo pipefail

build_dir=build
peers=1
seconds=60
warmup=10
workers=
gui=1
discovery=1
per_thread=0
barrier=0
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift ;;
    --peers) peers=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --workers) workers=$2; shift ;;
    --no-gui) gui=0 ;;
    --no-discovery) discovery=0 ;;
    --threads) per_thread=1 ;;
    --barrier) barrier=1 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "idle_cost.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
# shellcheck source=../../scripts/preamble.sh
. "$(dirname "$0")/../../scripts/preamble.sh"
build_dir=$(cd "$build_dir" && pwd)
core=$build_dir/apps/pondrel-core/pondrel-core
sim=$build_dir/apps/pondrel-sim/pondrel-sim
need_built idle_cost.sh "$core" "$sim"
if [ $barrier = 1 ]; then
  for tool in barriers barrierc Xvfb; do
    command -v $tool > /dev/null || { echo "idle_cost.sh: --barrier needs $tool (apt-get install barrier xvfb)" >&2; exit 1; }
  done
fi

open_run_dir pondrel-idle
trap 'exit 130' INT

# The cores run from copies, as installed programs do: run straight from the
# files the linker had just written, the same programs measured up to a
# third dearer at idle.
mkdir -p "$run_dir/apps/pondrel-core" "$run_dir/apps/pondrel-sim"
cp "$core" "$run_dir/apps/pondrel-core/"
cp "$sim" "$run_dir/apps/pondrel-sim/"
[ ! -d "$build_dir/apps/PlugIns" ] || cp -r "$build_dir/apps/PlugIns" "$run_dir/apps/"
core=$run_dir/apps/pondrel-core/pondrel-core
sim=$run_dir/apps/pondrel-sim/pondrel-sim

# Desks are named by their number, 0 being the hub.
desks=$((peers + 1))
fail() {
  echo "idle_cost.sh: $*" >&2
  tail -n 20 "$run_dir"/*/core.log >&2 || true
  exit 1
}

base=$(random_port_base)
share="idle-$$-$RANDOM"
new_share_password "$run_dir/password"
core_pids=()
for ((i = 0; i < desks; i++)); do
  make_desk $i
  on $i display add 0 0 1920 1080
  on $i name ComputerName "Desk $i"
  (
    use_desk $i
    export PONDREL_LOG=warn PONDREL_TEST_LISTEN_PORTS=$((base + 10 * i))
    [ -z "$workers" ] || export PONDREL_WORKER_THREADS=$workers
    [ $discovery = 1 ] || export PONDREL_TEST_LAN_DISCOVERY=0
    exec "$core"
  ) > "$run_dir/$i/core.out" 2> "$run_dir/$i/core.log" &
  pids+=($!)
  core_pids+=($!)
done
listening() {
  local port
  port=$(status_line "$1" 'listen port')
  [ -n "$port" ] && [ "$port" != 0 ]
}
for ((i = 0; i < desks; i++)); do wait_for 20 "core $i to listen" listening $i; done

[ $gui = 0 ] || heartbeats idle-gui- $(seq 0 $((desks - 1)))
for ((i = 0; i < desks; i++)); do
  on $i gui settings --share "$share" --password-file "$run_dir/password"
  on $i gui sharing on
done
hub_port=$(status_line 0 'listen port')
for ((i = 1; i < desks; i++)); do on $i gui connect "127.0.0.1:$hub_port"; done
hub_sees_all() { [ "$(status_line 0 'connected peers')" -ge "$peers" ] 2>/dev/null; }
wait_for 30 "the peers to connect to the hub" hub_sees_all

# What is measured: each core, and Barrier's two processes when asked.
measured_pids=("${core_pids[@]}")
measured_names=(hub)
for ((i = 1; i < desks; i++)); do measured_names+=("peer$i"); done
if [ $barrier = 1 ]; then
  # Two screens side by side; the server's X display is its own, so the
  # client only waits for the pointer to cross, as a peer core does.
  b=$run_dir/barrier
  mkdir -p "$b/server" "$b/client"
  printf 'section: screens\n\tserver:\n\tclient:\nend\nsection: links\n\tserver:\n\t\tright = client\n\tclient:\n\t\tleft = server\nend\n' > "$b/server.conf"
  displays=()
  for side in server client; do
    # -displayfd: Xvfb picks a free display number and writes it once it
    # accepts clients.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$b/$side.display" > /dev/null 2>&1 &
    pids+=($!)
    has_display() { [ -s "$b/$1.display" ]; }
    wait_for 20 "Xvfb for Barrier's $side" has_display $side
    displays+=(":$(cat "$b/$side.display")")
  done
  # barrierc may ignore TERM (it keeps trying to reach its server), so
  # Barrier's processes are stopped apart: TERM, then KILL after a second.
  barrier_pids=()
  stop_barrier() {
    local pid
    for pid in "${barrier_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    sleep 1
    for pid in "${barrier_pids[@]}"; do kill -KILL "$pid" 2> /dev/null || true; done
    for pid in "${barrier_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  }
  trap 'stop_barrier; close_run_dir' EXIT
  barrier_port=$((base + 10 * desks + 5))
  HOME=$b/server DISPLAY=${displays[0]} barriers -f --no-tray --disable-crypto --debug NOTE --name server \
    --profile-dir "$b/server" -c "$b/server.conf" --address "127.0.0.1:$barrier_port" > "$b/server.log" 2>&1 &
  barrier_pids+=($!)
  measured_pids+=($!)
  measured_names+=(barriers)
  server_listens() { grep -q 'started server' "$b/server.log"; }
  wait_for 20 "Barrier's server to listen" server_listens
  HOME=$b/client DISPLAY=${displays[1]} barrierc -f --no-tray --disable-crypto --debug NOTE --name client \
    --profile-dir "$b/client" "127.0.0.1:$barrier_port" > "$b/client.log" 2>&1 &
  barrier_pids+=($!)
  measured_pids+=($!)
  measured_names+=(barrierc)
  client_in() { grep -q 'client "client" has connected' "$b/server.log"; }
  wait_for 20 "Barrier's client to connect" client_in
fi

# One line per core: pid utime+stime cutime+cstime (clock ticks), then the
# voluntary and involuntary switches, the CPU ticks and the scheduler's run
# time (ns) of every thread, as "tid:vol:invol:ticks:ns:name". The ticks are
# sampled: a thread that wakes briefly and in step with the clock tick can be
# charged far more or less than it ran, so the run time is the figure to
# compare; the ticks stay for the tools' share, which only they give.
snapshot() {
  local pid=$1 t
  local stat
  stat=$(cat "/proc/$pid/stat")
  stat=${stat##*) }
  # Fields after the command: state is 1, utime 12, stime 13, cutime 14, cstime 15.
  set -- $stat
  printf '%s %s %s' "$pid" "$((${12} + ${13}))" "$((${14} + ${15}))"
  for t in /proc/"$pid"/task/*; do
    awk -v tid="${t##*/}" -v statf="$t/stat" -v schedf="$t/schedstat" '/^Name:/ {name=$2} /^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
      END {getline st < statf; sub(/.*\) /, "", st); split(st, f, " "); getline ss < schedf; split(ss, r, " ");
        gsub(/:/, "_", name); printf " %s:%s:%s:%s:%s:%s", tid, v, n, f[12] + f[13], r[1], name}' "$t/status" 2>/dev/null || true
  done
  printf '\n'
}

sleep "$warmup"
before=()
for pid in "${measured_pids[@]}"; do before+=("$(snapshot "$pid")"); done
start_ns=$(date +%s%N)
sleep "$seconds"
after=()
for pid in "${measured_pids[@]}"; do after+=("$(snapshot "$pid")"); done
span_ns=$(($(date +%s%N) - start_ns))
tck=$(getconf CLK_TCK)

echo "cores: hub + $peers peer(s), $seconds s measured after $warmup s, workers ${workers:-default}," \
  "GUI heartbeats $([ $gui = 1 ] && echo on || echo off), discovery $([ $discovery = 1 ] && echo on || echo off)," \
  "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %8s %8s %10s %10s %10s %8s %8s\n' process "run%" "cpu%" "cpu+tools%" "wakes/s" "invol/s" "rss_kB" threads
for ((i = 0; i < ${#measured_pids[@]}; i++)); do
  pid=${measured_pids[$i]}
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  threads=$(ls "/proc/$pid/task" | wc -l)
  name=${measured_names[$i]}
  awk -v b="${before[$i]}" -v a="${after[$i]}" -v span="$span_ns" -v tck="$tck" -v name="$name" -v rss="$rss" \
      -v threads="$threads" 'BEGIN {
    nb = split(b, B, " "); na = split(a, A, " ");
    cpu = (A[2] - B[2]) / tck; tools = (A[3] - B[3]) / tck;
    for (i = 4; i <= nb; i++) { split(B[i], f, ":"); bv[f[1]] = f[2]; bn[f[1]] = f[3]; br[f[1]] = f[5]; }
    vol = 0; inv = 0; run = 0;
    for (i = 4; i <= na; i++) { split(A[i], f, ":"); vol += f[2] - bv[f[1]]; inv += f[3] - bn[f[1]]; run += f[5] - br[f[1]]; }
    s = span / 1e9;
    printf "%-8s %8.2f %8.2f %10.2f %10.1f %10.1f %8d %8d\n", name, 100 * run / span, 100 * cpu / s, 100 * (cpu + tools) / s,
      vol / s, inv / s, rss, threads;
  }'
done

if [ $per_thread = 1 ]; then
  echo "hub (pid ${core_pids[0]}) per thread (a thread that began during the span counts from zero):"
  printf '%-8s %-16s %8s %8s %10s\n' tid name "run%" "cpu%" "wakes/s"
  awk -v b="${before[0]}" -v a="${after[0]}" -v span="$span_ns" -v tck="$tck" 'BEGIN {
    nb = split(b, B, " "); na = split(a, A, " ");
    for (i = 4; i <= nb; i++) { split(B[i], f, ":"); bv[f[1]] = f[2]; bt[f[1]] = f[4]; br[f[1]] = f[5]; }
    s = span / 1e9;
    for (i = 4; i <= na; i++) {
      split(A[i], f, ":");
      printf "%-8s %-16s %8.2f %8.2f %10.1f\n", f[1], f[6], 100 * (f[5] - br[f[1]]) / span,
        100 * (f[4] - bt[f[1]]) / tck / s, (f[2] - bv[f[1]]) / s;
    }
  }' | sort -k3,3rn -k5,5rn
  if [ -n "${PONDREL_IDLE_STACKS:-}" ]; then gdb -p "${core_pids[0]}" -batch -ex "thread apply all bt 6" 2>/dev/null | grep -E '^Thread|^#' ; fi
fi
