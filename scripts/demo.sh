#!/usr/bin/env bash
# Two desks side by side on this machine: two pondrel-core processes, each on
# its own simulated desk with its own home folder, paired over loopback with
# B placed right of A. Then A's pointer is pushed across the shared edge,
# moved on B, a word is typed and the pointer comes back; then a text copied
# on A is pasted on B, and last a small folder copied on A is pasted on B.
# What each desk shows is printed along the way.
#
#   scripts/demo.sh [--keep] [--build-dir DIR]
#
# --keep           leave both cores running afterwards, for pondrel-sim by
#                  hand, until Ctrl-C.
# --build-dir DIR  use the programs already built in DIR (no build step).
#
# Everything lives in one temporary folder that is removed at exit.
set -euo pipefail
# A shell started in the background of another script (a launcher, a test)
# inherits SIGINT ignored, and bash can neither trap nor restore a signal
# ignored at entry, while the cores catch it themselves: Ctrl-C would end
# them and leave this script to finish as if the demo had gone well. So the
# script starts itself again once, with SIGINT as a terminal gives it.
if [ -n "$(trap -p INT)" ]; then
  exec env --default-signal=INT bash "$0" "$@"
fi
# shellcheck source=preamble.sh
. "$(dirname "$0")/preamble.sh"

keep=0
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    --build-dir)
      [ $# -ge 2 ] || { echo "demo.sh: --build-dir needs a folder" >&2; exit 2; }
      build_dir=$(cd "$2" 2>/dev/null && pwd) || { echo "demo.sh: no folder $2" >&2; exit 2; }
      shift ;;
    -h|--help) print_usage; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
cd "$source_dir"

[ -n "$build_dir" ] ||
  echo "Building pondrel-core and pondrel-sim (only what changed; the first build takes several minutes)..."
use_build "$build_dir" build-demo.log pondrel-core pondrel-sim
core=$build_dir/apps/pondrel-core/pondrel-core
sim=$build_dir/apps/pondrel-sim/pondrel-sim
need_built demo.sh "$core" "$sim"

open_run_dir pondrel-demo
trap 'echo; echo "Stopped."; exit 130' INT

fail() {
  echo "demo.sh: $*" >&2
  for d in a b; do
    echo "--- desk ${d^^}'s status ---" >&2
    on $d gui status >&2 || true
    echo "--- what desk ${d^^} posted last ---" >&2
    on $d posted | tail -n 8 >&2 || true
    if [ -f "$run_dir/$d/core.log" ]; then
      echo "--- last lines of desk ${d^^}'s core log ---" >&2
      tail -n 25 "$run_dir/$d/core.log" >&2
    fi
  done
  exit 1
}

# The x,y of the last pointer move desk $1 posted, or nothing.
last_posted_move() {
  on "$1" posted | grep '"kind":"event"' | grep '"type":5,' | tail -n 1 |
    sed -n 's/.*"x":\(-\{0,1\}[0-9]*\)[.0-9e+]*,"y":\(-\{0,1\}[0-9]*\).*/\1,\2/p'
}
posted_key_codes() {  # key-down codes desk $1 posted, in order
  on "$1" posted | grep '"kind":"event"' | grep '"type":10,' |
    sed -n 's/.*"9":\([0-9]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//'
}
a_cursor_hidden() { on a cursor | tr -d ' \n' | grep -q '"hidden":{[^}]*"1":true'; }
a_cursor_shown() { on a cursor | tr -d ' \n' | grep -q '"hidden":{[^}]*"1":false'; }

base=$(random_port_base)
new_share_password "$run_dir/password"

echo "Two simulated desks in $run_dir"
for d in a b; do
  make_desk $d
  on $d display clear
  on $d display add 0 0 1920 1080
  on $d name ComputerName "Desk ${d^^}"
  on $d move 1000 500
  port=$base
  [ $d = b ] && port=$((base + 10))
  # exec: the pid kept is the core's own, so cleanup stops the core.
  (
    use_desk $d
    export PONDREL_LOG=${PONDREL_LOG:-info} PONDREL_TEST_LISTEN_PORTS=$port PONDREL_WORKER_THREADS=2
    exec "$core"
  ) > "$run_dir/$d/core.out" 2> "$run_dir/$d/core.log" &
  pids+=($!)
done
for d in a b; do
  wait_for 15 "desk ${d^^}'s core to start" core_runs $d
done

# The GUI's part: a session kept alive by a heartbeat each second, the
# share's name and password, sharing on.
share_desks demo-gui- "pondrel demo" a b
port_b=$(status_line b 'listen port')
device_of() { status_of "$1" | sed -n 's/^screen local device=\([^ ]*\).*/\1/p'; }
device_a=$(device_of a)
device_b=$(device_of b)
echo "Desk A and desk B share input as \"pondrel demo\"; B listens on 127.0.0.1:$port_b."

on a gui connect "127.0.0.1:$port_b"
sees_other() {  # desk $1 lists the other desk's screen, online and shared
  [ "$(status_line "$1" 'connected peers')" = 1 ] &&
    status_of "$1" | grep -q '^screen [^l].* online=yes enabled=yes'
}
wait_for 15 "the desks to pair" sees_other a
wait_for 15 "the desks to pair" sees_other b
echo "Paired: A connected to B."

# The GUI on A drags B's screen to A's right. B's first layout may still be
# on its way and move B back when it lands, so place again until both desks
# agree (each desk shows its own screen at 0,0).
b_is_right_of_a() {
  status_of a | grep -q "^screen .* device=$device_b .* x=1920 y=0 .*online=yes enabled=yes" &&
    status_of b | grep -q "^screen .* device=$device_a .* x=-1920 y=0 .*online=yes enabled=yes"
}
deadline=$((SECONDS + 15))
while :; do
  on a gui layout place "$device_b" 1920 0
  for _ in 1 2 3 4 5 6 7 8 9 10; do b_is_right_of_a && break 2; sleep 0.1; done
  [ $SECONDS -lt $deadline ] || fail "timed out placing B right of A"
done
echo "Layout: B's screen is right of A's (A 0..1919, B 1920..3839)."
status_of a | sed -n 's/^screen /  A sees screen /p'

echo
echo "A: the pointer goes from (1000,500) across the right edge."
shares_now a b
on a move 1001 500
on a move 5000 500
b_shows_pointer() { [ -n "$(last_posted_move b)" ]; }
wait_for 10 "B to show the pointer" b_shows_pointer
echo "B: the pointer arrives at $(last_posted_move b)."
wait_for 10 "A to hide its cursor" a_cursor_hidden
echo "A: cursor hidden (input goes to B)."

first=$(last_posted_move b)
on a move-by 300 200
moved() { [ "$(last_posted_move b)" != "$1" ]; }
wait_for 10 "B's pointer to move" moved "$first"
echo "A: the mouse moves by (+300,+200), scaled by the mouse speed setting; B: the pointer is now at $(last_posted_move b)."

# "hello" in macOS key codes: h=4 e=14 l=37 l=37 o=31.
echo "A: typing \"hello\" (key codes 4 14 37 37 31)."
for code in 4 14 37 37 31; do
  on a key down $code
  on a key up $code
done
keys_arrived() { [ "$(posted_key_codes b)" = "4 14 37 37 31" ]; }
wait_for 10 "B to post the keys" keys_arrived
echo "B: posted key codes $(posted_key_codes b)."

echo "A: the mouse moves back left, across the shared edge."
on a move-by -2000 0
wait_for 10 "A to show its cursor again" a_cursor_shown
echo "A: cursor shown again (input is local)."
[ -z "$(last_posted_move a)" ] || fail "A posted pointer moves of its own"
echo
text="Meet at the coast at nine"
echo "A: copying the text \"$text\"."
on a copy-text "$text"
b_has_text() { [ "$(on b paste 2> /dev/null)" = "$text" ]; }
wait_for 10 "B's pasteboard to take A's text" b_has_text
echo "B: pasting gives \"$(on b paste)\"."
folder="$run_dir/a/home/Holiday plans"
mkdir -p "$folder/photos"
printf 'Day 1: the coast\nDay 2: the hills\n' > "$folder/itinerary.txt"
head -c 150000 /dev/urandom > "$folder/photos/beach.jpg"
echo "A: copying the folder \"Holiday plans\" (a text and a photo in a subfolder)."
on a copy-files "$folder"
b_has_offer() { grep -q '\[clip:file\] macOS WebDAV file promise installed batch=' "$run_dir/b/core.log"; }
wait_for 15 "B to put A's folder on its pasteboard" b_has_offer
pasted="$run_dir/b/home/Pasted"
mkdir -p "$pasted"
# B's core lets the folder's bytes through once it saw B's Command+V, which
# its capture sees only while B shares: a paste refused as B's GUI session
# expired is made again once B shares again.
shares_now b
expired_before=${expiries_seen[b]:-0}
if ! on b paste-files "$pasted" > /dev/null; then
  shares_now b
  [ "${expiries_seen[b]:-0}" -gt "$expired_before" ] || fail "the paste on B failed"
  echo "B: pasting once more, now that B shares again."
  rm -rf "$pasted/Holiday plans"
  on b paste-files "$pasted" > /dev/null || fail "the paste on B failed"
fi
diff -r "$folder" "$pasted/Holiday plans" > /dev/null || fail "the folder pasted on B differs from A's"
echo "B: pasted \"Holiday plans\" ($(find "$pasted" -type f | wc -l) files), the same bytes as on A."
echo "Demo finished: the pointer and the keys crossed to B and back, and a text and a folder copied on A were pasted on B."

if [ $keep = 1 ]; then
  for d in a b; do
    printf 'export HOME=%q TMPDIR=%q PONDREL_SIM_DIR=%q PONDREL_TOOL_ROOT=%q PATH=%q:"$PATH"\n' "$run_dir/$d/home" \
      "$run_dir/$d/tmp" "$run_dir/$d/desk" "$source_dir/standin/tools" "$(dirname "$sim")" > "$run_dir/desk-$d.env"
  done
  cat <<END

Both cores keep running until Ctrl-C. To drive a desk by hand, load its
environment in another terminal and use pondrel-sim, for example:
  . $run_dir/desk-a.env; $sim move-by 2000 0; $sim key down 0; $sim key up 0
  . $run_dir/desk-b.env; $sim posted; $sim gui status
Core logs: $run_dir/a/core.log and $run_dir/b/core.log
END
  # Meanwhile the desks go on sharing as the demo's GUI keeps them.
  while kill -0 "${pids[0]}" 2> /dev/null || kill -0 "${pids[1]}" 2> /dev/null; do
    sharing_again
    sleep 1
  done
fi
