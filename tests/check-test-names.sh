#!/bin/sh
# Fails when a test's name shows a parameter as bytes or an address, or numbers a table's case
# instead of naming it: such names differ between builds or say nothing.
#   check-test-names.sh BUILD_DIR
set -eu
names=$(ctest -N --test-dir "$1" | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed in $1"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E 'byte object|0x[0-9a-fA-F]{6,}|<|GetParam|/[0-9]+$' || true)
if [ -n "$bad" ]; then
  echo "test names that differ between builds or only number a case:"
  printf '%s\n' "$bad"
  exit 1
fi
echo "$(printf '%s\n' "$names" | wc -l) test names are readable"
