#!/usr/bin/env bash
# Chunked update download over TCP and HTTP against a raw loopback copy, interleaved rounds:
# compare.sh BUILD_DIR [MB] [ROUNDS] [CHUNK_KB...]
set -euo pipefail
exec "${1:-build-bench}/bench/update/update_download_bench" "${@:2}"
