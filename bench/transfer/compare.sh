#!/usr/bin/env bash
# FTP and SFTP transfers of the plug-ins beside curl and OpenSSH's sftp: compare.sh BUILD_DIR [MB]
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/compare.py" "${1:-build-bench}" "${@:2}"
