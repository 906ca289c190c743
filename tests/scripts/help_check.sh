#!/usr/bin/env bash
# The scripts' help as a newcomer asks for it, with -h and with --help:
# status 0, every option the script takes named (run.sh names the demo's
# and, for --gui, the GUI script's, as it hands each on), and none of the
# script's own code printed.
#   help_check.sh SOURCE_DIR
set -uo pipefail
src=$1
# shellcheck source=check_kit.sh
. "$(dirname "$0")/check_kit.sh"

# The command line (a script and what comes before the help option) and
# the options its help must name.
while IFS='|' read -r command options; do
  for help in -h --help; do
    # shellcheck disable=SC2086 # the command line's words
    out=$(cd "$work" && bash "$src/scripts/"$command $help 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "$command $help: status $status: $out"
    for option in $options; do
      grep -q -- "$option\b" <<< "$out" || fail "$command $help: $option is not named: $out"
    done
    grep -q 'set -\|pipefail\|exec bash\|Building' <<< "$out" && fail "$command $help prints the script or builds: $out"
  done
done <<'CASES'
run.sh|--gui --keep --build-dir --display --seconds
run.sh --gui|--build-dir --display --seconds
demo.sh|--keep --build-dir
gui.sh|--build-dir --display --seconds
CASES

[ $failed -eq 0 ] && echo "help of run.sh, demo.sh and gui.sh as expected"
exit $failed
