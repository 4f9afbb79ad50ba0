#!/usr/bin/env bash
# The demo's terminal closed (the kernel's hang-up, and writes to the terminal failing): the client
# unregisters and stops, the simulator stops, nothing is left running, and the folder is free for
# the next demo at once.
# With "interrupt-first", Ctrl+C is typed first and the terminal closes while the demo stops.
#   demo-stops-on-hangup.sh SOURCE_DIR WORK_PARENT CLIENT SERVER [interrupt-first]
set -euo pipefail
src=$1 work="$2/hangup demo${5:+ $5}" client=$3 server=$4 mode=${5:-}
rm -rf "$work" "$work-bin"
mkdir -p "$work-bin"
fail() { echo "FAIL: $*"; [ -f "$work/client.log" ] && tail -n 20 "$work/client.log"; exit 1; }
demo="" cpid="" spid=""
leftovers() { # whatever a failed check left running is stopped (by its process ID)
  [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && sleep 5
  for pid in $cpid $spid; do kill -KILL "$pid" 2>/dev/null || true; done
}
trap leftovers EXIT
# Each program through a wrapper that notes its process ID, then becomes the program. The manifest
# goes beside the client's wrapper, where the demo looks for it.
for p in client server; do
  real=${!p}
  printf '#!/bin/sh\necho $$ >"%s/%s.pid"\nexec "%s" "$@"\n' "$work-bin" "$p" "$real" >"$work-bin/$p"
  chmod +x "$work-bin/$p"
done
[ -f "$(dirname "$client")/manifest.xml" ] && cp "$(dirname "$client")/manifest.xml" "$work-bin/"

# The demo in a terminal of its own (a pseudo-terminal), which is then closed: the kernel hangs up
# the demo's session, and every later write to the terminal fails, as when a terminal window closes.
python3 - "$src/demo/demo.sh" "$work-bin" "$work" "$mode" <<'PY' &
import os, pty, select, signal, sys, time
demo, bin_dir, work, mode = sys.argv[1:5]
pid, fd = pty.fork()
if pid == 0:
    # started in the background, this process ignores Ctrl+C; a terminal's demo does not
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execv(demo, [demo, "--client", bin_dir + "/client", "--server", bin_dir + "/server", "--work", work])
open(bin_dir + "/demo.pid", "w").write(str(pid))
seen, deadline = b"", time.time() + 120
with open(bin_dir + "/demo.out", "wb") as out:
    while b"Both files moved" not in seen and time.time() < deadline:
        if select.select([fd], [], [], 1)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            out.write(chunk)
            out.flush()
            seen = seen[-200:] + chunk
if mode == "interrupt-first":
    os.write(fd, b"\x03")  # Ctrl+C: the demo starts stopping both programs
    deadline = time.time() + 20
    while b"Stopping the client" not in seen and time.time() < deadline:
        if select.select([fd], [], [], 1)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            open(bin_dir + "/demo.out", "ab").write(chunk)
            seen = seen[-200:] + chunk
os.close(fd)  # the terminal closes
for _ in range(300):
    if os.waitpid(pid, os.WNOHANG)[0] == pid:
        break
    time.sleep(0.1)
PY
term=$!
for _ in $(seq 1 1200); do # until the terminal closed
  [ -f "$work-bin/demo.pid" ] && demo=$(cat "$work-bin/demo.pid")
  grep -q "Both files moved" "$work-bin/demo.out" 2>/dev/null && break
  kill -0 "$term" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Both files moved" "$work-bin/demo.out"; then
  grep -q "needs root rights" "$work-bin/demo.out" && { echo "skipped: the demo cannot run its client here"; exit 77; }
  cat "$work-bin/demo.out"
  fail "the demo did not start"
fi
cpid=$(cat "$work-bin/client.pid") spid=$(cat "$work-bin/server.pid")
grep -q "manifest" "$work/client.log" && fail "the client warned about its update manifest"

wait "$term" || true
if [ "$mode" = interrupt-first ] && ! grep -q "Stopping the client" "$work-bin/demo.out"; then
  fail "Ctrl+C did not start the stop before the terminal closed"
fi
for _ in $(seq 1 300); do
  kill -0 "$demo" 2>/dev/null || kill -0 "$cpid" 2>/dev/null || kill -0 "$spid" 2>/dev/null || break
  sleep 0.1
done
for pid in "$demo" "$cpid" "$spid"; do
  kill -0 "$pid" 2>/dev/null && fail "process $pid still runs 30 s after the hang-up"
done
demo="" cpid="" spid=""
grep -q "UnregisterClient" "$work/server.log" || fail "the client did not unregister"
# nothing holds the folder's lock: a new demo can have the folder at once
flock -n "$work/.hv-demo.lock" true || fail "the demo folder is still locked"
rm -rf "$work" "$work-bin"
echo "ok"
