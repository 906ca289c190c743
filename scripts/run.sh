#!/usr/bin/env bash
# The main job: the two-desk demo (scripts/demo.sh), or with --gui the GUI
# with its core on a simulated desk under Xvfb (scripts/gui.sh). The options
# after it are the demo's, or after --gui the GUI's:
#
#   scripts/run.sh [DEMO OPTIONS]
#   scripts/run.sh --gui [GUI OPTIONS]
set -euo pipefail
here=$(dirname "$0")
case ${1:-} in
  --gui)
    shift
    exec bash "$here/gui.sh" "$@" ;;
  -h|--help)
    # shellcheck source=preamble.sh
    . "$here/preamble.sh"
    print_usage "$0"
    echo
    echo "DEMO OPTIONS (scripts/demo.sh):"
    usage_of "$here/demo.sh" | sed 's/^./  &/'
    echo
    echo "GUI OPTIONS (scripts/gui.sh):"
    usage_of "$here/gui.sh" | sed 's/^./  &/'
    exit 0 ;;
esac
exec bash "$here/demo.sh" "$@"
