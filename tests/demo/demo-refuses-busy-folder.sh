#!/usr/bin/env bash
# A second demo given the folder of a demo that is still running refuses with a clear message and
# leaves the folder as it is. The running demo is played by this script holding the folder's lock.
#   demo-refuses-busy-folder.sh SOURCE_DIR WORK_PARENT
set -euo pipefail
src=$1
work="$2/busy demo & co"
rm -rf "$work"
mkdir -p "$work/inbox"
touch "$work/.hv-demo"
echo "in use" >"$work/inbox/order.hl7"
exec 8>>"$work/.hv-demo.lock"
flock -n 8
set +e
err=$("$src/demo/demo.sh" --client /bin/true --server /bin/true --work "$work" --check 2>&1 >/dev/null)
code=$?
set -e
fail() { echo "FAIL: $*"; exit 1; }
[ "$code" -ne 77 ] || { echo "skipped: the demo cannot run its client here"; exit 77; }
[ "$code" -eq 2 ] || fail "exit code $code, expected 2 ($err)"
case "$err" in *"another demo is running in $work"*) ;; *) fail "message: $err" ;; esac
[ "$(cat "$work/inbox/order.hl7")" = "in use" ] || fail "the running demo's file was touched"
# once the running demo is gone, the folder is the demo's again
exec 8>&-
set +e
err=$("$src/demo/demo.sh" --client /bin/false --server /bin/false --work "$work" --check 2>&1 >/dev/null)
set -e
case "$err" in *"another demo is running"*) fail "still refused after the lock was released" ;; esac
[ ! -e "$work/inbox/order.hl7" ] || fail "a free demo folder was not made fresh"
rm -rf "$work"
echo "ok"
