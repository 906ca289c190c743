#!/usr/bin/env bash
# The real Pondrel with its core and two more real cores on simulated desks
# under Xvfb, the main window driven with the pointer as a user would:
#  1. the layout canvas shows the three machines' screens;
#  2. a peer's tile dragged with the pointer (press, moves held across a
#     status refresh, release) stays under the pointer, settles, and its
#     new place reaches all three cores and stays there;
#  3. a machine's submenu in the menu bar stops sharing to that machine
#     in the core;
#  4. an update offered by a local HTTPS server (a test CA the updater is
#     told to trust) shows the update panel with its notes; its close
#     button dismisses it; an offer that asks for its page shows the
#     embedded page (the web engine is loaded for it, not before), whose
#     own close button closes it.
# Throughout, the window's QML warns of nothing.
#
#   main_window_e2e_check.sh SOURCE_DIR BUILD_DIR
#
# It runs in a PID namespace of its own (e2e_start.sh).
set -euo pipefail
src=$1 build=$2
needs_xdotool=1
. "$src/tests/gui_qt/e2e/e2e_start.sh"
fail_png=pondrel-main-window-e2e-fail.png
. "$src/tests/gui_qt/e2e/x_session.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/pondrel-main-window-e2e.XXXXXX")
cleanup() {
  # shellcheck disable=SC2046 # one pid per word
  stop_pids ${heartbeats_pid:-} ${gui_pid:-} $(pgrep -x pondrel-core || true) ${https_pid:-} ${xvfb_pid:-}
  [ -n "${KEEP:-}" ] && cp -r "$run" /tmp/gui29tmp/kept; rm -rf "$run"
}
trap cleanup EXIT
for m in a b c; do
  mkdir -p "$run/$m/home" "$run/$m/tmp" "$run/$m/desk"
  echo '{"broadcasts": []}' > "$run/$m/desk/lan.json"
done
share=layout$RANDOM$RANDOM
printf pw3 > "$run/password"
export PONDREL_TOOL_ROOT=$src/standin/tools PONDREL_LOG=info

ports_a=$(free_base)
ports_b=$(free_base "$ports_a")
ports_c=$(free_base "$ports_a" "$ports_b")

# on M COMMAND...: with machine M's home, temporary folder, desk and ports.
on() {
  local m=$1 ports
  shift
  case $m in a) ports=$ports_a ;; b) ports=$ports_b ;; c) ports=$ports_c ;; esac
  HOME=$run/$m/home TMPDIR=$run/$m/tmp PONDREL_SIM_DIR=$run/$m/desk PONDREL_TEST_LISTEN_PORTS=$ports "$@"
}
status_of() { on "$1" "$sim" gui status 2> /dev/null; }
reports() { status_of "$1" > /dev/null; }
field() { status_of "$1" | sed -n "s/^$2: //p"; }
# place M DEVICE: "x y" of that device's screen in machine M's layout.
place() { status_of "$1" | sed -n "s/^screen .* device=$2 .* x=\([-0-9]*\) y=\([-0-9]*\) .*/\1 \2/p"; }
enabled_on() { status_of "$1" | grep -q "^screen .* device=$2 .* enabled=$3\$"; }

# A test CA and a certificate for 127.0.0.1, and the HTTPS server of the
# update manifest and the update page.
tls=$run/tls
mkdir -p "$tls" "$run/www/update"
cat > "$tls/openssl.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Pondrel test CA
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1
extendedKeyUsage = serverAuth
keyUsage = digitalSignature
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
CNF
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -config "$tls/openssl.cnf" -extensions ca -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 2 2> /dev/null
openssl req -new "${ec[@]}" -config "$tls/openssl.cnf" -keyout "$tls/server.key" -out "$tls/server.csr" -subj /CN=127.0.0.1 2> /dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -out "$tls/server.pem" \
  -days 2 -extfile "$tls/openssl.cnf" -extensions server 2> /dev/null
python3 "$src/tests/updater/https_server.py" "$tls/server.pem" "$tls/server.key" "$run/www" "$run/https_port" &
https_pid=$!
# The embedded page's engine trusts what its own certificate store holds
# (in the test's home); the update check is told through its setting.
if command -v certutil > /dev/null; then
  mkdir -p "$run/a/home/.pki/nssdb"
  certutil -N -d "sql:$run/a/home/.pki/nssdb" --empty-password
  certutil -A -d "sql:$run/a/home/.pki/nssdb" -n "Pondrel test CA" -t "C,," -i "$tls/ca.pem"
fi

start_xvfb

echo "[$SECONDS s] 1. three machines on the layout"
# The GUI's machine has its core running with the share name saved before
# the GUI starts, so no settings window asks for it; the GUI takes that core.
on a "$core" > "$run/core-a.log" 2>&1 &
wait_for 15 "the first core never reported" reports a
on a "$sim" gui settings --share "$share" --password-file "$run/password" > /dev/null
wait_for 10 "the share name was not saved" \
  grep -q "$share" "$run/a/home/Library/Application Support/Pondrel/app_config.bin"
wait_for 10 "the HTTPS server never listened" test -s "$run/https_port"
https_port=$(cat "$run/https_port")
on a env PONDREL_UPDATE_HOSTS=127.0.0.1:$https_port PONDREL_UPDATE_CA_FILE=$tls/ca.pem PONDREL_UPDATE_TIMEOUT_MS=3000 \
  QTWEBENGINE_DISABLE_SANDBOX=1 "$gui" > "$run/gui.log" 2>&1 &
gui_pid=$!
wait_for 15 "the GUI's core never reported" reports a
# The other two cores only now: the GUI's start stops cores not its own.
for m in b c; do
  on $m "$core" > "$run/core-$m.log" 2>&1 &
done
wait_for 15 "the second core never reported" reports b
wait_for 15 "the third core never reported" reports c
# Each stands for a machine whose own GUI is up: its heartbeats, once a
# second from one process as the GUI sends them (a process a beat came
# late on a busy machine), keep the core's session (and so its screen)
# shared.
heartbeats_pid=
for m in b c; do
  on $m exec "$sim" gui heartbeat --repeat > /dev/null 2>&1 &
  heartbeats_pid+=" $!"
done
for m in b c; do
  on $m "$sim" gui settings --share "$share" --password-file "$run/password" > /dev/null
  on $m "$sim" gui sharing on > /dev/null
done
sleep 1  # the cores take the settings from their command folders
port_b=$(field b "listen port")
port_c=$(field c "listen port")
on a "$sim" gui connect "127.0.0.1:$port_b" > /dev/null
on a "$sim" gui connect "127.0.0.1:$port_c" > /dev/null
both_linked() { [ "$(field a "connected peers")" = 2 ]; }
wait_for 20 "the GUI's core did not link to both cores" both_linked
dev_a=$(status_of a | sed -n 's/^screen local device=\([^ ]*\) .*/\1/p')
dev_b=$(status_of b | sed -n 's/^screen local device=\([^ ]*\) .*/\1/p')
dev_c=$(status_of c | sed -n 's/^screen local device=\([^ ]*\) .*/\1/p')

# The layout view inside the window (no window manager: the window sits at
# 0,0, its content 28 below the in-window menu bar). Peers' tiles are white
# there, this machine's is pale blue.
view=(365 53 857 651)
peer_tiles() { $probe "$screen" boxes ffffff "${view[@]}" 40; }
# The peers' tiles are kept as this check saw them: the screen is read live,
# and a later look could land on a repaint.
three_tiles() {
  tiles=$(peer_tiles) && [ "$(wc -l <<< "$tiles")" = 2 ] &&
    [ "$($probe "$screen" boxes eaf3ff "${view[@]}" 40 | wc -l)" = 1 ]
}
# The cores trade their layouts for a few seconds after they meet, and
# each layout the GUI's core takes may move the tiles: the drag is planned
# once that core's layout has held still across a status refresh. (Until
# the user edits it, each core keeps the layout placed around its own
# screen, so the three need not agree yet.)
# Each core keeps the layout in its own terms, its own screen at 0,0: the
# places compared are a screen's offsets from the GUI's machine's.
# offset_of M DEVICE: "dx dy" of that device's screen in machine M's layout.
offset_of() {
  local s d
  s=$(place "$1" "$dev_a")
  d=$(place "$1" "$2")
  [ -n "$s" ] && [ -n "$d" ] || return 0
  echo "$((${d% *} - ${s% *})) $((${d#* } - ${s#* }))"
}
arrangement() { offset_of a "$dev_b"; offset_of a "$dev_c"; }
last= since=$SECONDS settle_by=$((SECONDS + 30))
while :; do
  now=$(arrangement)
  [ "$(wc -l <<< "$now")" = 2 ] || now=
  if [ -z "$now" ] || [ "$now" != "$last" ]; then last=$now since=$SECONDS; fi
  [ -n "$now" ] && [ $((SECONDS - since)) -ge 4 ] && break
  [ $SECONDS -lt $settle_by ] || fail "the GUI's core's layout did not hold still: $(status_of a | grep '^screen' | tr '\n' ';')"
  sleep 0.2
done
wait_for 15 "the layout did not show the three machines" three_tiles
local_tile=$($probe "$screen" boxes eaf3ff "${view[@]}" 40)
read -r lx ly lw lh <<< "$local_tile"
# A layout wider than the canvas runs off its edges, and a box seen there
# is cut: every screen here has one size, so every tile has the widest's.
tile_w=$( (echo "$local_tile"; echo "$tiles") | awk '$3 > w { w = $3 } END { print w }')
[ "$lx" = "${view[0]}" ] && lx=$((lx + lw - tile_w))
lw=$tile_w
# C's tile is the peer tile nearest where C's place (its offset from this
# machine's screen, at 0,0) puts it on the canvas.
dragged=$dev_c
before=$(place a "$dragged")
read -r bx by <<< "$before"
tile=$(awk -v lx="$lx" -v ly="$ly" -v px="$((lx + bx * lw / 1920))" -v py="$((ly + by * lh / 1080))" '
  { d = ($1 - px) ^ 2 + ($2 - py) ^ 2; if (NR == 1 || d < best) { best = d; line = $0 } } END { print line }' <<< "$tiles")
read -r tx ty tw th <<< "$tile"
[ "$tx" = "${view[0]}" ] && tx=$((tx + tw - tile_w))
tw=$tile_w

# Auto-placement may have put the peers on any side of this machine's
# screen: C goes to the first side (below, right, above, left) where no
# peer lies and the tile's top left corner, where it is grabbed and seen,
# stays on the canvas.
taken=$(for d in "$dev_b" "$dev_c"; do place a "$d"; done)
side=
for try in "below 0 1080 $((lx + 10)) $((ly + lh + 30))" "right 1920 0 $((lx + lw + 30)) $((ly + 10))" \
  "above 0 -1080 $((lx + 10)) $((ly - th - 30))" "left -1920 0 $((lx - tw - 30)) $((ly + 10))"; do
  read -r name sx sy px py <<< "$try"
  grep -qx "$sx $sy" <<< "$taken" && continue
  [ "$px" -ge "${view[0]}" ] && [ "$py" -ge "${view[1]}" ] && [ $((px + 60)) -le "${view[2]}" ] &&
    [ $((py + 60)) -le "${view[3]}" ] || continue
  side=$name dx=$((px - tx)) dy=$((py - ty))
  break
done
[ -n "$side" ] || fail "no free side of this machine's screen on the canvas: $(tr '\n' ';' <<< "$taken")"

echo "[$SECONDS s] 2. a peer's tile dragged $side this machine's screen"
# Grab it left of its middle, clear of the gear and the badge.
gx=$((tx + 20)) gy=$((ty + th / 2))
xdotool mousemove "$gx" "$gy" mousedown 1
for i in 1 2 3 4 5; do
  xdotool mousemove "$((gx + dx * i / 5))" "$((gy + dy * i / 5))"
  sleep 0.1
done
# Held across at least one status refresh (they come every 2.5 s at most),
# the pointer still; the tile must stay where the pointer took it.
at_pointer() { peer_tiles | grep -q "^$((tx + dx)) $((ty + dy)) "; }
followed_by=$((SECONDS + 3))
until at_pointer; do
  [ $SECONDS -lt $followed_by ] ||
    fail "the dragged tile did not follow the pointer to $((tx + dx)) $((ty + dy)) ($(peer_tiles | tr '\n' ';'))"
  sleep 0.1
done
held_until=$((SECONDS + 3))
while [ $SECONDS -lt $held_until ]; do
  at_pointer || fail "the dragged tile jumped while held at $((tx + dx)) $((ty + dy)) ($(peer_tiles | tr '\n' ';'))"
  sleep 0.1
done
xdotool mouseup 1
relative() { offset_of "$1" "$dragged"; }
moved() { [ "$(relative a)" != "$before" ]; }
wait_for 10 "the drag did not reach the GUI's core" moved a
after=$(relative a)
read -r ax ay <<< "$after"
case $side in
  below) [ "$ay" -ge 1080 ] ;;
  above) [ "$ay" -le -1080 ] ;;
  right) [ "$ax" -ge 1920 ] ;;
  left) [ "$ax" -le -1920 ] ;;
esac || fail "the tile did not settle $side ($after)"
same_on() { [ "$(relative "$1")" = "$after" ]; }
places() { for m in a b c; do printf "\n%s: %s" $m "$(status_of $m | grep "^screen" | sed "s/ label=.*x=/ x=/" | tr "\n" ";")"; done; }
reaches() {
  local end=$((SECONDS + 10))
  until same_on "$1"; do
    [ $SECONDS -lt $end ] || fail "the new place $after did not reach machine $1 ($(relative "$1")): $(places)"
    sleep 0.1
  done
}
reaches b
reaches c
# A fresh link's first layouts must not take the edit back.
sleep 3
for m in a b c; do same_on $m || fail "machine $m lost the dragged place: $(relative $m) for $after: $(places)"; done

echo "[$SECONDS s] 3. a machine's submenu stops sharing to it"
# Machines, then the dragged machine's entry (one per screen, in the
# layout's order, 40 high), then the first entry of its submenu, which
# opens beside it: Stop sharing.
row=$(status_of a | grep "^screen" | grep -n " device=$dragged " | cut -d: -f1)
[ -n "$row" ] || fail "the dragged machine is not in the layout"
entry_y=$((60 + 40 * (row - 1)))
xdotool mousemove 186 14 click 1
sleep 0.3
xdotool mousemove 250 "$entry_y"
sleep 0.5
xdotool mousemove 420 "$entry_y"
sleep 0.3
xdotool click 1
wait_for 10 "Stop sharing in the machine's submenu did not reach the core" enabled_on a "$dragged" no
enabled_on a "$dev_a" yes || fail "this machine's own sharing changed"
xdotool key Escape

echo "[$SECONDS s] 4. an update offered by the update server"
# The web engine is loaded for an offer's page only, not with the window.
web_engine_loaded() { grep -q libQt6WebEngineCore "/proc/$(pgrep -x Pondrel)/maps"; }
web_engine_loaded && fail "the web engine was loaded before any offer asked for its page"
update_state="$run/a/home/Library/Application Support/Pondrel/update_state.bin"
# offer VERSION [EXTRA_JSON]: the manifest the server answers from now on.
offer() {
  printf '{"ver":"%s","text":"<p>Faster <b>folder copies</b> between three desks.</p>","url":"%s","height":140%s}' \
    "$1" "https://127.0.0.1:$https_port/update/page.html" "${2:-}" > "$run/www/update/update.json"
}
cat > "$run/www/update/page.html" <<'HTML'
<!doctype html><html><head><title>Pondrel update page</title></head>
<body style="margin:0;background:#1f7a4d;height:100vh;overflow:hidden"><h1 style="color:#ffffff;margin:24px">New Pondrel</h1></body></html>
HTML
# Help, then Check for Updates (its second entry).
check_for_updates() {
  xdotool mousemove 320 14 click 1
  sleep 0.3
  xdotool mousemove 360 81 click 1
}
# The update panel above the layout card: 140 high, its notes dark on it.
panel=(352 40 870 180)
panel_shown() { [ "$($probe "$screen" count f8fbff "${panel[@]}")" -gt 20000 ]; }
panel_gone() { [ "$($probe "$screen" count f8fbff "${panel[@]}")" -lt 100 ]; }
notes_shown() { [ "$($probe "$screen" count 142134 "${panel[@]}")" -gt 20 ]; }
offer 9.1.0
check_for_updates
wait_for 10 "the update panel did not show" panel_shown
wait_for 5 "the update panel showed no notes" notes_shown
# Its close button, 42 from the panel's right edge and 12 below its top.
xdotool mousemove 842 66 click 1
wait_for 5 "the close button left the update panel up" panel_gone
wait_for 5 "the dismissed version was not kept" grep -q 9.1.0 "$update_state"

# An offer that asks for its page: the page lies over the panel.
offer 9.2.0 ',"use_browser":true'
check_for_updates
page_loaded() { grep -q "update page loaded url=https://127.0.0.1:$https_port/update/page.html" "$run/gui.log"; }
wait_for 20 "the embedded update page did not load" page_loaded
web_engine_loaded || fail "the web engine is not seen in the GUI, so its absence before proves nothing"
wait_for 5 "the embedded page's title did not come through" grep -q "update page title=Pondrel update page" "$run/gui.log"
page_drawn() { [ "$($probe "$screen" count 1f7a4d "${panel[@]}")" -gt 20000 ]; }
page_gone() { [ "$($probe "$screen" count 1f7a4d "${panel[@]}")" -eq 0 ]; }
wait_for 10 "the embedded update page was not drawn" page_drawn
notes_shown && fail "the panel's notes showed under the page"
# The page's own close button, 14 from its top right corner, 30 wide.
xdotool mousemove 841 69 click 1
wait_for 5 "the page's close button did not close it" page_gone
wait_for 5 "the page's close did not dismiss the offer" grep -q 9.2.0 "$update_state"
panel_gone || fail "the update panel stayed after the page closed"
no_qml_warnings "$run/gui.log"
echo "[$SECONDS s] ok"
