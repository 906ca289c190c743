#!/usr/bin/env bash
# Runs scripts/demo.sh against a built tree and checks that it succeeds,
# that each desk showed what the demo says it shows, and that it left its
# temporary folder behind it removed.
#   demo_script_check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT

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
run_dir=$(sed -n 's/^Two simulated desks in //p' "$out")
if [ -z "$run_dir" ] || [ -e "$run_dir" ]; then
  echo "FAILED: the demo's temporary folder '$run_dir' was not removed"
  failed=1
fi
exit $failed
