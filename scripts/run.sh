#!/usr/bin/env bash
# The main job: the two-desk demo (scripts/demo.sh). Options go through,
# e.g. --keep to leave both cores running for pondrel-sim by hand.
# --gui instead starts the GUI with its core on a simulated desk under Xvfb
# (scripts/gui.sh; its options follow --gui).
if [ "${1:-}" = --gui ]; then
  shift
  exec bash "$(dirname "$0")/gui.sh" "$@"
fi
exec bash "$(dirname "$0")/demo.sh" "$@"
