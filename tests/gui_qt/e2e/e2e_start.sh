# Sourced first by the GUI's end-to-end scripts, after src and build are
# set: the programs under test, and the script run again inside a PID
# namespace of its own — the GUI stops pondrel-core processes that are not
# its own, and must never see another test's. Where a PID namespace is not
# permitted, or xdotool is missing and the script set needs_xdotool=1, it
# exits 77 (skipped) on a developer's machine; with
# PONDREL_REQUIRE_GUI_TESTS=1, as CI runs, it fails instead, so a passing
# run there always means the GUI ran.
if [ -z "${PONDREL_GUI_E2E_INSIDE:-}" ]; then
  gui_e2e_missing() {
    if [ "${PONDREL_REQUIRE_GUI_TESTS:-0}" = 1 ]; then
      echo "FAIL: $1, and PONDREL_REQUIRE_GUI_TESTS=1 asks for the GUI's end-to-end tests" >&2
      exit 1
    fi
    echo "skipped: $1"
    exit 77
  }
  if ! unshare --pid --fork --mount-proc true 2> /dev/null; then
    gui_e2e_missing "a PID namespace is not permitted here"
  fi
  if [ "${needs_xdotool:-0}" = 1 ] && ! command -v xdotool > /dev/null; then
    gui_e2e_missing "xdotool is not installed"
  fi
  exec env PONDREL_GUI_E2E_INSIDE=1 unshare --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

gui=$build/Pondrel.app/Contents/MacOS/Pondrel
core=$build/apps/pondrel-core/pondrel-core
sim=$build/apps/pondrel-sim/pondrel-sim
probe="python3 $src/tests/gui_qt/e2e/xwd_probe.py"
