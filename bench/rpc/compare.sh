#!/bin/sh
# Remote calls per second over HTTP, TCP and SuperTCP: the practice-server simulator and the runtime's own
# server ends, side by side. Usage: bench/rpc/compare.sh BUILD_DIR [SECONDS_PER_RUN]
set -eu
BUILD=${1:?usage: $0 BUILD_DIR [SECONDS_PER_RUN]}
exec "$BUILD/bench/rpc/rpc_bench" "${2:-2}"
