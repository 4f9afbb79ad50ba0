#!/usr/bin/env bash
# The project's commands. Each installs what is missing, builds and runs.
#   ./run.sh test    build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   ./run.sh build   plain release build into build/
#   ./run.sh bench   build the benchmarks and print the side-by-side comparisons
#   ./run.sh demo    build, start the practice-server simulator and the client, show files moving
#                    (--check: wait until they moved, exit 0 or 1; see demo/README.md)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
# The compiler cache (where ccache is installed) names files relative to the checkout's parent, so a clone
# in another folder finds what this one compiled; the build folder's own path is not part of the key.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ROOT")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

cmd=${1:-}
shift || true

configure() { # dir, extra cmake args...
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

case "$cmd" in
test)
  scripts/install-deps.sh
  # No unity build here: a program that needs one file of a batch would link the whole batch, and the
  # tests that watch a program's memory would measure the batch.
  configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_SANITIZE=ON -DHV_BUILD_TESTS=ON \
    -DCMAKE_UNITY_BUILD=OFF
  cmake --build build-test -j "$JOBS"
  # Bounds on memory must also hold without the sanitizer: those tests run the plain run_script.
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_TESTS=OFF
  cmake --build build -j "$JOBS" --target run_script
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export QT_QPA_PLATFORM=offscreen
  cd build-test
  # Twice as many tests as cores: most integration tests spend their time waiting for a peer or a
  # timer, and the cores would idle meanwhile.
  ctest --output-on-failure -j "${TEST_JOBS:-$((JOBS * 2))}" --timeout 600 "$@"
  ;;
build)
  scripts/install-deps.sh
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_TESTS=OFF
  cmake --build build -j "$JOBS"
  ;;
bench)
  scripts/install-deps.sh
  configure build-bench -DCMAKE_BUILD_TYPE=Release -DHV_BUILD_TESTS=OFF -DHV_BUILD_BENCH=ON
  cmake --build build-bench -j "$JOBS"
  for s in bench/*/compare.sh; do
    [ -x "$s" ] && "$s" "$ROOT/build-bench"
  done
  ;;
demo)
  scripts/install-deps.sh
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_TESTS=OFF
  cmake --build build -j "$JOBS" --target hvediclient practice-server
  exec demo/demo.sh --client build/apps/hvediclient --server build/testing/practice-server/practice-server \
    --work build/demo-run "$@"
  ;;
*)
  # asked for (help, -h, --help): to standard output and exit 0; no or an unknown command: an error
  out=2 code=2
  case "$cmd" in help | -h | --help) out=1 code=0 ;; esac
  cat >&$out <<EOF
usage: $0 COMMAND [ARGS]
  test    build with AddressSanitizer and UndefinedBehaviorSanitizer into build-test/ and run every
          test (ARGS go to ctest, for example -R SoapClient or -L unit)
  build   plain release build of the three programs and the tools into build/
  bench   build the benchmarks and print the side-by-side comparisons
  demo    build, start the practice-server simulator and the client, and show files moving between
          folders and the server until Ctrl+C (--check: wait until they moved, exit 0 or 1)
Each command installs what is missing first (scripts/install-deps.sh).
EOF
  exit $code
  ;;
esac
