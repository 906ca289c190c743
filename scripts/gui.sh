#!/usr/bin/env bash
# The GUI for a person to look at: Pondrel on a simulated desk with a home
# of its own, under Xvfb, started with a VNC-less virtual display (or on
# your own X display with --display). Pondrel starts its pondrel-core
# itself, as it does at a user's login.
#
#   scripts/gui.sh [--build-dir DIR] [--display :N] [--seconds N]
#
# Everything runs in a PID namespace of its own: the GUI stops pondrel-core
# processes that are not its own, and must not see anyone else's. Drive it
# from another shell with the printed environment, e.g.
#   pondrel-sim tray click "Show Window"
# --seconds N ends it after N seconds (default: run until Ctrl-C).
set -euo pipefail
build_dir=
display=
seconds=
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$(cd "$2" && pwd); shift ;;
    --display) display=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "gui.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
# shellcheck source=preamble.sh
. "$(dirname "$0")/preamble.sh"
cd "$source_dir"
use_build "$build_dir" build-gui.log Pondrel pondrel-sim
gui=$build_dir/Pondrel.app/Contents/MacOS/Pondrel
need_built gui.sh "$gui"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-gui.XXXXXX")
mkdir -p "$run_dir/home" "$run_dir/tmp" "$run_dir/desk"
cat <<INFO
Desk of this GUI (for pondrel-sim in another shell):
  export HOME=$run_dir/home TMPDIR=$run_dir/tmp PONDREL_SIM_DIR=$run_dir/desk
  $build_dir/apps/pondrel-sim/pondrel-sim tray show
INFO
# In the new namespace this script's body runs as pid 1's child; when it
# ends, every process in there ends with it.
exec unshare --pid --fork --mount-proc --kill-child bash -c '
  set -euo pipefail
  run_dir=$1 gui=$2 tools=$3 display=$4 seconds=$5 sim_dir=$6
  export HOME=$run_dir/home TMPDIR=$run_dir/tmp PONDREL_SIM_DIR=$run_dir/desk PONDREL_TOOL_ROOT=$tools
  # The stand-in osascript plays its scripts through pondrel-sim.
  export PATH=$sim_dir:$PATH
  # Update checks stay on this machine.
  export PONDREL_UPDATE_HOSTS=127.0.0.1:9
  if [ -z "$display" ]; then
    exec 3> "$run_dir/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$run_dir/xvfb.log" 2>&1 &
    for _ in $(seq 50); do [ -s "$run_dir/display" ] && break; sleep 0.1; done
    display=:$(cat "$run_dir/display")
    echo "Xvfb on $display"
  fi
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  "$gui" &
  gui_pid=$!
  if [ -n "$seconds" ]; then sleep "$seconds"; kill "$gui_pid"; fi
  wait "$gui_pid"
' gui-sh "$run_dir" "$gui" "$source_dir/standin/tools" "$display" "$seconds" \
  "$build_dir/apps/pondrel-sim"
