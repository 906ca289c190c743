#!/usr/bin/env bash
# Two real cores on an emulated LAN: each in a network namespace of its own,
# the two joined by one veth pair whose ends are shaped with tc netem, each
# link profile in turn:
#   1g       1 Gbit/s, 0.5 ms round trip
#   10g      10 Gbit/s, 0.2 ms round trip
#   1g-loss  1 Gbit/s, 0.5 ms round trip, 0.1 % of packets lost each way
# On each: a 1 GiB file (paste-files on B, and a read through B's WebDAV
# volume) against the link's rate and a plain TCP sender and reader on the
# same link, 10,000 files of 1 KiB as a folder paste through the volume
# against rsync over ssh (a private sshd in A's namespace, chacha20-poly1305),
# and 500 pointer moves at 125 Hz from A's tap to B's post, on the idle link
# and while the file streams through B's volume (p50 against the link's
# one-way delay, and how many were lost).
#
#   bench/link/emulated_lan.sh [--build-dir DIR] [--profiles LIST] [--smoke]
#
# --build-dir  where pondrel-core, pondrel-sim and the floors are built (a
#              tree configured with PONDREL_BENCH=ON; default build)
# --profiles   comma-separated, from the list above (default all three)
# --smoke      16 MiB and 200 files: checks the script
#
# Run it as root. When the kernel has no netem, it says so and falls back to
# the rate alone (tbf, no delay and no loss; the loss profile is left out),
# each row marked so. The desks use their namespace's interfaces (their LAN
# view says so), and the cores pair by B dialling A's address. Nothing is
# sent outside the two namespaces and loopback; the namespaces, and with
# them the link, are removed at exit, with everything the script started.
set -euo pipefail

build_dir=build
profiles=1g,10g,1g-loss
big_mib=1024
small_files=10000
text_mib=1
moves=500
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift ;;
    --profiles) profiles=$2; shift ;;
    --smoke) big_mib=16 small_files=200 moves=50 ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "emulated_lan.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" = 0 ] || { echo "emulated_lan.sh: run it as root (it makes network namespaces)" >&2; exit 1; }
# shellcheck source=../../scripts/preamble.sh
. "$(dirname "$0")/../../scripts/preamble.sh"
# shellcheck source=link_kit.sh
. "$source_dir/bench/link/link_kit.sh"
use_link_build emulated_lan.sh
for tool in ip tc; do
  command -v "$tool" > /dev/null || { echo "emulated_lan.sh: $tool is missing (iproute2)" >&2; exit 1; }
done

ns_a=pondrel-lan-$$-a
ns_b=pondrel-lan-$$-b
addr_a=10.77.0.1
addr_b=10.77.0.2
remove_namespaces() {
  ip netns del "$ns_a" 2> /dev/null || true
  ip netns del "$ns_b" 2> /dev/null || true
}
open_run_dir pondrel-lan
trap 'exit 130' INT
trap 'stop_sshd; close_run_dir; remove_namespaces' EXIT
fail() {
  echo "emulated_lan.sh: $*" >&2
  tail -n 20 "$run_dir"/?/core.log >&2 || true
  exit 1
}

# The link: eth0 in each namespace, the two ends of one veth pair, and a
# default route through the other end, so the desk's address probe finds
# eth0's address (what it would send there goes no further: the other
# namespace forwards nothing).
ip netns add "$ns_a"
ip netns add "$ns_b"
ip -n "$ns_a" link add eth0 type veth peer name eth0 netns "$ns_b"
for side in a b; do
  ns=ns_$side addr=addr_$side other=addr_$([ $side = a ] && echo b || echo a)
  ip -n "${!ns}" link set lo up
  ip -n "${!ns}" addr add "${!addr}/24" dev eth0
  ip -n "${!ns}" link set eth0 up
  ip -n "${!ns}" route add default via "${!other}"
  ip netns exec "${!ns}" sysctl -q -w net.ipv4.ip_forward=0
done
desk_ns[a]=$ns_a
desk_ns[b]=$ns_b

netem=1
if ! tc -n "$ns_a" qdisc replace dev eth0 root netem delay 1ms 2> /dev/null; then
  netem=0
  echo "emulated_lan.sh: this kernel has no netem (sch_netem): the links' delay and loss can't be emulated here." >&2
  echo "emulated_lan.sh: falling back to the rate alone (tbf), with no delay and no loss; the loss profile is left out." >&2
fi
tc -n "$ns_a" qdisc del dev eth0 root 2> /dev/null || true

# shape RATE_MBIT ONE_WAY_US LOSS_PERCENT: both ends of the link.
shape() {
  local mbit=$1 delay_us=$2 loss=$3 ns
  for ns in "$ns_a" "$ns_b"; do
    if [ $netem = 1 ]; then
      local args=(rate "${mbit}mbit" delay "${delay_us}us" limit 100000)
      [ "$loss" = 0 ] || args+=(loss "${loss}%")
      tc -n "$ns" qdisc replace dev eth0 root netem "${args[@]}"
    else
      # A bucket that holds a few milliseconds at the rate, and never less
      # than one 64 KiB segment as the veth hands them over.
      local burst=$((mbit * 1000 * 1000 / 8 / 250))
      [ $burst -ge 131072 ] || burst=131072
      tc -n "$ns" qdisc replace dev eth0 root tbf rate "${mbit}mbit" burst "$burst" latency 20ms
    fi
  done
}

work_dir=$run_dir/work
echo "making the files: ${big_mib} MiB and $small_files x 1 KiB"
make_work "$work_dir"
start_cores "$addr_a"
start_sshd "$addr_a"
sleep 2

big="${big_mib} MiB file"
folder="$small_files x 1 KiB"
echo "$(nproc) CPUs online, this run on CPUs $(taskset -pc $$ | sed 's/.*: //'); load before $(cut -d' ' -f1-3 /proc/loadavg)"
IFS=, read -r -a wanted <<< "$profiles"
for profile in "${wanted[@]}"; do
  case $profile in
    1g) mbit=1000 delay=250 loss=0 ;;
    10g) mbit=10000 delay=100 loss=0 ;;
    1g-loss) mbit=1000 delay=250 loss=0.1 ;;
    *) fail "unknown profile $profile (1g, 10g, 1g-loss)" ;;
  esac
  if [ $netem = 0 ] && [ "$loss" != 0 ]; then
    echo "profile $profile: left out (no netem)"
    continue
  fi
  shape $mbit $delay $loss
  if [ $netem = 1 ]; then
    echo "profile $profile: $mbit Mbit/s, $((2 * delay)) us round trip, loss $loss % (netem)"
  else
    echo "profile $profile: $mbit Mbit/s by tbf, no delay, no loss (no netem)"
  fi
  ping_rtt=$(in_desk_ns b ping -q -c 5 -i 0.2 "$addr_a" | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
  echo "ping A from B: $ping_rtt ms average round trip; the ${big_mib} MiB file at the link's rate:" \
    "$(awk -v m="$big_mib" -v r="$mbit" 'BEGIN { printf "%.2f s", m * 1048576 * 8 / (r * 1e6) }')"
  table_head
  raw_row "$big" "$work_dir/big.bin" "$addr_a"
  offer_big
  measure "$big" "cores paste-files" cores_paste_file
  measure "$big" "cores volume read" cores_volume_read
  rm -rf "$run_dir/b/home/dest"
  offer "$work_dir/small"
  measure "$folder" "cores folder paste" cores_folder_paste
  mkdir -p "$run_dir/b/home/ref"
  measure_ssh "$folder" "rsync over ssh" rsync_get "$(remote "$work_dir/small")" "$run_dir/b/home/ref/"
  rm -rf "$run_dir/b/home/ref" "$run_dir/b/home/dest"
  floor_row "$folder" "$work_dir/small" "$addr_a"
  # The pointer goes to B for the moves and comes back, so the next
  # profile's pastes start from the same state.
  cross_to_b
  move_row "pointer moves, link idle" "$moves" 8000
  moves_while_streaming "$moves" 8000
  on a move-by -4000 0
done
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
