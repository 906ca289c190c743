# shellcheck shell=bash
# Sourced by link_speed.sh and emulated_lan.sh after scripts/preamble.sh and
# open_run_dir: two paired cores A and B, the work they are timed on (one
# large file, a folder of small files, a large text, each copied on A and
# taken on B), the same work by the tools a user would pick instead (scp and
# rsync over a private sshd, a plain TCP sender and reader), and one table
# row per run. A desk may be put in a network namespace (desk_ns[NAME]);
# its core, its pondrel-sim calls, and the tools on its side then run there.
# Expects core, sim and raw_tcp to be set, and fail() to be defined.

declare -A desk_ns=()
declare -A core_pid=()

# in_desk_ns NAME CMD...: CMD in desk NAME's namespace, or here.
in_desk_ns() {
  local ns=${desk_ns[$1]:-}
  shift
  if [ -n "$ns" ]; then ip netns exec "$ns" "$@"; else "$@"; fi
}
in_desk_ns_exec() {
  local ns=${desk_ns[$1]:-}
  shift
  if [ -n "$ns" ]; then exec ip netns exec "$ns" "$@"; else exec "$@"; fi
}
# on NAME ARGS...: pondrel-sim on desk NAME, in its namespace.
on() {
  (
    use_desk "$1"
    in_desk_ns_exec "$1" "$sim" "${@:2}"
  )
}

# stat_ticks PID FIELD: the sum of two fields of /proc/PID/stat, counted
# from the one after the command (state is 1): 12 is what the process has
# used (every thread, the ended ones too), 14 what its reaped children used
# (sshd's sessions; this script's foreground tools). Clock ticks.
stat_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }
  local -a f
  read -r -a f <<< "$stat"
  echo "$((f[$2 - 1] + f[$2]))"
}
cpu_of() { stat_ticks "$1" 12; }
reaped_cpu_of() { stat_ticks "$1" 14; }
ticks_to_s() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'; }
# Context switches of every thread PID has now, in thousands: each is a
# thread put to sleep or woken, what a small file's hand-offs cost more
# than its bytes; far steadier from run to run than the seconds here.
switches_of() {
  cat /proc/"$1"/task/*/status 2> /dev/null |
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { printf "%d", n }'
}
rss_mb() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
now_ns() { date +%s%N; }
secs_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

# The table: one row per run. CPU of A and B is each side's own: the cores,
# the sshd session and the ssh client, or the plain sender and reader;
# "app" is what ran on B's desk as the user's program (pondrel-sim reading
# the volume or writing the pasted files), counted apart. "k switches" are
# the cores' (switches_of), A's and B's.
table_head() {
  printf '%-22s %-22s %8s %8s %8s %8s %16s %12s\n' work tool seconds "A cpu-s" "B cpu-s" "app cpu-s" \
    "B MB idle>after" "k switches"
}
row() { printf '%-22s %-22s %8s %8s %8s %8s %16s %12s\n' "$@"; }

# use_link_build SCRIPT: core, sim, raw_tcp, fetch_floor and move_probe from build_dir,
# which must have them built (PONDREL_BENCH=ON), and the ssh tools.
use_link_build() {
  build_dir=$(cd "$build_dir" && pwd)
  core=$build_dir/apps/pondrel-core/pondrel-core
  sim=$build_dir/apps/pondrel-sim/pondrel-sim
  raw_tcp=$build_dir/bench/link/raw_tcp
  fetch_floor=$build_dir/bench/link/fetch_floor
  move_probe=$build_dir/bench/link/move_probe
  need_built "$1" "$core" "$sim" "$raw_tcp" "$fetch_floor" "$move_probe"
  local tool
  for tool in /usr/sbin/sshd ssh scp rsync; do
    command -v "$tool" > /dev/null || { echo "$1: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

# start_cores ADDR_A: cores A and B on their desks, paired by B connecting
# to A at ADDR_A (A's address as B reaches it), both sharing, B's input
# shared so its paste keys open the paste gate. Sets port_a.
start_cores() {
  local addr_a=$1 d i=0 base
  base=$(random_port_base)
  new_share_password "$run_dir/password"
  for d in a b; do
    make_desk $d
    on $d display clear
    on $d display add 0 0 1920 1080
    on $d name ComputerName "Bench ${d^^}"
    [ -z "${desk_ns[$d]:-}" ] || echo '{"mode": "interfaces"}' > "$run_dir/$d/desk/lan.json"
    # exec all the way down (ip netns exec execs too): the pid kept is the
    # core's own, so its CPU is read and the cleanup stops it.
    (
      use_desk $d
      # The filter a user runs with ("warn"), so the figures are theirs:
      # a line per file at info costs a fifth of a folder paste. Only the
      # start-up line is wanted from the log; PONDREL_LOG overrides.
      export PONDREL_LOG=${PONDREL_LOG:-warn,pondrel::core=info} PONDREL_TEST_LISTEN_PORTS=$((base + 10 * i))
      in_desk_ns_exec $d "$core"
    ) > "$run_dir/$d/core.out" 2> "$run_dir/$d/core.log" &
    pids+=($!)
    core_pid[$d]=$!
    i=$((i + 1))
  done
  for d in a b; do
    wait_for 20 "core ${d^^} to start" grep -q "\[core\] runtime started" "$run_dir/$d/core.log"
    [ "$(readlink "/proc/${core_pid[$d]}/exe")" = "$(readlink -f "$core")" ] || fail "core ${d^^} is not pid ${core_pid[$d]}"
  done
  share_desks bench-gui- "link bench" a b
  port_a=$(status_line a 'listen port')
  on b gui connect "$addr_a:$port_a"
  paired() { [ "$(status_line a 'connected peers')" = 1 ] && [ "$(status_line b 'connected peers')" = 1 ]; }
  wait_for 30 "the cores to pair" paired
}
# The paste keys on B's desk, as the user presses them before a read.
paste_keys() { on b key down 55 && on b key down 9 && on b key up 9 && on b key up 55; }

# offer PATH: copies PATH on A and waits for B to put it on its pasteboard
# (B's only pasteboard write for an offer is its install).
offer() {
  local before
  before=$(change_count)
  on a copy-files "$1" || fail "copy-files $1 on A failed"
  installed() { [ "$(change_count)" != "$before" ]; }
  wait_for 60 "B to put $1 on its pasteboard" installed
}
# offer_big: the big file offered, and volume_big its path on B's volume.
offer_big() {
  offer "$work_dir/big.bin"
  volume_big=$(volume_path big.bin)
}
# volume_path NAME: NAME as B's mounted volume shows it in the newest batch.
volume_path() {
  local volume batch
  volume=$(head -n 1 "$run_dir/b/desk/webdav_mounts.tsv" | cut -f 2)
  batch=$(on b volume ls "$volume" | grep / | tail -n 1 | cut -d/ -f1)
  [ -n "$batch" ] || fail "B's volume lists no batch"
  echo "$volume/$batch/$1"
}

# measure WORK TOOL CMD...: runs CMD (a function of this script) and adds a
# row with its time, each core's CPU, the app's CPU (this script's reaped
# children) and B's resident size before and two seconds after.
measure() {
  local work=$1 tool=$2 a0 b0 r0 m0 t0 took sa0 sb0
  shift 2
  m0=$(rss_mb "${core_pid[b]}")
  sa0=$(switches_of "${core_pid[a]}")
  sb0=$(switches_of "${core_pid[b]}")
  a0=$(cpu_of "${core_pid[a]}")
  b0=$(cpu_of "${core_pid[b]}")
  r0=$(reaped_cpu_of $$)
  profile_start
  t0=$(now_ns)
  "$@" || fail "$work by $tool failed"
  took=$(secs_since "$t0")
  profile_stop "$work, $tool"
  local a1 b1 r1 switches
  a1=$(cpu_of "${core_pid[a]}")
  b1=$(cpu_of "${core_pid[b]}")
  r1=$(reaped_cpu_of $$)
  switches="$((($(switches_of "${core_pid[a]}") - sa0) / 1000))>$((($(switches_of "${core_pid[b]}") - sb0) / 1000))"
  sleep "${settle:-2}"
  row "$work" "$tool" "$took" "$(ticks_to_s $((a1 - a0)))" "$(ticks_to_s $((b1 - b0)))" \
    "$(ticks_to_s $((r1 - r0)))" "$m0>$(rss_mb "${core_pid[b]}")" "$switches"
}

# With perf_top set (a number of lines), each cores run is sampled with
# perf (CPU clock, both cores) and the symbols that took most of each core's
# samples are printed after the table, where the time goes.
profile_start() {
  [ -n "${perf_top:-}" ] || return 0
  # The whole machine: threads a core starts during the run (a sender per
  # request) are missed by -p; the report keeps each core apart.
  perf record -a -q -e cpu-clock -F 997 -o "$run_dir/perf.data" > /dev/null 2>&1 &
  perf_pid=$!
  sleep 0.3
}
profile_stop() {
  [ -n "${perf_top:-}" ] || return 0
  kill -INT "$perf_pid" 2> /dev/null || true
  wait "$perf_pid" 2> /dev/null || true
  local d
  for d in a b; do
    {
      echo "-- $1: core ${d^^}'s samples by symbol"
      perf report -i "$run_dir/perf.data" --pid "${core_pid[$d]}" --percentage relative --no-children --sort dso,sym --stdio 2> /dev/null |
        grep -v -e '^#' -e '^$' | sed -n "1,${perf_top}p"
    } >> "$run_dir/profiles.txt"
  done
}
print_profiles() { [ ! -s "$run_dir/profiles.txt" ] || cat "$run_dir/profiles.txt"; }

# The private sshd: A's side of scp and rsync. Its host key and the
# client's key are made for this run, its port is on ADDR only, and it
# offers chacha20-poly1305 alone. Sets ssh_cmd (the client's command line).
start_sshd() {
  local addr=$1 port dir=$run_dir/ssh
  mkdir -p "$dir"
  chmod 700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" > /dev/null
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" > /dev/null
  cp "$dir/client_key.pub" "$dir/authorized_keys"
  # sshd refuses to start without its privilege separation folder.
  if [ ! -d /run/sshd ]; then
    mkdir -p -m 0755 /run/sshd
    made_run_sshd=1
  fi
  port=$((20000 + RANDOM % 9000))
  # rsync's far side starts through the user's shell, and bash run by sshd
  # reads ~/.bashrc, which on a developer's machine may take seconds (a
  # version manager's init): a start-up cost of that account, not of the
  # transfer. With SHLVL=1 in the session, bash counts itself nested and
  # skips it.
  cat > "$dir/sshd_config" <<END
Port $port
ListenAddress $addr
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
Ciphers chacha20-poly1305@openssh.com
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
X11Forwarding no
AllowTcpForwarding no
Subsystem sftp internal-sftp
SetEnv SHLVL=1
END
  # exec: the pid kept is the listener's, whose reaped children are the
  # sessions.
  (in_desk_ns_exec a /usr/sbin/sshd -D -e -f "$dir/sshd_config") > /dev/null 2> "$dir/sshd.log" &
  pids+=($!)
  sshd_pid=$!
  echo "[$addr]:$port $(cat "$dir/host_key.pub")" > "$dir/known_hosts"
  ssh_opts=(-F /dev/null -i "$dir/client_key" -o UserKnownHostsFile="$dir/known_hosts" -o StrictHostKeyChecking=yes
    -o BatchMode=yes -o Ciphers=chacha20-poly1305@openssh.com -o Compression=no -o LogLevel=ERROR)
  ssh_user=$(id -un)
  ssh_addr=$addr
  ssh_port=$port
  ssh_up() { in_desk_ns b ssh "${ssh_opts[@]}" -p "$ssh_port" "$ssh_user@$ssh_addr" true 2> /dev/null; }
  wait_for 20 "the private sshd on $addr:$port" ssh_up
}
stop_sshd() {
  [ -z "${sshd_pid:-}" ] || { kill "$sshd_pid" 2> /dev/null || true; wait "$sshd_pid" 2> /dev/null || true; }
  [ -z "${made_run_sshd:-}" ] || rmdir /run/sshd 2> /dev/null || true
}
# The sshd's sessions are its children: their CPU is A's side of a run.
sshd_cpu() { reaped_cpu_of "$sshd_pid"; }

# measure_ssh WORK TOOL CMD...: as measure, for the ssh tools: A is the
# sshd's sessions, B the client (this script's reaped children).
measure_ssh() {
  local work=$1 tool=$2 a0 r0 t0 took a1 r1
  shift 2
  a0=$(sshd_cpu)
  r0=$(reaped_cpu_of $$)
  t0=$(now_ns)
  "$@" || fail "$work by $tool failed"
  took=$(secs_since "$t0")
  r1=$(reaped_cpu_of $$)
  # The session ends a moment after the client: wait until the sshd has
  # reaped it.
  sleep 0.3
  a1=$(sshd_cpu)
  row "$work" "$tool" "$took" "$(ticks_to_s $((a1 - a0)))" "$(ticks_to_s $((r1 - r0)))" - - -
}
scp_get() { in_desk_ns b scp -q "${ssh_opts[@]}" -P "$ssh_port" "$@" ; }
rsync_get() { in_desk_ns b rsync -a -e "ssh ${ssh_opts[*]} -p $ssh_port" "$@"; }
remote() { echo "$ssh_user@$ssh_addr:$1"; }

# raw_row WORK FILE ADDR: FILE from A's plain sender to B's reader.
raw_row() {
  local work=$1 file=$2 addr=$3 out port line
  out=$run_dir/raw.out
  : > "$out"
  (in_desk_ns_exec a "$raw_tcp" send "$addr" 0 "$file") > "$out" &
  local sender=$!
  has_port() { grep -q '^port ' "$out"; }
  wait_for 10 "the plain sender" has_port
  port=$(sed -n 's/^port //p' "$out")
  line=$(in_desk_ns b "$raw_tcp" recv "$addr" "$port") || fail "the plain reader failed"
  wait "$sender" || fail "the plain sender failed"
  # shellcheck disable=SC2086
  set -- $line
  row "$work" "raw TCP (C)" "$(printf '%.2f' "$4")" "$(sed -n 's/^cpu //p' "$out")" "$6" - - -
}

# floor_row WORK DIR ADDR: DIR's files fetched one by one as the volume
# is read, each through B's plain server from A's plain source.
floor_row() {
  local work=$1 dir=$2 addr=$3 out port line
  out=$run_dir/floor.out
  : > "$out"
  rm -rf "$run_dir/b/home/floor" && mkdir -p "$run_dir/b/home/floor"
  (in_desk_ns_exec a "$fetch_floor" serve "$addr" 0 "$dir") > "$out" &
  local source=$!
  has_port() { grep -q '^port ' "$out"; }
  wait_for 10 "the plain source" has_port
  port=$(sed -n 's/^port //p' "$out")
  line=$(in_desk_ns b "$fetch_floor" fetch "$addr" "$port" "$run_dir/b/home/floor") || fail "the plain fetch failed"
  wait "$source" || fail "the plain source failed"
  rm -rf "$run_dir/b/home/floor"
  # shellcheck disable=SC2086
  set -- $line
  row "$work" "per-file floor (C)" "$(printf '%.2f' "$4")" "$(sed -n 's/^cpu //p' "$out")" "$6" - - -
}

# make_work DIR: the files every tool moves, made once so that each one
# reads the same bytes from the page cache: big.bin (1 GiB of random
# bytes), small/ (10,000 files of 1 KiB) and text.txt (100 MiB of text).
make_work() {
  local dir=$1
  mkdir -p "$dir/small"
  head -c "$((big_mib << 20))" /dev/urandom > "$dir/big.bin"
  (cd "$dir/small" && head -c "$((small_files * 1024))" /dev/urandom | split -b 1024 -a 5 -d - file-)
  head -c "$((text_mib * 3 << 18))" /dev/urandom | base64 -w 76 > "$dir/text.txt"
  truncate -s "$((text_mib << 20))" "$dir/text.txt"
}

# The cores' runs. Each takes what A copied and writes it on B.
cores_paste_file() {
  rm -rf "$run_dir/b/home/dest" && mkdir -p "$run_dir/b/home/dest"
  on b paste-files "$run_dir/b/home/dest" > /dev/null &&
    [ "$(stat -c %s "$run_dir/b/home/dest/big.bin")" = "$((big_mib << 20))" ]
}
# volume_big holds the big file's path on B's volume once it is offered.
cores_volume_read() {
  paste_keys && on b volume cat "$volume_big" > /dev/null
}
cores_folder_paste() {
  rm -rf "$run_dir/b/home/dest" && mkdir -p "$run_dir/b/home/dest"
  on b paste-files "$run_dir/b/home/dest" > /dev/null &&
    [ "$(find "$run_dir/b/home/dest/small" -type f | wc -l)" = "$small_files" ]
}
# B's pasteboard's change count; empty before anything was put on it.
change_count() {
  local state=$run_dir/b/desk/pasteboard/state.json
  [ ! -f "$state" ] || sed -n 's/.*"change_count": *\([0-9]*\).*/\1/p' "$state"
}
# The text is put on A's pasteboard first (the desk's own work, not timed);
# the cores' part runs from there to B's pasteboard.
copy_text_on_a() {
  text_before=$(change_count)
  on a copy-text - < "$work_dir/text.txt" || fail "copy-text on A failed"
}
cores_text() {
  text_arrived() { [ "$(change_count)" != "$text_before" ]; }
  wait_for 120 "the text on B's pasteboard" text_arrived
}
text_intact() { on b paste | cmp -s - "$work_dir/text.txt"; }

# cross_to_b: B's screen placed right of A's, then A's pointer pushed over
# the shared edge, so A's moves go to B. B's first layout may still be on
# its way and move B back when it lands: place again until both agree.
cross_to_b() {
  local device_b device_a deadline
  device_of() { status_of "$1" | sed -n 's/^screen local device=\([^ ]*\).*/\1/p'; }
  device_a=$(device_of a)
  device_b=$(device_of b)
  b_is_right_of_a() {
    status_of a | grep -q "^screen .* device=$device_b .* x=1920 y=0 .*online=yes enabled=yes" &&
      status_of b | grep -q "^screen .* device=$device_a .* x=-1920 y=0 .*online=yes enabled=yes"
  }
  deadline=$((SECONDS + 20))
  until b_is_right_of_a; do
    [ $SECONDS -lt $deadline ] || fail "timed out placing B right of A"
    on a gui layout place "$device_b" 1920 0
    sleep 0.5
  done
  on a move 1000 500
  on a move 5000 500
  b_posts_moves() { grep -q '"kind":"event".*"type":5,' "$run_dir/b/desk/posted.jsonl"; }
  wait_for 10 "B to show the pointer" b_posts_moves
  # Into the middle of B's screen, away from the edge back to A.
  on a move-by 900 0
  sleep 0.5
}

# move_row LABEL COUNT PERIOD_US: COUNT pointer moves from A to B, one per
# period, timed from A's tap to B's post; prints LABEL and the figures.
move_row() {
  local line
  line=$(use_desk a && "$move_probe" "$run_dir/b/desk" "$2" "$3") || fail "the move probe failed"
  echo "$1: $line"
}
# moves_while_streaming COUNT PERIOD_US: the same while the big file is
# read through B's volume.
moves_while_streaming() {
  local reader
  offer_big
  cores_volume_read &
  reader=$!
  sleep 0.5
  move_row "pointer moves while the ${big_mib} MiB file streams" "$@"
  wait "$reader" || fail "the volume read under the moves failed"
}
