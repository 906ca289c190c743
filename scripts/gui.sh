#!/usr/bin/env bash
# The GUI for a person to look at: Pondrel on a simulated desk with a home
# of its own, under Xvfb (or on your own X display with --display). Pondrel
# starts its pondrel-core itself, as it does at a user's login.
#
#   scripts/gui.sh [--build-dir DIR] [--display :N] [--seconds N]
#
# Everything runs in a PID namespace of its own (for a user who isn't root,
# inside a user namespace of their own): the GUI stops pondrel-core
# processes that are not its own, and must not see anyone else's. Drive it
# from another shell with the printed environment, e.g.
#   pondrel-sim tray click show-or-minimize
# --seconds N ends it after N seconds (default: run until Ctrl-C). Either
# way the GUI, its core and Xvfb end and the temporary folder goes.
set -euo pipefail
# shellcheck source=preamble.sh
. "$(dirname "$0")/preamble.sh"
build_dir=
display=
seconds=
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir|--display|--seconds)
      [ $# -ge 2 ] || { echo "gui.sh: $1 needs a value" >&2; exit 2; } ;;
  esac
  case $1 in
    --build-dir) build_dir=$(cd "$2" 2>/dev/null && pwd) || { echo "gui.sh: no folder $2" >&2; exit 2; }; shift ;;
    --display) display=$2; shift ;;
    --seconds)
      [[ $2 =~ ^[0-9]+$ ]] || { echo "gui.sh: --seconds needs a whole number, not $2" >&2; exit 2; }
      seconds=$2; shift ;;
    -h|--help) print_usage; exit 0 ;;
    *) echo "gui.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
cd "$source_dir"
[ -n "$build_dir" ] ||
  echo "Building the GUI (Pondrel) and pondrel-sim (only what changed; the first build takes several minutes)..."
use_build "$build_dir" build-gui.log Pondrel pondrel-sim
gui=$build_dir/Pondrel.app/Contents/MacOS/Pondrel
need_built gui.sh "$gui"

# Root makes the PID namespace itself; anyone else makes it inside a user
# namespace of their own, where they count as root.
namespace=(--pid --fork --mount-proc --kill-child)
[ "$(id -u)" -eq 0 ] || namespace=(--user --map-root-user "${namespace[@]}")
if ! unshare "${namespace[@]}" true 2> /dev/null; then
  echo "gui.sh: this machine lets no PID namespace be made (unshare ${namespace[*]})." >&2
  [ "$(id -u)" -eq 0 ] ||
    echo "gui.sh: as a user who isn't root that takes user namespaces (sysctl kernel.unprivileged_userns_clone=1), or run it as root." >&2
  exit 1
fi
# An X display of your own wants its key, which X looks for in the home
# folder this run replaces: it is handed over by name.
xauthority=
[ -z "$display" ] || xauthority=${XAUTHORITY:-${HOME:-}/.Xauthority}

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-gui.XXXXXX")
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/home" "$run_dir/tmp" "$run_dir/desk"
mkdir -m 700 "$run_dir/runtime"
# The desk's environment, pondrel-sim on PATH with it, as a line another
# shell can paste.
desk_env=$(printf 'export HOME=%q TMPDIR=%q PONDREL_SIM_DIR=%q PATH=%q:"$PATH"' "$run_dir/home" "$run_dir/tmp" \
  "$run_dir/desk" "$build_dir/apps/pondrel-sim")
cat <<INFO
Desk of this GUI (for pondrel-sim in another shell):
  $desk_env
  pondrel-sim tray show
Two warnings of the GUI are expected here: "update check failed" (the check
goes to 127.0.0.1 port 9, where nothing answers, so it stays on this
machine) and "macOS CJK fallback font unavailable" (that font ships with
macOS; here Noto Sans CJK takes its place).
INFO

# The namespace's first process (pid 1 in there) runs the body below; when
# it ends, everything still in the namespace ends with it. Pid 1 takes only
# the signals it has a handler for, so it traps Ctrl-C and TERM itself, and
# asks every process in there to end before it does. It is started in the
# background with SIGINT restored, as a background job of this shell would
# otherwise ignore it for good.
env --default-signal=INT unshare "${namespace[@]}" bash -c '
  set -uo pipefail
  run_dir=$1 gui=$2 tools=$3 display=$4 seconds=$5 xauthority=$6 sim_dir=$7
  ended= signal= why=
  trap "signal=\${signal:-130}" INT
  trap "signal=\${signal:-143}" TERM
  export HOME=$run_dir/home TMPDIR=$run_dir/tmp PONDREL_SIM_DIR=$run_dir/desk PONDREL_TOOL_ROOT=$tools
  # A runtime folder of its own, as a login session gives one; without it
  # the toolkit warns that it made one up.
  export XDG_RUNTIME_DIR=$run_dir/runtime
  # The stand-in osascript plays its scripts through pondrel-sim.
  export PATH=$sim_dir:$PATH
  # Update checks stay on this machine, so each one fails: the lines of
  # the updater about it are left out (the one line that remains is
  # explained above), unless PONDREL_LOG asks otherwise.
  export PONDREL_UPDATE_HOSTS=127.0.0.1:9
  export PONDREL_LOG=${PONDREL_LOG:-warn,pondrel::updater=error}
  if [ -z "$display" ]; then
    exec 3> "$run_dir/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$run_dir/xvfb.log" 2>&1 &
    exec 3>&-
    for _ in $(seq 50); do [ -s "$run_dir/display" ] && break; sleep 0.1; done
    [ -s "$run_dir/display" ] || { echo "gui.sh: Xvfb did not start:" >&2; cat "$run_dir/xvfb.log" >&2; exit 1; }
    display=:$(cat "$run_dir/display")
    echo "Xvfb on $display"
  elif [ -n "$xauthority" ]; then
    export XAUTHORITY=$xauthority
  fi
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  "$gui" &
  gui_pid=$!
  timer=
  if [ -n "$seconds" ]; then sleep "$seconds" & timer=$!; fi
  # Until the GUI ends (its status), the time is up (0) or a signal comes:
  # wait -n returns for each of them.
  while [ -z "$ended$signal" ]; do
    id=
    wait -n -p id
    status=$?
    if [ "${id:-}" = "$gui_pid" ]; then ended=$status why=gui
    elif [ -n "$timer" ] && [ "${id:-}" = "$timer" ]; then ended=0 why=time
    elif [ "$status" = 127 ]; then ended=1
    fi
  done
  # Everyone else in the namespace (the GUI, its core, Xvfb) is asked to
  # end and given a few seconds before leaving pid 1 ends them outright.
  kill -TERM -1 2> /dev/null
  for _ in $(seq 50); do
    others=0
    for p in /proc/[0-9]*; do [ "${p#/proc/}" = 1 ] || others=1; done
    [ $others = 1 ] || break
    sleep 0.1
  done
  # The last line says why it ended, as the demo does. Ctrl-C reaches the
  # GUI as well, which may end before the trap here runs: a signal counts
  # first.
  if [ -n "$signal" ]; then
    echo
    echo "Stopped."
    exit "$signal"
  fi
  case $why in
    time) echo "Stopped: the $seconds seconds of --seconds are up." ;;
    gui) echo "Pondrel quit (status $ended): stopped." ;;
  esac
  exit "$ended"
' gui-sh "$run_dir" "$gui" "$source_dir/standin/tools" "$display" "$seconds" "$xauthority" \
  "$build_dir/apps/pondrel-sim" &
namespace_pid=$!
# A signal sent to this script alone goes on to the namespace's pid 1 (the
# unshare in between holds INT and TERM back); Ctrl-C reaches it anyway.
forward() { pkill "-$1" -P "$namespace_pid" 2> /dev/null || true; }
trap 'forward INT' INT
trap 'forward TERM' TERM
while :; do
  status=0
  wait "$namespace_pid" || status=$?
  kill -0 "$namespace_pid" 2> /dev/null || break
done
exit "$status"
