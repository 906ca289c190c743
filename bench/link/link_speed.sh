#!/usr/bin/env bash
# Files and text between two real cores on loopback, beside what a user
# would pick instead, all in one run on the same files: a 1 GiB file
# (paste-files on B, and a read through B's WebDAV volume), 10,000 files of
# 1 KiB as a folder paste through the volume, and 100 MiB of text from A's
# pasteboard to B's; then the same files by scp and rsync over ssh
# (chacha20-poly1305, a private sshd this script starts on a loopback port
# with a host key and a client key made for the run), by a plain TCP
# sender and reader, and for the folder by a plain fetch of one file per
# connection shaped as the volume's reads (the least that shape costs). Prints one table row per run: seconds, the CPU-seconds
# of each side, and B's resident size before the run and after it settled,
# with the load average and the CPUs the run may use.
#
#   bench/link/link_speed.sh [--build-dir DIR] [--cpus LIST] [--perf N]
#                            [--only big|folder|text] [--smoke]
#
# --build-dir  where pondrel-core, pondrel-sim and the floors are built (a
#              tree configured with PONDREL_BENCH=ON; default build)
# --cpus       run everything on these CPUs only (taskset -c LIST)
# --perf       sample both cores with perf during each of their runs and
#              print each core's N busiest symbols after the table (the
#              sampling costs CPU of its own: take the table's figures from
#              a run without it)
# --only       one of the three works alone
# --smoke      16 MiB, 200 files and 4 MiB of text: checks the script
#
# The cores log at the filter a user runs with ("warn"); PONDREL_LOG set
# for the script applies to both cores instead.
#
# Needs rsync and openssh-server (scripts/install-deps.sh). Nothing is sent
# beyond loopback. Everything lives in one temporary folder that is removed
# at exit; every process started is stopped by its pid, the sshd too.
set -euo pipefail

build_dir=build
cpus=
perf_top=
only=
big_mib=1024
small_files=10000
text_mib=100
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --perf) perf_top=$2; shift ;;
    --only) only=$2; shift ;;
    --smoke) big_mib=16 small_files=200 text_mib=4 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "link_speed.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$cpus" ] && [ -z "${PONDREL_LINK_PINNED:-}" ]; then
  PONDREL_LINK_PINNED=1 exec taskset -c "$cpus" "$0" "$@" --build-dir "$build_dir" \
    ${perf_top:+--perf "$perf_top"} ${only:+--only "$only"} $([ "$big_mib" = 16 ] && echo --smoke)
fi
# shellcheck source=../../scripts/preamble.sh
. "$(dirname "$0")/../../scripts/preamble.sh"
# shellcheck source=link_kit.sh
. "$source_dir/bench/link/link_kit.sh"
use_link_build link_speed.sh

open_run_dir pondrel-link
trap 'exit 130' INT
trap 'stop_sshd; close_run_dir' EXIT
fail() {
  echo "link_speed.sh: $*" >&2
  tail -n 20 "$run_dir"/?/core.log >&2 || true
  exit 1
}

work_dir=$run_dir/work
echo "making the files: ${big_mib} MiB, $small_files x 1 KiB, ${text_mib} MiB of text"
make_work "$work_dir"
start_cores 127.0.0.1
start_sshd 127.0.0.1
sleep 2

echo "$(nproc) CPUs online, this run on CPUs $(taskset -pc $$ | sed 's/.*: //'); load before $(cut -d' ' -f1-3 /proc/loadavg)"
big="${big_mib} MiB file"
folder="$small_files x 1 KiB"
text="${text_mib} MiB text A>B"
table_head

wants() { [ -z "$only" ] || [ "$only" = "$1" ]; }
if wants big; then
offer_big
measure "$big" "cores paste-files" cores_paste_file
measure "$big" "cores volume read" cores_volume_read
mkdir -p "$run_dir/b/home/ref"
measure_ssh "$big" "scp" scp_get "$(remote "$work_dir/big.bin")" "$run_dir/b/home/ref/"
rm -f "$run_dir/b/home/ref/big.bin"
measure_ssh "$big" "rsync over ssh" rsync_get "$(remote "$work_dir/big.bin")" "$run_dir/b/home/ref/"
rm -rf "$run_dir/b/home/ref" "$run_dir/b/home/dest"
raw_row "$big" "$work_dir/big.bin" 127.0.0.1
fi

if wants folder; then
offer "$work_dir/small"
measure "$folder" "cores folder paste" cores_folder_paste
mkdir -p "$run_dir/b/home/ref"
measure_ssh "$folder" "rsync over ssh" rsync_get "$(remote "$work_dir/small")" "$run_dir/b/home/ref/"
rm -rf "$run_dir/b/home/ref/small"
measure_ssh "$folder" "scp -r" scp_get -r "$(remote "$work_dir/small")" "$run_dir/b/home/ref/"
rm -rf "$run_dir/b/home/ref" "$run_dir/b/home/dest"
floor_row "$folder" "$work_dir/small" 127.0.0.1
fi

if wants text; then
copy_text_on_a
measure "$text" "cores" cores_text
text_intact || fail "the text on B's pasteboard differs from A's"
raw_row "$text" "$work_dir/text.txt" 127.0.0.1
fi

echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
print_profiles
