#!/usr/bin/env bash
# The main job: the two-desk demo (scripts/demo.sh). Options go through,
# e.g. --keep to leave both cores running for pondrel-sim by hand.
exec bash "$(dirname "$0")/demo.sh" "$@"
