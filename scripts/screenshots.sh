#!/usr/bin/env bash
# Draws the main window in all six UI languages (also with a machine's menu
# open) and in the states a user meets (no peers, a drag, a transfer, a
# permission problem, an update), and the small windows in all six languages,
# offscreen with the software renderer, and writes <window>-<name>.png into
# OUT_DIR (default: build/screenshots), so people can look at the GUI without
# a display.
#
#   scripts/screenshots.sh [OUT_DIR] [--build-dir DIR]
set -euo pipefail
# shellcheck source=preamble.sh
. "$(dirname "$0")/preamble.sh"
out=
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir)
      [ $# -ge 2 ] || { echo "screenshots.sh: --build-dir needs a folder" >&2; exit 2; }
      build_dir=$(cd "$2" && pwd); shift ;;
    -h|--help) print_usage; exit 0 ;;
    *) out=$1 ;;
  esac
  shift
done
cd "$source_dir"
use_build "$build_dir" build-screenshots.log pondrel-screenshots
out=${out:-$build_dir/screenshots}
# The CJK font the GUI names is found under the tool root, as on a Mac.
# The embedded update page's engine refuses to start as root with its
# sandbox on; only this drawing run turns it off.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software PONDREL_TOOL_ROOT=$source_dir/standin/tools \
  "$build_dir/apps/pondrel-screenshots/pondrel-screenshots" "$out"
