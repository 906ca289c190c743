#!/usr/bin/env bash
# The real Pondrel and pondrel-core on a simulated desk under Xvfb:
#  1. an empty HOME: the GUI starts its core, installs its autostart agent
#     and shows its window with the core "Running" (the status chip's blue
#     pill on the screen) and this machine's screen on the layout;
#  2. a second start ends at once and brings the first one's window back
#     from the tray;
#  3. the tray's "Minimize to tray" and "Show Window" hide and show it;
#  4. the tray's Quit ends the GUI with sharing switched off as its last
#     word (with the core stopped meanwhile, the command files it leaves
#     end on SetSharing(false): no heartbeat follows), while the core
#     keeps running;
#  5. with a share name saved, --pondrel-start-minimized leaves only the
#     tray item, and "Show Window" shows the window.
# Throughout, the window's QML warns of nothing.
#
#   gui_e2e_check.sh SOURCE_DIR BUILD_DIR
#
# It runs in a PID namespace of its own (e2e_start.sh).
set -euo pipefail
src=$1 build=$2
. "$src/tests/gui_qt/e2e/e2e_start.sh"
fail_png=pondrel-gui-e2e-fail.png
. "$src/tests/gui_qt/e2e/x_session.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-gui-e2e.XXXXXX")
# The core outlives the GUI by design; it and Xvfb are ended here, by pid,
# before their folder goes (this namespace holds only this test's processes).
cleanup() {
  # A core step 4 stopped ends only once it runs again.
  # shellcheck disable=SC2046 # one pid per word
  kill -CONT $(pgrep -x pondrel-core || true) 2> /dev/null || true
  # shellcheck disable=SC2046 # one pid per word
  stop_pids $(pgrep -x pondrel-core || true) ${xvfb_pid:-}
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$run/home" "$run/tmp" "$run/desk"
export HOME=$run/home TMPDIR=$run/tmp PONDREL_SIM_DIR=$run/desk PONDREL_TOOL_ROOT=$src/standin/tools
export PONDREL_UPDATE_HOSTS=127.0.0.1:9 PONDREL_UPDATE_TIMEOUT_MS=500 PONDREL_LOG=info

start_xvfb

window_shown() { [ "$($probe "$screen" count f5f9ff)" -gt 50000 ]; }
window_hidden() { [ "$($probe "$screen" count f5f9ff)" -eq 0 ]; }
# The status chip's pill: pale blue while the core runs (nothing else in
# the window has that colour).
shows_running() { [ "$($probe "$screen" count eff6ff)" -gt 500 ]; }
# This machine's screen tile on the layout canvas, drawn from the core's
# status by the status refresh: the current screen's pale blue body.
shows_local_tile() { [ "$($probe "$screen" count eaf3ff)" -gt 4000 ]; }
# The oldest: a core starting one of its tools has a child of its name
# until the tool's exec.
core_pids() { pgrep -o -x pondrel-core || true; }
tray_has() { "$sim" tray show 2> /dev/null | grep -q "\"$1\""; }
sharing() { "$sim" gui status 2> /dev/null | sed -n 's/^sharing: //p'; }
sharing_is() { [ "$(sharing)" = "$1" ]; }
core_runs() { [ -n "$(core_pids)" ]; }
gui_alive() { kill -0 "$gui_pid" 2> /dev/null; }
gui_gone() { ! gui_alive; }

echo "1. first start with an empty home"
"$gui" > "$run/gui.log" 2>&1 &
gui_pid=$!
wait_for 15 "the GUI started no core" core_runs
wait_for 15 "the window never showed" window_shown
wait_for 15 "the window never showed the core running" shows_running
wait_for 10 "the layout never showed this machine's screen" shows_local_tile
test -f "$HOME/Library/LaunchAgents/com.pondrel.gui.plist" || fail "the autostart agent was not installed"
wait_for 5 "the tray item never read Minimize to tray" tray_has "Minimize to tray"
wait_for 10 "the core never had sharing on" sharing_is on
first_core=$(core_pids)

echo "2. the tray hides and shows the window"
"$sim" tray click "Minimize to tray"
wait_for 5 "Minimize to tray left the window up" window_hidden
wait_for 5 "the tray did not offer Show Window" tray_has "Show Window"

echo "3. a second start hands over to the first GUI"
"$gui" > "$run/gui2.log" 2>&1 || fail "the second start failed"
grep -q "already running" "$run/gui2.log" || fail "the second start did not say it hands over"
wait_for 5 "the first GUI did not come to the front" window_shown
gui_alive || fail "the first GUI ended"

echo "4. the tray's Quit"
# The core is stopped while the GUI quits, so every command the GUI writes
# stays in the folder, in the order of its names.
commands="$HOME/Library/Application Support/Pondrel/ipc/commands"
core_stopped() { ! grep -L '^State:.*(stopped)' /proc/"$first_core"/task/*/status | grep -q .; }
kill -STOP "$first_core"
wait_for 5 "the core did not stop" core_stopped
"$sim" tray click "Quit"
wait_for 10 "the GUI did not end" gui_gone
wait "$gui_pid" || fail "the GUI ended with a failure"
# Each command's first five bytes, oldest first (the names' fixed-width
# stamps sort as written); SetSharing(false) is 01 00 00 00 00.
words=
for f in "$commands"/*.cmd; do words="$words $(head -c 5 "$f" | od -An -tx1 | tr -d ' \n')"; done
[ "${words##* }" = 0100000000 ] ||
  fail "the GUI's commands after its core stopped did not end on SetSharing(false):$words"
kill -CONT "$first_core"
test "$(core_pids)" = "$first_core" || fail "the core did not keep running"
wait_for 5 "the core still shares after the GUI quit" sharing_is off
test ! -e "$run/desk/tray.json" || fail "the tray item stayed in the status bar"
test ! -e "$TMPDIR/pondrel-$(id -u)-gui.sock" || fail "the GUI left its socket file"

echo "5. started minimised with a saved share name"
"$sim" gui settings --share studio --password-file /dev/null > /dev/null
"$sim" gui sharing off > /dev/null
# The share name reaches app_config.bin through the core; the GUI reads it.
# The file is there from the first start already, so wait for the name
# itself: a GUI started before it lands sees no share name and opens the
# first-run settings window.
wait_for 10 "the settings were not saved" grep -qa studio "$HOME/Library/Application Support/Pondrel/app_config.bin"
"$gui" --pondrel-start-minimized > "$run/gui3.log" 2>&1 &
gui_pid=$!
wait_for 15 "the tray item never came" tray_has "Show Window"
sleep 1
window_hidden || fail "the window showed although started minimised"
"$sim" tray click "Show Window"
wait_for 5 "Show Window did not show the window" window_shown
wait_for 10 "the window did not show the core running" shows_running
"$sim" tray click "Quit"
wait_for 10 "the GUI did not end" gui_gone
no_qml_warnings "$run"/gui*.log
echo "ok"
