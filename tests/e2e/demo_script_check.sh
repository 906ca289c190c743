#!/usr/bin/env bash
# Runs scripts/demo.sh against a built tree and checks that it succeeds,
# that each desk showed what the demo says it shows, and that it left its
# temporary folder behind it removed. Then runs `scripts/run.sh --keep` and
# presses Ctrl-C once both cores keep running: it must say "Stopped.", end
# with status 130 and remove its folder.
#   demo_script_check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
out=$(mktemp)
keep_out=$(mktemp)
trap 'rm -f "$out" "$keep_out"' EXIT

bash "$source_dir/scripts/demo.sh" --build-dir "$build_dir" > "$out" 2>&1
status=$?
cat "$out"
failed=0
if [ $status -ne 0 ]; then
  echo "FAILED: demo.sh exited with $status"
  failed=1
fi
expected=(
  'Paired: A connected to B.'
  "Layout: B's screen is right of A's (A 0..1919, B 1920..3839)."
  'B: the pointer arrives at 16,500.'
  'A: cursor hidden (input goes to B).'
  'B: posted key codes 4 14 37 37 31.'
  'A: cursor shown again (input is local).'
  'A: copying the text "Meet at the coast at nine".'
  'B: pasting gives "Meet at the coast at nine".'
  'B: pasted "Holiday plans" (2 files), the same bytes as on A.'
  'Demo finished: the pointer and the keys crossed to B and back, and a text and a folder copied on A were pasted on B.'
)
for line in "${expected[@]}"; do
  if ! grep -qxF -- "$line" "$out"; then
    echo "FAILED: missing line: $line"
    failed=1
  fi
done
if ! grep -qE '^A: the mouse moves by \(\+300,\+200\), scaled by the mouse speed setting; B: the pointer is now at [0-9]+,[0-9]+\.$' "$out" ||
  grep -qxF 'A: the mouse moves by (+300,+200), scaled by the mouse speed setting; B: the pointer is now at 16,500.' "$out"; then
  echo "FAILED: B's pointer did not follow A's mouse"
  failed=1
fi
# removed OUT WHAT: the temporary folder the run named in OUT is gone.
removed() {
  local run_dir
  run_dir=$(sed -n 's/^Two simulated desks in //p' "$1")
  if [ -z "$run_dir" ] || [ -e "$run_dir" ]; then
    echo "FAILED: $2 left its temporary folder '$run_dir'"
    failed=1
  fi
}
removed "$out" demo.sh

# A session of its own, so its process group is the one a terminal sends
# Ctrl-C to. Started in the background of this script, it begins with
# SIGINT ignored, as from any launcher that runs it so.
setsid bash "$source_dir/scripts/run.sh" --keep --build-dir "$build_dir" > "$keep_out" 2>&1 &
keep_pid=$!
keeps_running() { grep -q '^Both cores keep running until Ctrl-C' "$keep_out"; }
end=$((SECONDS + 90))
until keeps_running || [ $SECONDS -ge $end ] || ! kill -0 "$keep_pid" 2> /dev/null; do sleep 0.2; done
if keeps_running && kill -0 "$keep_pid" 2> /dev/null; then
  kill -INT -- "-$keep_pid"
  end=$((SECONDS + 20))
  while kill -0 "$keep_pid" 2> /dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  if kill -0 "$keep_pid" 2> /dev/null; then
    echo "FAILED: run.sh --keep still runs 20 s after Ctrl-C"
    kill -TERM -- "-$keep_pid" 2> /dev/null
    failed=1
  fi
  wait "$keep_pid"
  status=$?
  [ $status -eq 130 ] || { echo "FAILED: run.sh --keep ended with $status after Ctrl-C, not 130"; failed=1; }
  [ "$(tail -n 1 "$keep_out")" = Stopped. ] || { echo "FAILED: run.sh --keep did not say \"Stopped.\" at Ctrl-C"; failed=1; }
else
  echo "FAILED: run.sh --keep never said that both cores keep running"
  kill -TERM -- "-$keep_pid" 2> /dev/null
  wait "$keep_pid"
  failed=1
fi
removed "$keep_out" "run.sh --keep"
[ $failed -eq 0 ] || { echo "--- run.sh --keep said:"; cat "$keep_out"; }
exit $failed
