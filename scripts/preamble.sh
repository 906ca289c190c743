# shellcheck shell=bash
# Sourced by the scripts that run Pondrel's programs by hand (demo.sh,
# gui.sh, screenshots.sh and bench/idle/idle_cost.sh), so that each of them
# says only what it does itself. After sourcing, source_dir is the
# repository's folder; nothing else runs until a function below is called.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# usage_of SCRIPT: the help of SCRIPT, which is its opening comment (after
# the #! line, up to the first line that is no comment). print_usage: the
# running script's.
usage_of() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$1"; }
print_usage() { usage_of "$0"; }

# build_targets LOG TARGET...: configures build/ and builds only what the
# targets need (only what changed), showing how far the build is (a first
# build takes minutes); on failure it prints the configure or build log and
# exits. Both logs are written in the repository's folder.
build_targets() {
  local log=$1
  shift
  (
    set -o pipefail
    cd "$source_dir"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-configure.log 2>&1 ||
      { cat build-configure.log; exit 1; }
    cmake --build build -j "$(nproc)" --target "$@" 2>&1 | tee "$log" | build_progress ||
      { cat "$log"; exit 1; }
  ) || exit 1
}

# build_progress: Ninja's "[done/total]" lines, read from standard input,
# as one line rewritten in place on a terminal, else a line at each tenth.
# CMake's look for new source files comes first, as a step count of its own
# ("[0/2]"); it is no part of the build's progress and is not shown. The
# shell reads each line as it comes: Debian's awk (mawk) waits for 4 KiB of
# a pipe before it looks at a line, and held the count still for minutes.
build_progress() {
  local tty=0 shown=0 tenth=0 line done total step='^\[([0-9]+)/([0-9]+)\] '
  [ -t 1 ] && tty=1
  while IFS= read -r line; do
    [[ $line =~ $step ]] || continue
    [[ $line == *"] Re-checking globbed directories"* ]] && continue
    done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ $tty = 1 ]; then
      printf '\r  build step %d of %d' "$done" "$total"
      shown=1
    elif [ $((10 * done / total)) -gt $tenth ]; then
      tenth=$((10 * done / total))
      printf '  build step %d of %d\n' "$done" "$total"
    fi
  done
  [ $shown = 0 ] || echo
}

# use_build DIR LOG TARGET...: build_dir becomes DIR when one was given (the
# programs are already built there: no build step), else build/ with the
# targets built into it.
use_build() {
  build_dir=$1
  shift
  if [ -z "$build_dir" ]; then
    build_dir=$source_dir/build
    build_targets "$@"
  fi
}

# need_built SCRIPT PROGRAM...: exits, naming SCRIPT, unless every PROGRAM
# is built.
need_built() {
  local script=$1 program
  shift
  for program in "$@"; do
    [ -x "$program" ] || { echo "$script: $program is not built" >&2; exit 1; }
  done
}

# open_run_dir PREFIX: run_dir, a new temporary folder named after PREFIX,
# and pids, the processes the script starts. At exit every process in pids
# is stopped and waited for, by its pid, and the folder is removed; TERM
# ends the script. INT is the caller's to trap.
open_run_dir() {
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  pids=()
  trap close_run_dir EXIT
  trap 'exit 143' TERM
}
close_run_dir() {
  trap - EXIT INT TERM
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}

# The simulated desks, each a folder of run_dir with a home, a temporary
# folder and a desk of its own, so that several cores on this machine are
# several machines.
# make_desk NAME: makes desk NAME's folders.
make_desk() { mkdir -p "$run_dir/$1/home" "$run_dir/$1/tmp" "$run_dir/$1/desk"; }
# use_desk NAME: desk NAME's environment for this shell. With the
# sourcing script's pondrel-sim ($sim) known, its folder goes first on PATH:
# the stand-in osascript plays its scripts through it.
use_desk() {
  local d=$run_dir/$1
  export HOME=$d/home TMPDIR=$d/tmp PONDREL_SIM_DIR=$d/desk PONDREL_TOOL_ROOT=$source_dir/standin/tools
  if [ -n "${sim:-}" ]; then PATH=$(dirname "$sim"):$PATH; fi
}
# on NAME ARGS...: pondrel-sim ($sim) on desk NAME.
# shellcheck disable=SC2154 # sim is the sourcing script's
on() {
  (
    use_desk "$1"
    shift
    exec "$sim" "$@"
  )
}
status_of() { on "$1" gui status 2>/dev/null; }
# core_runs NAME: desk NAME's core has started and keeps its status (the gui
# verbs speak only to such a core).
core_runs() { status_of "$1" > /dev/null; }
# status_line NAME FIELD: the value of one line of desk NAME's status.
status_line() { status_of "$1" | sed -n "s/^$2: //p"; }

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; when
# the time is up, calls the script's own fail with what it waited for.
# While it waits, the desks of share_desks are kept sharing.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds)) looked=$SECONDS
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
    # Once a second, not at every poll: each look starts a process a desk.
    if [ $SECONDS != $looked ]; then
      looked=$SECONDS
      sharing_again
    fi
    sleep 0.1
  done
}

# heartbeats SESSION_PREFIX NAME...: plays the GUI of each desk in the
# background, as a session (SESSION_PREFIX followed by the desk's name)
# kept alive as the GUI keeps it: a heartbeat a second from one long-lived
# pondrel-sim per desk. (A process started for each beat came more than the
# core's 4 s late on a busy machine.) TERM ends each between two beats, so
# no late write lands in a folder being removed.
heartbeats() {
  local prefix=$1 d
  shift
  for d in "$@"; do
    # exec: the pid kept is pondrel-sim's own, so cleanup stops it.
    (
      use_desk "$d"
      exec "$sim" gui heartbeat "$prefix$d" --repeat
    ) > /dev/null 2>&1 &
    pids+=($!)
  done
}

# share_desks SESSION_PREFIX SHARE NAME...: plays the GUI of each desk
# (heartbeats), gives it the share SHARE with the password in
# $run_dir/password and turns sharing on; returns once every desk shares
# and listens. From then on, wait_for keeps them sharing (sharing_again).
share_desks() {
  local prefix=$1 share=$2 d
  shift 2
  heartbeats "$prefix" "$@"
  for d in "$@"; do
    on "$d" gui settings --share "$share" --password-file "$run_dir/password"
    on "$d" gui sharing on
  done
  for d in "$@"; do wait_for 20 "desk ${d^^} to share" sharing_on "$d"; done
  shared_desks=("$@")
}
sharing_on() { [ "$(status_line "$1" sharing)" = on ] && [ "$(status_line "$1" 'listen port')" != 0 ]; }

# sharing_again: turns sharing on again, and says so, on each desk of
# share_desks whose core turned it off as its GUI session expired (a line
# "GUI session expired" more in the desk's core.log). A core does that when
# its GUI's last heartbeat is 4 s old (on a machine busy enough to hold
# back even the long-lived heartbeats), and the session coming back leaves
# sharing off, as for a real GUI, whose user would turn it on. Sharing the
# user turned off by hand stays off. The log decides, not the status: the
# status file is rewritten only about once a second, later still on a busy
# machine, and turning on a sharing that is on already does nothing.
shared_desks=()
declare -A expiries_seen=()
sharing_again() {
  local d expired
  for d in "${shared_desks[@]}"; do
    expired=$(grep -c 'GUI session expired' "$run_dir/$d/core.log" 2> /dev/null) || true
    [ "${expired:-0}" -gt "${expiries_seen[$d]:-0}" ] || continue
    expiries_seen[$d]=$expired
    echo "Desk ${d^^}: sharing went off (the GUI session expired: its heartbeats came late on a busy machine); turning it on again."
    on "$d" gui sharing on
  done
}

# shares_now NAME...: before a step that needs the desks' capture (a desk
# that does not share sees neither the pointer leave nor its paste keys):
# sharing that went off is on again (sharing_again), and each NAME shares.
shares_now() {
  local d
  sharing_again
  for d in "$@"; do wait_for 20 "desk ${d^^} to share" sharing_on "$d"; done
}

# new_share_password FILE: a random password only the user can read.
new_share_password() {
  head -c 24 /dev/urandom | base64 > "$1"
  chmod 600 "$1"
}

# A random range of loopback ports per run keeps parallel runs apart; each
# core is given ten of them and takes the first free one.
random_port_base() { echo $((30000 + (RANDOM % 1500) * 20)); }
