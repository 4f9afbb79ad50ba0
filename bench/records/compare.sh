#!/usr/bin/env bash
# Our HL7 model against python3-hl7, side by side: compare.sh BUILD_DIR
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/compare.py" "${1:-build-bench}"
