#!/usr/bin/env bash
# The demo: the practice-server simulator and the client in terminal mode, two profiles moving
# files between folders and the server. `./run.sh demo` builds and calls this; the integration
# test calls it with --check.
#
#   demo/demo.sh --client BIN --server BIN --work DIR [--check] [--timeout SECONDS]
#
# Without --check it shows the files moving until Ctrl+C (or until its terminal is closed). With --check it exits 0 once both files
# moved (and their bytes are unchanged), 1 when they did not within the time-out, 77 when the
# client cannot run in terminal mode here (no root rights and no password-less sudo).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CLIENT="" SERVER="" WORK="" CHECK=0 TIMEOUT=90
while [ $# -gt 0 ]; do
  case "$1" in
  --client) CLIENT=$2; shift 2 ;;
  --server) SERVER=$2; shift 2 ;;
  --work) WORK=$2; shift 2 ;;
  --check) CHECK=1; shift ;;
  --timeout) TIMEOUT=$2; shift 2 ;;
  *) echo "demo.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$CLIENT" ] || [ -z "$SERVER" ] || [ -z "$WORK" ]; then
  echo "usage: demo/demo.sh --client BIN --server BIN --work DIR [--check] [--timeout SECONDS]" >&2
  exit 2
fi
for bin in "$CLIENT" "$SERVER"; do
  [ -x "$bin" ] || { echo "demo.sh: $bin is not a program (build first)" >&2; exit 2; }
done

SEND=SENDINBOX RECEIVE=RECEIVEOUTBOX
ORDER=order-0001.hl7 RESULT=result-0001.hl7

# The client's terminal mode needs root rights (as the Windows client needed an administrator).
CLIENT_PREFIX=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && { [ "$CHECK" -eq 0 ] || sudo -n true 2>/dev/null; }; then
    CLIENT_PREFIX=(sudo)
  else
    echo "demo.sh: the client's terminal mode needs root rights, and sudo cannot give them here" >&2
    exit 77
  fi
fi

# ---- The work folder: made fresh every time; never a folder that is not the demo's own, and never
# one that a demo still running uses (it holds a lock on .hv-demo.lock for as long as it and the
# programs it started run).
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
if [ -n "$(ls -A "$WORK")" ] && [ ! -f "$WORK/.hv-demo" ]; then
  echo "demo.sh: $WORK is not empty and not a demo folder; not touching it" >&2
  exit 2
fi
touch "$WORK/.hv-demo"
exec 9>>"$WORK/.hv-demo.lock"
if ! flock -n 9; then
  echo "demo.sh: another demo is running in $WORK; stop it (Ctrl+C there) or give another --work folder" >&2
  exit 2
fi
find "$WORK" -mindepth 1 ! -path "$WORK/.hv-demo.lock" ! -path "$WORK/.hv-demo" -delete
mkdir -p "$WORK"/{inbox,queue,sent,refused,outbox,client,server/config,server/data/outgoing/$RECEIVE}
cp -r "$HERE/server/." "$WORK/server/config/"
# the folder as a sed replacement: "&", "|" and a backslash stand for themselves
RUN_TEXT=$(printf '%s' "$WORK" | sed 's/[\\&|]/\\&/g')
sed -i "s|@RUN@|$RUN_TEXT|g" "$WORK"/server/config/profiles/*.ini
cp "$HERE/samples/inbox-order-0001.hl7" "$WORK/inbox/$ORDER"
cp "$HERE/samples/server-result-0001.hl7" "$WORK/server/data/outgoing/$RECEIVE/$RESULT"

CLIENT_PID="" SERVER_PID=""
stop() { # pid name
  local pid=$1 name=$2
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do # up to 20 s: the client unregisters first
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.2
  done
  echo "  $name did not stop within 20 s; killed"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  trap - EXIT INT TERM
  # A hang-up while stopping (Ctrl+C, then the terminal closed) must not cut the stop short: from
  # here on it only sends the output nowhere.
  trap 'exec >/dev/null 2>&1 </dev/null' HUP
  if [ -n "$CLIENT_PID$SERVER_PID" ]; then
    echo
    echo "Stopping the client (it unregisters from the server), then the simulator..."
    stop "$CLIENT_PID" "the client"
    stop "$SERVER_PID" "the simulator"
    show_news
    echo "Stopped. Everything the demo wrote is in $WORK (client.log, server.log)."
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The terminal closed: both programs stop as on Ctrl+C. Nothing can be shown any more, and a write
# to the vanished terminal must not cut the stop short.
trap 'exec >/dev/null 2>&1 </dev/null; exit 129' HUP

# ---- The simulator: free loopback ports, written to the ports file once it listens. Its own
# process group, so that Ctrl+C reaches only this script, which then stops the two in order. Neither
# gets the folder's lock (descriptor 9): it is this script's, and ends with it.
setsid "$SERVER" "$WORK/server/config" --data "$WORK/server/data" --ports-file "$WORK/server/ports" \
  </dev/null >"$WORK/server.log" 2>&1 9>&- &
SERVER_PID=$!
for _ in $(seq 1 100); do
  [ -f "$WORK/server/ports" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
TCP_PORT=$(sed -n 's/^tcp=//p' "$WORK/server/ports" 2>/dev/null || true)
if [ -z "$TCP_PORT" ]; then
  echo "The simulator did not start:" >&2
  cat "$WORK/server.log" >&2
  exit 1
fi

# ---- The client: its settings in its own folder, pointing at the simulator, and the update
# manifest the build wrote beside it (without one it warns that it cannot be updated).
sed "s|@TCPPORT@|$TCP_PORT|" "$HERE/client/SETTINGS.XML" >"$WORK/client/SETTINGS.XML"
chmod 600 "$WORK/client/SETTINGS.XML"
if [ -f "$(dirname "$CLIENT")/manifest.xml" ]; then
  cp "$(dirname "$CLIENT")/manifest.xml" "$WORK/client/manifest.xml"
fi
setsid "${CLIENT_PREFIX[@]}" env HVEDICLIENT_HOME="$WORK/client" "$CLIENT" /standalone \
  </dev/null >"$WORK/client.log" 2>&1 9>&- &
CLIENT_PID=$!

cat <<EOF

==============================================================================
 HV EDI client demo
==============================================================================
 The practice-server simulator listens on 127.0.0.1:$TCP_PORT (TCP).
 The client (client ID DEMOCLIENT) registers with it and receives two profiles,
 each a Pascal script that runs every 3 seconds:

   "Send inbox"         takes every file in inbox/ into queue/, sends it to the
                        server from there and moves it to sent/ once the
                        server has it               (FILEIO + SERVER + LOG)
   "Receive to outbox"  writes every file the server offers into outbox/ and
                        confirms it as sent and delivered

 What to watch:
   1. $ORDER moves from inbox/ to the server (server/data/incoming/$SEND/)
   2. $RESULT, waiting on the server (server/data/outgoing/$RECEIVE/),
      arrives in outbox/ and moves to server/data/delivered/$RECEIVE/ on the server

 Work folder: $WORK
 Logs: client.log (the client's terminal output), server.log (every call)
==============================================================================

EOF

listing() { # folder -> its names, dot files left out
  local names="" f
  for f in "$1"/*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    names+="${f##*/} "
  done
  echo "${names:-(empty)}"
}
snapshot() {
  printf '  %-44s %s\n' \
    "inbox/" "$(listing "$WORK/inbox")" \
    "queue/" "$(listing "$WORK/queue")" \
    "sent/" "$(listing "$WORK/sent")" \
    "refused/ (the server refused them)" "$(listing "$WORK/refused")" \
    "server: received (incoming/$SEND/)" "$(listing "$WORK/server/data/incoming/$SEND")" \
    "server: offered (outgoing/$RECEIVE/)" "$(listing "$WORK/server/data/outgoing/$RECEIVE")" \
    "server: delivered (delivered/$RECEIVE/)" "$(listing "$WORK/server/data/delivered/$RECEIVE")" \
    "outbox/" "$(listing "$WORK/outbox")"
}
both_moved() {
  [ ! -e "$WORK/inbox/$ORDER" ] &&
    cmp -s "$HERE/samples/inbox-order-0001.hl7" "$WORK/server/data/incoming/$SEND/$ORDER" &&
    cmp -s "$HERE/samples/server-result-0001.hl7" "$WORK/outbox/$RESULT" &&
    [ -f "$WORK/server/data/delivered/$RECEIVE/$RESULT" ]
}

# What happens, as it comes, in time order: the scripts' own LOG lines, registration, the
# profiles received and compiled, every warning and error of the client with the lines of its
# message, and the simulator's calls (keep-alives and empty polls left out). Everything else, method
# traces included, stays in client.log and server.log.
CLIENT_SEEN=0 SERVER_SEEN=0
line_count() { # file -> its complete lines
  local n
  n=$(wc -l <"$1" 2>/dev/null) || n=0
  echo "${n:-0}"
}
lines_between() { # file, first, last
  [ "$3" -ge "$2" ] && sed -n "$2,$3p" "$1" | tr -d '\r'
  return 0
}
show_news() {
  local client server clientTotal serverTotal
  clientTotal=$(line_count "$WORK/client.log")
  serverTotal=$(line_count "$WORK/server.log")
  clientTotal=${clientTotal:-$CLIENT_SEEN} serverTotal=${serverTotal:-$SERVER_SEEN}
  client=$(lines_between "$WORK/client.log" $((CLIENT_SEEN + 1)) "$clientTotal")
  server=$(lines_between "$WORK/server.log" $((SERVER_SEEN + 1)) "$serverTotal")
  CLIENT_SEEN=$clientTotal SERVER_SEEN=$serverTotal
  {
    printf '%s\n' "$client" | awk '
      function line(s) { s = substr(s, 25); sub(/^(Info|Value) /, "", s); return s }
      /EDIProfileScript/ || /^[0-9-]+ [0-9:.]+ (Enter|Exit) / { more = 0; next }
      /^[0-9-]+ [0-9:.]+ (Error|Warning) / { t = $2; print t " client | " line($0); more = 4; next }
      /^[0-9-]+ [0-9:.]+ .*(Send inbox:|Receive to outbox:|Compiled successfully|Compile failed|Script compile errors|Registering client|Client accepted|Client denied|Received profile|Unregister)/ {
        t = $2; print t " client | " line($0); more = 0; next }
      more > 0 && !/^[0-9][0-9][0-9][0-9]-/ && NF > 0 { print t " client |     " $0; more--; next }
      { more = 0 }'
    printf '%s\n' "$server" | awk '
      /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/ && !/StillAlive/ && !/result 0 file/ { print $1 " server | " substr($0, 14) }'
  } | sort -s -k1,1 | cut -c14- | sed 's/^/  /'
}

start=$(date +%s)
last=""
done_said=0
while :; do
  if ! kill -0 "$CLIENT_PID" 2>/dev/null; then
    echo "The client ended unexpectedly; its last lines:" >&2
    tail -n 30 "$WORK/client.log" >&2
    exit 1
  fi
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "The simulator ended unexpectedly; its last lines:" >&2
    tail -n 30 "$WORK/server.log" >&2
    exit 1
  fi
  show_news
  now=$(snapshot)
  if [ "$now" != "$last" ]; then
    sleep 0.5 # what the programs log about a move comes a moment after it
    show_news
    now=$(snapshot)
    echo "[$(date +%T)] folders:"
    echo "$now"
    last=$now
  fi
  if [ "$done_said" -eq 0 ] && both_moved; then
    done_said=1
    echo
    echo "Both files moved: $ORDER went from inbox/ to the server, $RESULT came from the server into outbox/."
    if [ "$CHECK" -eq 1 ]; then
      exit 0
    fi
    echo "Drop more files into $WORK/inbox/ to send them, or into"
    echo "$WORK/server/data/outgoing/$RECEIVE/ to have the server offer them. Ctrl+C stops both programs."
    echo
  fi
  if [ "$CHECK" -eq 1 ] && [ $(($(date +%s) - start)) -ge "$TIMEOUT" ]; then
    echo "The files did not move within $TIMEOUT s. Last lines of client.log:" >&2
    tail -n 40 "$WORK/client.log" >&2
    echo "Last lines of server.log:" >&2
    tail -n 20 "$WORK/server.log" >&2
    exit 1
  fi
  sleep 1
done
