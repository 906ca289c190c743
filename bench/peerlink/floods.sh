#!/usr/bin/env bash
# A flood bench against two builds of pondrel-core in one go, the earlier
# first: peer_floods_bench (an honest peer's dials under the handshake-slot
# attack, the delay of a key under another peer's clipboard flood),
# hub_relay_bench (what a hub relays while a peer of its own reads nothing)
# or bench/clipboard's file_floods_bench (a peer's file requests and unread
# chunks, and what an honest peer fetches meanwhile).
#
# Usage: bench/peerlink/floods.sh BENCH BEFORE_CORE AFTER_CORE [the bench's args]
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 BENCH BEFORE_CORE AFTER_CORE [args]" >&2
  exit 2
fi
bench=$1 before=$2 after=$3
shift 3
for core in "$before" "$after"; do
  PONDREL_E2E_CORE=$core "$bench" "$@"
done
