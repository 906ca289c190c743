#!/usr/bin/env bash
# scripts/gui.sh as a person runs it, against a built tree:
#  1. --help prints the help, and nothing of the script below it;
#  2. Ctrl-C (SIGINT to its process group, as a terminal sends it) while
#     the GUI and its core run ends every process it started and the
#     script with status 130 and "Stopped.", run by a user who isn't root
#     (nobody, when the test runs as root);
#  3. --display :N on an X display that wants the key in ~/.Xauthority
#     shows the GUI there, and --seconds N then ends it with status 0,
#     saying so;
#     the run prints none of the warnings the script itself would cause
#     (no runtime folder, the updater's lines about its check that is kept
#     on this machine); in another shell, the desk's environment as the
#     run prints it lets `pondrel-sim tray show` show the item.
# Each run is given a temporary folder of its own, which must be empty
# again afterwards. Exits 77 (skipped) where a PID namespace can't be made or
# xdotool is missing, unless PONDREL_REQUIRE_GUI_TESTS=1, as for the GUI's
# end-to-end tests.
#   gui_script_check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# As root, the Ctrl-C run is nobody's: gui.sh must make do without root,
# in a user namespace of its own.
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
namespace=(--user --map-root-user --pid --fork --mount-proc)
missing() {
  if [ "${PONDREL_REQUIRE_GUI_TESTS:-0}" = 1 ]; then
    echo "FAIL: $1, and PONDREL_REQUIRE_GUI_TESTS=1" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
"${as_user[@]}" unshare "${namespace[@]}" true 2> /dev/null || missing "unshare ${namespace[*]} is not permitted here"
command -v xdotool > /dev/null || missing "xdotool is not installed"

# The processes of a run: those whose simulated desk lies in its folder.
processes_of() {
  local env
  for env in /proc/[0-9]*/environ; do
    grep -qsz "^PONDREL_SIM_DIR=$1/" "$env" && basename "$(dirname "$env")"
  done
}
named() {  # named NAME PID...: true when one of the pids runs NAME
  local name=$1 pid
  shift
  for pid in "$@"; do [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "$name" ] && return 0; done
  return 1
}
gone_after() {  # gone_after SECONDS PID: true once PID has ended
  local end=$((SECONDS + $1))
  while kill -0 "$2" 2> /dev/null; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
left_clean() {  # left_clean NAME TMP: nothing of the run is left
  local left
  # shellcheck disable=SC2046 # one pid per word
  left=$(processes_of "$2" | tr '\n' ' ')
  [ -z "$left" ] || fail "$1: processes left running: $left"
  left=$(ls -A "$2")
  [ -z "$left" ] || fail "$1: left in its temporary folder: $left"
}

echo "1. --help"
help=$(bash "$src/scripts/gui.sh" --help)
status=$?
[ $status -eq 0 ] || fail "--help: status $status"
grep -q -- '--seconds N' <<< "$help" || fail "--help: no usage: $help"
grep -q 'set -\|pipefail' <<< "$help" && fail "--help prints the script: $help"

echo "2. Ctrl-C ${as_user:+(as nobody)}"
tmp=$work/ctrl-c
mkdir -p "$tmp"
[ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$tmp"
# A session of its own, so its process group is the one a terminal would
# send Ctrl-C to.
setsid "${as_user[@]}" env TMPDIR="$tmp" bash "$src/scripts/gui.sh" --build-dir "$build" > "$work/ctrl-c.out" 2>&1 &
script_pid=$!
up() {
  local pids
  # The item in the status bar first: reading every process's environment
  # is the dear part on a busy machine.
  [ -n "$(find "$tmp" -name tray.json 2> /dev/null)" ] || return 1
  # shellcheck disable=SC2046 # one pid per word
  pids=$(processes_of "$tmp")
  # shellcheck disable=SC2086 # one pid per word
  named Pondrel $pids && named pondrel-core $pids
}
started=$SECONDS
end=$((SECONDS + 60))
until up; do
  if [ $SECONDS -ge $end ] || ! kill -0 $script_pid 2> /dev/null; then break; fi
  sleep 0.2
done
# How long this machine takes, now, to bring the GUI and its core up:
# step 3 gives its run three times that, within 15 s and 120 s.
took_up=$((SECONDS - started))
if up; then
  kill -INT -- "-$(ps -o pgid= "$script_pid" | tr -d ' ')"
  if gone_after 20 "$script_pid"; then
    wait "$script_pid"
    status=$?
    [ $status -eq 130 ] || fail "Ctrl-C: status $status, not 130: $(cat "$work/ctrl-c.out")"
    [ "$(tail -n 1 "$work/ctrl-c.out")" = Stopped. ] || fail "Ctrl-C: the run does not end saying so: $(cat "$work/ctrl-c.out")"
  else
    fail "Ctrl-C: gui.sh still runs 20 s later: $(cat "$work/ctrl-c.out")"
    kill -KILL -- "-$script_pid" 2> /dev/null
  fi
  left_clean Ctrl-C "$tmp"
else
  fail "the GUI and its core never ran: $(cat "$work/ctrl-c.out")"
  kill -KILL -- "-$script_pid" 2> /dev/null
fi

echo "3. --display with its key in ~/.Xauthority, and --seconds"
run_for=$((3 * took_up + 10))
[ $run_for -ge 15 ] || run_for=15
[ $run_for -le 120 ] || run_for=120
tmp=$work/display
home=$work/home
mkdir -p "$tmp" "$home"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$work/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2> /dev/null
# The display is seen to answer a client that holds its key before the GUI
# is started on it; one that dies or never answers on a loaded machine is
# started again, twice at most, so the step fails for what gui.sh did.
display_answers() { DISPLAY=$display XAUTHORITY=$home/.Xauthority xdpyinfo > /dev/null 2>&1; }
for attempt in 1 2 3; do
  exec 3> "$work/display-number"
  Xvfb -displayfd 3 -auth "$work/server-auth" -screen 0 1024x700x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  end=$((SECONDS + 20))
  until [ -s "$work/display-number" ] || [ $SECONDS -ge $end ]; do sleep 0.05; done
  display=:$(cat "$work/display-number")
  xauth -q -f "$home/.Xauthority" add "$display" MIT-MAGIC-COOKIE-1 "$cookie" 2> /dev/null
  until display_answers; do
    kill -0 "$xvfb_pid" 2> /dev/null && [ $SECONDS -lt $end ] || break
    sleep 0.1
  done
  display_answers && break
  echo "Xvfb (start $attempt) did not answer: $(cat "$work/xvfb.log")"
  kill "$xvfb_pid" 2> /dev/null
  wait "$xvfb_pid" 2> /dev/null
done
( unset XAUTHORITY; HOME=$home TMPDIR=$tmp exec bash "$src/scripts/gui.sh" --build-dir "$build" --display "$display" --seconds "$run_for" ) \
  > "$work/display.out" 2>&1 &
script_pid=$!
window_shown() { DISPLAY=$display XAUTHORITY=$home/.Xauthority xdotool search --name '^Pondrel Input Share$' > /dev/null 2>&1; }
# The desk's environment as the run prints it, in another shell, and the
# command the README and the run name.
tray_shown() {
  env -i PATH="$PATH" bash -c "$(sed -n '/^Desk of this GUI/{n;p;}' "$work/display.out"); pondrel-sim tray show" \
    > "$work/tray.out" 2>&1 && grep -q '"menu"' "$work/tray.out"
}
shown=0 tray=0
while kill -0 "$script_pid" 2> /dev/null; do
  window_shown && shown=1
  [ $shown = 0 ] || [ $tray = 1 ] || ! tray_shown || tray=1
  sleep 0.2
done
wait "$script_pid"
status=$?
display_answers && now=answers || now="does not answer"
[ $shown = 1 ] || fail "--display: the main window never showed on $display (it $now now): $(cat "$work/display.out")
Xvfb's log: $(cat "$work/xvfb.log")"
[ $tray = 1 ] || fail "the printed desk environment and command did not show the status-bar item: $(cat "$work/tray.out")"
[ $status -eq 0 ] || fail "--seconds: status $status, not 0: $(cat "$work/display.out")"
[ "$(tail -n 1 "$work/display.out")" = "Stopped: the $run_for seconds of --seconds are up." ] ||
  fail "--seconds: the run does not end saying why: $(cat "$work/display.out")"
grep -qE 'XDG_RUNTIME_DIR not set|\[update\] ' "$work/display.out" &&
  fail "--display: warnings that gui.sh causes: $(cat "$work/display.out")"
left_clean --display "$tmp"

[ $failed -eq 0 ] && echo "gui.sh: help, Ctrl-C, --display and --seconds as expected"
exit $failed
