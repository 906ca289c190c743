#!/usr/bin/env bash
# Runs scripts/install-deps.sh with stand-ins for id, sudo and apt-get on a
# PATH that holds nothing else of note, as root without sudo, as a user with
# sudo and as a user without it, and checks what it asked apt-get to do. Also
# checks that the README's two commands don't start with sudo, which a fresh
# Debian machine run as root doesn't have.
#   install_deps_check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# shellcheck source=check_kit.sh
. "$(dirname "$0")/check_kit.sh"

# The tools the script may use besides the stand-ins.
bin=$work/bin
mkdir -p "$bin"
for tool in bash dirname basename env cat mktemp grep rm; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
# id -u answers FAKE_UID; sudo runs its command with FAKE_UID=0, as root.
cat > "$bin/id" <<'TOOL'
#!/bin/bash
[ "$1" = -u ] && echo "${FAKE_UID:-0}"
TOOL
cat > "$bin/sudo" <<'TOOL'
#!/bin/bash
echo "sudo $*" >> "$LOG"
[ "$1" = -- ] && shift
FAKE_UID=${FAKE_SUDO_UID:-0} exec "$@"
TOOL
# apt-get records its verb (after the options); while FAKE_LOCKED_TRIES is
# above the count of calls so far, it fails as apt does when another package
# manager holds its lock.
cat > "$bin/apt-get" <<'TOOL'
#!/bin/bash
while [ "$1" = -o ]; do shift 2; done
calls=$(grep -c '^apt-get' "$LOG")
echo "apt-get as ${FAKE_UID:-0}: $1" >> "$LOG"
if [ "$calls" -lt "${FAKE_LOCKED_TRIES:-0}" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
TOOL
# sleep returns at once, so the wait for a lock costs the test nothing.
printf '#!/bin/bash\necho "sleep $*" >> "$LOG"\n' > "$bin/sleep"
# The font alias it puts in place: recorded, not written to /etc.
for tool in install fc-cache; do
  printf '#!/bin/bash\necho "%s as ${FAKE_UID:-0}: $*" >> "$LOG"\n' "$tool" > "$bin/$tool"
done
chmod +x "$bin/id" "$bin/sudo" "$bin/apt-get" "$bin/sleep" "$bin/install" "$bin/fc-cache"

# run NAME UID WITH_SUDO [SUDO_UID]: the script's status; its calls in $LOG.
run() {
  local name=$1 uid=$2 with_sudo=$3 sudo_uid=${4:-0} locked_tries=${5:-0}
  LOG=$work/$name.log
  : > "$LOG"
  local path=$work/path-$name
  mkdir -p "$path"
  for tool in "$bin"/*; do
    [ "$(basename "$tool")" = sudo ] && [ "$with_sudo" = no ] && continue
    ln -sf "$tool" "$path/"
  done
  # From another folder, as the README's reader may be anywhere in the tree.
  (cd "$work" && env -i PATH="$path" LOG="$LOG" FAKE_UID="$uid" FAKE_SUDO_UID="$sudo_uid" FAKE_LOCKED_TRIES="$locked_tries" \
    bash "$source_dir/scripts/install-deps.sh" > "$work/$name.out" 2>&1)
}

run root-without-sudo 0 no
status=$?
[ $status -eq 0 ] || fail "as root without sudo: status $status: $(cat "$work/root-without-sudo.out")"
grep -q '^sudo' "$LOG" && fail "as root: sudo was used"
grep -qx 'apt-get as 0: update' "$LOG" || fail "as root: no apt-get update"
grep -qx 'apt-get as 0: install' "$LOG" || fail "as root: no apt-get install"
grep -q '^install as 0: .*/etc/fonts/conf.d/65-pondrel-cjk-alias.conf$' "$LOG" || fail "as root: no font alias"

run user-with-sudo 1000 yes
status=$?
[ $status -eq 0 ] || fail "as a user with sudo: status $status: $(cat "$work/user-with-sudo.out")"
[ "$(grep -c '^sudo' "$LOG")" -eq 1 ] || fail "as a user with sudo: not exactly one sudo: $(cat "$LOG")"
grep -qx 'apt-get as 1000: .*' "$LOG" && fail "as a user: apt-get ran without root"
grep -qx 'apt-get as 0: install' "$LOG" || fail "as a user with sudo: no apt-get install as root"

# Another package manager holds the lock for a while: the script waits.
run lock-held-at-first 0 no 0 3
status=$?
[ $status -eq 0 ] || fail "with the lock held at first: status $status: $(cat "$work/lock-held-at-first.out")"
[ "$(grep -c '^apt-get as 0: update' "$LOG")" -eq 4 ] || fail "with the lock held at first: update not tried again: $(cat "$LOG")"
grep -qx 'apt-get as 0: install' "$LOG" || fail "with the lock held at first: no install"
grep -q 'waiting for another package manager' "$work/lock-held-at-first.out" ||
  fail "with the lock held at first: no word of the wait"

run user-without-sudo 1000 no
status=$?
[ $status -ne 0 ] || fail "as a user without sudo: status 0"
[ -s "$LOG" ] && fail "as a user without sudo: ran $(cat "$LOG")"
grep -q 'run this as root' "$work/user-without-sudo.out" || fail "as a user without sudo: no advice"

run sudo-that-does-not-give-root 1000 yes 1000
status=$?
[ $status -ne 0 ] || fail "with a sudo that keeps the user: status 0"
[ "$(grep -c '^sudo' "$LOG")" -eq 1 ] || fail "with a sudo that keeps the user: sudo asked $(grep -c '^sudo' "$LOG") times"

# The README's commands (indented lines) that run the scripts.
while read -r line; do
  case $line in
    sudo*) fail "README command starts with sudo: $line" ;;
  esac
done < <(grep -E '^    .*scripts/(install-deps|run|test)\.sh' "$source_dir/README.md")
grep -qE '^    bash scripts/install-deps\.sh && bash scripts/run\.sh$' "$source_dir/README.md" ||
  fail "README: no demo command"
grep -qE '^    bash scripts/install-deps\.sh && bash scripts/test\.sh$' "$source_dir/README.md" ||
  fail "README: no test command"

[ $failed -eq 0 ] && echo "install-deps.sh: root without sudo, user with sudo, user without sudo: all as expected"
exit $failed
