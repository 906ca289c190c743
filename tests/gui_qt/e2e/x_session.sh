# Sourced by the GUI's end-to-end scripts: an Xvfb of the run's own whose
# screen is kept as an XWD file, the two helpers every step uses, and, for
# the scripts that drive windows with xdotool, finding and clicking them.
# Needs $run (the run's folder) and $probe; start_xvfb sets DISPLAY,
# screen and xvfb_pid. A failure leaves a picture of the screen, named
# $fail_png, in the temporary folder the script was started with.
outer_tmp=${TMPDIR:-/tmp}

# stop_pids PID...: ends them and waits until each is gone, so their folder
# can go after (the script's PID namespace holds only its own processes).
stop_pids() {
  local p
  for p in "$@"; do kill "$p" 2> /dev/null || true; done
  for p in "$@"; do while kill -0 "$p" 2> /dev/null; do sleep 0.05; done; done
}

# start_xvfb: an Xvfb that has been seen to answer a client. -noreset
# keeps it from rebuilding its keyboard and screens each time the last
# client leaves (every xdotool call is one). One that dies or never answers
# under a loaded machine is started again, twice at most, with its log
# shown, so that a test fails for what the GUI did and not for its screen.
xvfb_answers() { [ -s "$run/display" ] && xdpyinfo -display ":$(cat "$run/display")" > /dev/null 2>&1; }
start_xvfb() {
  local attempt
  for attempt in 1 2 3; do
    rm -rf "$run/fb"
    mkdir -p "$run/fb"
    exec 3> "$run/display"
    Xvfb -displayfd 3 -noreset -screen 0 1024x700x24 -fbdir "$run/fb" -nolisten tcp > "$run/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    screen=$run/fb/Xvfb_screen0
    local end=$((SECONDS + 20))
    until xvfb_answers; do
      kill -0 "$xvfb_pid" 2> /dev/null && [ $SECONDS -lt $end ] || break
      sleep 0.1
    done
    if xvfb_answers; then
      export DISPLAY=:$(cat "$run/display") QT_QPA_PLATFORM=xcb
      return 0
    fi
    echo "Xvfb (start $attempt) did not answer:" >&2
    cat "$run/xvfb.log" >&2
    stop_pids "$xvfb_pid"
  done
  fail "no Xvfb answered"
}

fail() {
  echo "FAIL: $*" >&2
  $probe "$screen" png "$run/screen.png" 2> /dev/null && cp "$run/screen.png" "$outer_tmp/$fail_png" 2> /dev/null || true
  echo "--- GUI log ---" >&2
  tail -n 40 "$run/gui.log" >&2 || true
  echo "--- Xvfb log ---" >&2
  tail -n 20 "$run/xvfb.log" >&2 || true
  exit 1
}

# no_qml_warnings LOG...: the GUI's QML warned of nothing; Qt prints each
# warning with the place in the window's QML it comes from.
no_qml_warnings() {
  if grep -h "qrc:/Pondrel/Ui/" "$@" >&2; then fail "the GUI's QML warned (above)"; fi
}

# wait_for SECONDS DESCRIPTION COMMAND...: until the command succeeds (a
# function, so that what it checks is read anew each time). SECONDS is what
# a quiet machine needs, with room to spare; the wait lasts three times as
# long. These waits are for what never comes, and a busy machine takes
# several times as long over all of it, the GUI's start and drawing most
# (25 s to a first window was seen against 15 s asked).
wait_for() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + 3 * limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "$what"
    sleep 0.1
  done
}

# The visible window of that exact title, if one is mapped.
window_id() { xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1; }
window_up() { [ -n "$(window_id "$1")" ]; }
window_gone() { [ -z "$(window_id "$1")" ]; }
# has_app_icon TITLE: the window system has the application's 256 x 256
# icon for the window of that title.
has_app_icon() {
  local w
  w=$(window_id "$1")
  [ -n "$w" ] || fail "no window $1 to look at"
  xprop -id "$w" -notype -f _NET_WM_ICON 32c ' $0 $1\n' _NET_WM_ICON 2> /dev/null | grep -q '^_NET_WM_ICON 256 256$'
}
# click TITLE X Y: a left click at that point of the window.
click() {
  local w
  w=$(window_id "$1")
  [ -n "$w" ] || fail "no window $1 to click"
  xdotool mousemove --window "$w" "$2" "$3" click 1
  sleep 0.2
}

# free_base [TAKEN_BASE...]: the first of ten free listening ports in a row,
# away from the bases given, for one core, so that parallel tests and a
# core of the person at the machine are never met.
free_base() {
  python3 - "$@" <<'PY'
import random, socket, sys
taken = {int(b) for b in sys.argv[1:]}
for _ in range(200):
    base = 20000 + random.randrange(3000) * 10
    if any(abs(base - t) < 10 for t in taken):
        continue
    ok = True
    for p in range(base, base + 10):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p))
        except OSError:
            ok = False
        finally:
            s.close()
    if ok:
        print(base)
        break
PY
}
