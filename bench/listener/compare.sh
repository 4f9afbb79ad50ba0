#!/usr/bin/env bash
# Our HL7 TCP listener against a python3-hl7 listener and a plain save-and-answer server: compare.sh BUILD_DIR
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/compare.py" "${1:-build-bench}"
