#!/usr/bin/env bash
# The small windows of the real Pondrel beside real cores on simulated
# desks under Xvfb, driven with pointer and keys as a user would:
#  1. a first start without a share name opens the settings window; the
#     share name and password typed there are saved and reach the core;
#  2. the manual connect dialog connects to a second core (started with
#     the same share name and password on ports of its own) by the address
#     typed there. Neither desk announces itself, so only the typed
#     address can bring the two together.
#
#   dialogs_e2e_check.sh SOURCE_DIR BUILD_DIR
#
# It runs in a PID namespace of its own: the GUI stops pondrel-core
# processes that are not its own, and must never see another test's.
set -euo pipefail
src=$1 build=$2
if [ -z "${PONDREL_GUI_E2E_INSIDE:-}" ]; then
  if ! unshare --pid --fork --mount-proc true 2> /dev/null; then
    echo "skipped: a PID namespace is not permitted here"
    exit 77
  fi
  command -v xdotool > /dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
  exec env PONDREL_GUI_E2E_INSIDE=1 unshare --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

gui=$build/Pondrel.app/Contents/MacOS/Pondrel
core=$build/apps/pondrel-core/pondrel-core
sim=$build/apps/pondrel-sim/pondrel-sim
probe="python3 $src/tests/gui_qt/e2e/xwd_probe.py"
fail_png=pondrel-dialogs-e2e-fail.png
. "$src/tests/gui_qt/e2e/x_session.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-dialogs-e2e.XXXXXX")
cleanup() {
  # shellcheck disable=SC2046 # one pid per word
  stop_pids $(pgrep -x pondrel-core || true) ${gui_pid:-} ${xvfb_pid:-}
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$run/a/home" "$run/a/tmp" "$run/a/desk" "$run/b/home" "$run/b/tmp" "$run/b/desk"
echo '{"broadcasts": []}' > "$run/a/desk/lan.json"
echo '{"broadcasts": []}' > "$run/b/desk/lan.json"
# A name of this run's own: a core of another test never shares it.
share=dialogs$RANDOM$RANDOM
export PONDREL_TOOL_ROOT=$src/standin/tools PONDREL_UPDATE_HOSTS=127.0.0.1:9 PONDREL_UPDATE_TIMEOUT_MS=500
export PONDREL_LOG=info

ports_a=$(free_base)
ports_b=$(free_base "$ports_a")

# as_a / as_b COMMAND...: with that machine's home, temporary folder and desk.
as_a() { HOME=$run/a/home TMPDIR=$run/a/tmp PONDREL_SIM_DIR=$run/a/desk PONDREL_TEST_LISTEN_PORTS=$ports_a "$@"; }
as_b() { HOME=$run/b/home TMPDIR=$run/b/tmp PONDREL_SIM_DIR=$run/b/desk PONDREL_TEST_LISTEN_PORTS=$ports_b "$@"; }

start_xvfb

# The main window's English title.
main="Pondrel Input Share"
# The visible window of that exact title, if one is mapped.
window_id() { xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1; }
window_up() { [ -n "$(window_id "$1")" ]; }
window_gone() { [ -z "$(window_id "$1")" ]; }
# click TITLE X Y: a left click at that point of the window.
click() {
  local w
  w=$(window_id "$1")
  [ -n "$w" ] || fail "no window $1 to click"
  xdotool mousemove --window "$w" "$2" "$3" click 1
  sleep 0.2
}
b_reports() { as_b "$sim" gui status > /dev/null 2>&1; }
# The GUI's core logs to the GUI's output: the link to the second core,
# authenticated with the share name and password typed in the window.
a_connected() { grep -q "Peer 127.0.0.1:$port_b (.*) authenticated via" "$run/gui.log"; }
saved_share_name() { grep -q "$share" "$run/a/home/Library/Application Support/Pondrel/app_config.bin" 2> /dev/null; }

echo "1. a first start asks for the share name"
as_a "$gui" > "$run/gui.log" 2>&1 &
gui_pid=$!
wait_for 15 "the main window never showed" window_up "$main"
wait_for 10 "the settings window did not open on a first run" window_up Settings
# The share-name field, then the password field (Enter saves).
click Settings 120 96
xdotool type --delay 20 "$share"
click Settings 120 156
xdotool type --delay 20 "pw1"
xdotool key Return
wait_for 5 "the settings window stayed open after a save" window_gone Settings
wait_for 10 "the share name was not saved" saved_share_name

echo "2. a manual connect to a second core"
as_b "$core" > "$run/core-b.log" 2>&1 &
wait_for 15 "the second core never reported its status" b_reports
printf pw1 > "$run/b/password"
as_b "$sim" gui settings --share "$share" --password-file "$run/b/password" > /dev/null
sleep 1  # the second core takes the settings from its command folder
port_b=$(as_b "$sim" gui status | sed -n 's/^listen port: //p')
# The Manual Connect button ends 20 before the device card's right edge;
# the in-window menu bar puts the content 28 lower.
click "$main" 310 $((247 + 28))
wait_for 5 "the manual connect dialog did not open" window_up "Manual Connect"
click "Manual Connect" 120 54
xdotool type --delay 20 "127.0.0.1:$port_b"
xdotool key Return
wait_for 5 "the manual connect dialog stayed open" window_gone "Manual Connect"
wait_for 20 "the GUI's core did not connect to the second core" a_connected
echo "ok"
