# Sourced first by the GUI's end-to-end scripts, after src and build are
# set: the programs under test, and the script run again inside a PID
# namespace of its own — the GUI stops pondrel-core processes that are not
# its own, and must never see another test's. Exits 77 (skipped) where a
# PID namespace is not permitted, or xdotool is missing and the script set
# needs_xdotool=1.
if [ -z "${PONDREL_GUI_E2E_INSIDE:-}" ]; then
  if ! unshare --pid --fork --mount-proc true 2> /dev/null; then
    echo "skipped: a PID namespace is not permitted here"
    exit 77
  fi
  if [ "${needs_xdotool:-0}" = 1 ] && ! command -v xdotool > /dev/null; then
    echo "skipped: xdotool is not installed"
    exit 77
  fi
  exec env PONDREL_GUI_E2E_INSIDE=1 unshare --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

gui=$build/Pondrel.app/Contents/MacOS/Pondrel
core=$build/apps/pondrel-core/pondrel-core
sim=$build/apps/pondrel-sim/pondrel-sim
probe="python3 $src/tests/gui_qt/e2e/xwd_probe.py"
