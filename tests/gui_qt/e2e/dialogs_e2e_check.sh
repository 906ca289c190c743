#!/usr/bin/env bash
# The small windows of the real Pondrel beside real cores on simulated
# desks under Xvfb, driven with pointer and keys as a user would:
#  1. a first start without a share name opens the settings window; the
#     share name and password typed there are saved and reach the core;
#  2. the manual connect dialog connects to a second core (started with
#     the same share name and password on ports of its own) by the address
#     typed there. Neither desk announces itself, so only the typed
#     address can bring the two together;
#  3. the gear of the second machine's screen tile opens its machine
#     window, which lists that machine's keyboard and mouse; a click on a
#     device's share button withholds that device on the second machine,
#     and the window shows it so when opened again;
#  4. closing the main window asks first: the close-to-tray dialog's own
#     close and Cancel leave the window up, Minimize leaves only the tray
#     item, and Quit ends the GUI with sharing switched off.
# Throughout, the windows' QML warns of nothing, and every window shown
# has the application icon.
#
#   dialogs_e2e_check.sh SOURCE_DIR BUILD_DIR
#
# It runs in a PID namespace of its own (e2e_start.sh).
set -euo pipefail
src=$1 build=$2
needs_xdotool=1
. "$src/tests/gui_qt/e2e/e2e_start.sh"
wm_close="python3 $src/tests/gui_qt/e2e/wm_close.py"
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
# The settings a user who had sharing on leaves behind, with no share name
# yet: the machine window lists input devices only when the GUI starts
# with sharing remembered as on. Fields in order: language (u32), share
# name, password, last manual address and device id (u64 length, empty),
# then run at login and sharing as one byte each.
mkdir -p "$run/a/home/Library/Application Support/Pondrel"
{ head -c 36 /dev/zero; printf '\001\001'; } > "$run/a/home/Library/Application Support/Pondrel/app_config.bin"
# A name of this run's own: a core of another test never shares it.
share=dialogs$RANDOM$RANDOM
export PONDREL_TOOL_ROOT=$src/standin/tools PONDREL_UPDATE_HOSTS=127.0.0.1:9 PONDREL_UPDATE_TIMEOUT_MS=500
export PONDREL_LOG=info

ports_a=$(free_base)
ports_b=$(free_base "$ports_a")

# as_a / as_b COMMAND...: with that machine's home, temporary folder and desk.
as_a() { HOME=$run/a/home TMPDIR=$run/a/tmp PONDREL_SIM_DIR=$run/a/desk PONDREL_TEST_LISTEN_PORTS=$ports_a "$@"; }
as_b() { HOME=$run/b/home TMPDIR=$run/b/tmp PONDREL_SIM_DIR=$run/b/desk PONDREL_TEST_LISTEN_PORTS=$ports_b "$@"; }

# Names of their own, so each machine's window title tells them apart.
as_a "$sim" name ComputerName "Desk A"
as_b "$sim" name ComputerName "Desk B"

start_xvfb

# The main window's English title.
main="Pondrel Input Share"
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
for title in "$main" Settings; do has_app_icon "$title" || fail "the window $title has no application icon"; done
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
has_app_icon "Manual Connect" || fail "the manual connect dialog has no application icon"
click "Manual Connect" 120 54
xdotool type --delay 20 "127.0.0.1:$port_b"
xdotool key Return
wait_for 5 "the manual connect dialog stayed open" window_gone "Manual Connect"
wait_for 20 "the GUI's core did not connect to the second core" a_connected

echo "3. the second machine's window and its input devices"
status_a() { as_a "$sim" gui status 2> /dev/null; }
status_b() { as_b "$sim" gui status 2> /dev/null; }
b_id=$(status_b | sed -n 's/^screen local device=\([^ ]*\) .*/\1/p')
[ -n "$b_id" ] || fail "the second core reports no device id"
b_label="Desk B"
# The second desk's stand-in lists one keyboard and one mouse.
b_devices() { status_b | grep "^input $b_id "; }
[ "$(b_devices | wc -l)" -eq 2 ] || fail "the second desk does not list two input devices"
# (Without a GUI of its own the second core does not share, so the first
# shows it offline; its devices are listed all the same.)
a_knows_b() { status_a | grep -q "^screen .* device=$b_id " && [ "$(status_a | grep -c "^input $b_id ")" -eq 2 ]; }
wait_for 15 "the GUI's core never showed the second machine with its devices" a_knows_b
screen_box() { status_a | sed -n "s/^screen $1 .* x=\(-\{0,1\}[0-9]*\) y=\(-\{0,1\}[0-9]*\) width=\([0-9]*\) height=\([0-9]*\) .*/\1 \2 \3 \4/p"; }
read -r lx ly lw lh <<< "$(screen_box local)"
read -r bx by bw bh <<< "$(screen_box ".* device=$b_id")"
first_device=$(status_a | sed -n "s/^input $b_id \([^ ]*\) .*/\1/p" | head -n 1)
# The gears of the two tiles are the only boxes of their fill about 22
# pixels across (24 with the border).
# The tiles keep the layout's order on the canvas, so the second
# machine's gear is the one on the side where its screen lies.
gears() {
  $probe "$screen" boxes f8fbff | awk '$3 >= 18 && $3 <= 24 && $4 >= 18 && $4 <= 24 { print int($1 + $3 / 2), int($2 + $4 / 2) }'
}
two_gears() { [ "$(gears | wc -l)" -eq 2 ]; }
xdotool mousemove 20 600  # off the tiles: a hovered gear is drawn lighter
wait_for 10 "the layout did not show two screen tiles with gears" two_gears
if [ "$bx" -ge $((lx + lw)) ]; then pick="sort -n -k1 | tail -n 1"
elif [ $((bx + bw)) -le "$lx" ]; then pick="sort -n -k1 | head -n 1"
elif [ "$by" -ge $((ly + lh)) ]; then pick="sort -n -k2 | tail -n 1"
else pick="sort -n -k2 | head -n 1"; fi
read -r gear_x gear_y <<< "$(gears | eval "$pick")"
open_b_details() {
  xdotool mousemove "$gear_x" "$gear_y" click 1
  wait_for 5 "the gear did not open the second machine's window" window_up "$b_label"
}
open_b_details
has_app_icon "$b_label" || fail "the machine window has no application icon"
w=$(window_id "$b_label")
# Two device rows: 226 + 46 + 8 + 46.
eval "$(xdotool getwindowgeometry --shell "$w")"
[ "$HEIGHT" -eq 326 ] || fail "the machine window is $HEIGHT high, not the 326 of two device rows"
# Window-relative: the rows start at 210, 54 apart; each share button,
# 76 x 30, lies 8 below its row's top and ends 10 before the row's right
# edge (16 + 328 - 10), so x 258 to 334. Its fill is probed 5 in from the
# left and halfway down, clear of the centred label.
button_colours() { $probe "$screen" pixel $((X + 263)) $((Y + 233)) $((X + 263)) $((Y + 233 + 54)); }
# Both devices start shared: the filled blue button.
[ "$(button_colours)" = "2863e6 2863e6" ] || fail "the devices were not shown shared"
click "$b_label" 296 $((210 + 8 + 15))
a_logged_toggle() { grep -q "input sharing change owner=$b_id input=$first_device shared=false" "$run/gui.log"; }
wait_for 5 "the share button did not reach the GUI's core" a_logged_toggle
b_withholds() { b_devices | grep -q "^input $b_id $first_device .* shared=no "; }
wait_for 10 "the second machine did not withhold the device" b_withholds
window_up "$b_label" || fail "the machine window closed after a device toggle"
# The open window keeps the rows it was given; the next opening shows the
# device withheld, once the GUI's status refresh has it.
click "$b_label" 332 26
wait_for 5 "the machine window's close button left it open" window_gone "$b_label"
a_withholds() { status_a | grep -q "^input $b_id $first_device .* shared=no "; }
wait_for 10 "the GUI's core never heard the device is withheld" a_withholds
reopened_shows_withheld() {
  open_b_details
  eval "$(xdotool getwindowgeometry --shell "$(window_id "$b_label")")"
  local colours
  colours=$(button_colours)
  [ "${colours% *}" != 2863e6 ] && [ "${colours#* }" = 2863e6 ] && return 0
  click "$b_label" 332 26
  wait_for 5 "the machine window's close button left it open" window_gone "$b_label"
  return 1
}
wait_for 10 "the reopened machine window did not show the device withheld" reopened_shows_withheld
click "$b_label" 332 26
wait_for 5 "the machine window's close button left it open" window_gone "$b_label"

echo "4. closing the main window asks to minimise to the tray or quit"
ask="Close Pondrel"
close_main() { $wm_close "$(window_id "$main")"; }
dialog_count() { xdotool search --onlyvisible --name "^$ask\$" 2> /dev/null | wc -l; }
gui_alive() { kill -0 "$gui_pid" 2> /dev/null; }
gui_gone() { ! gui_alive; }
tray_has() { as_a "$sim" tray show 2> /dev/null | grep -q "\"$1\""; }
sharing_off() { status_a | grep -q "^sharing: off"; }
close_main
wait_for 5 "closing the main window did not ask" window_up "$ask"
has_app_icon "$ask" || fail "the close-to-tray dialog has no application icon"
window_up "$main" || fail "the main window went at its close request"
# Asked again while the question is up: still one dialog.
close_main
sleep 0.3
[ "$(dialog_count)" -eq 1 ] || fail "a second close request showed $(dialog_count) dialogs"
# The dialog's own close answers like Cancel.
$wm_close "$(window_id "$ask")"
wait_for 5 "the dialog's own close left it up" window_gone "$ask"
window_up "$main" || fail "the dialog's own close took the main window away"
# Buttons, window-relative: the panel is inset 8, the buttons 30 high at 67.
close_main
wait_for 5 "closing the main window did not ask" window_up "$ask"
click "$ask" $((8 + 288 + 33)) $((8 + 67 + 15))  # Cancel
wait_for 5 "Cancel left the dialog up" window_gone "$ask"
window_up "$main" || fail "Cancel took the main window away"
close_main
wait_for 5 "closing the main window did not ask" window_up "$ask"
click "$ask" $((8 + 86 + 56)) $((8 + 67 + 15))  # Minimize
wait_for 5 "Minimize left the dialog up" window_gone "$ask"
wait_for 5 "Minimize left the main window up" window_gone "$main"
wait_for 5 "Minimize did not leave the tray's Show Window" tray_has "Show Window"
gui_alive || fail "Minimize ended the GUI"
as_a "$sim" tray click "Show Window"
wait_for 5 "the tray's Show Window did not bring the main window back" window_up "$main"
close_main
wait_for 5 "closing the main window did not ask" window_up "$ask"
click "$ask" $((8 + 206 + 37)) $((8 + 67 + 15))  # Quit
wait_for 10 "Quit did not end the GUI" gui_gone
wait "$gui_pid" || fail "the GUI ended with a failure after Quit"
gui_pid=
wait_for 5 "the core still shares after Quit" sharing_off
test ! -e "$run/a/desk/tray.json" || fail "the tray item stayed in the status bar after Quit"
no_qml_warnings "$run/gui.log"
echo "ok"
