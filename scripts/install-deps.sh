#!/usr/bin/env bash
# Installs every Debian package the build, the tests and their peers need.
# Idempotent: asks dpkg first and runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # libraries
  libssl-dev zlib1g-dev libcurl4-openssl-dev libssh-dev libzip-dev libpugixml-dev
  libspdlog-dev libfmt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  python3 python3-cryptography libxml2-utils unzip openssl lua5.4
)

# Later folders add their packages here (one line each, with a comment).
PACKAGES+=(
  # FTP server the FTP plug-in tests and benchmark run against (scripts/ftp-test-server.py)
  python3-pyftpdlib
  # vsftpd: the second FTP server every FTP plug-in case also runs against (scripts/ftp-test-vsftpd.sh)
  vsftpd
  # OpenSSH server and client: the SFTP plug-in tests and benchmark start their own sshd
  openssh-server
  openssh-client
  # curl: the FTP benchmark's peer client
  curl
  # ZIP tests: archives made by an independent writer
  zip
  # records: the independent HL7 parser of the differential test and the benchmark
  python3-hl7
  # the administrator window, its offscreen tests and its screenshot under a virtual display
  qt6-base-dev xvfb xauth
  libxml2-dev # the SOAP layer of the partner connectors builds and reads its XML with libxml2
  lrzsz   # Zmodem/Ymodem peer (sz/rz) for the serial modem plug-in's tests and benchmark
  socat   # pseudo-terminal pairs for the serial modem tests
  ppp     # pppd, whose error paths the dial-up plug-in's tests run
  lld     # the linker of every build: links the sanitizer-built test programs several times faster
  valgrind # callgrind: the instruction counts of the script benchmark (bench/script/compare.sh --callgrind)
  lua-filesystem # the folder listing of the Lua twin of the script benchmark folderscan (and its test)
  fuse3 bindfs   # a FUSE file system for the HL7 listener's save folder test
  time # GNU time: the peak memory of a script run (bench/script/compare.sh and the script benchmark programs' test)
  logrotate # the log rotation of docs/operations.md, run against a writing client by its test
  ccache # compiler cache: rebuilds of an unchanged file, in this checkout or another, take no compiler time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another install (a second checkout, unattended upgrades) holds the package lock for a while: wait for
# it instead of failing.
APT_WAIT=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${APT_WAIT[@]}" update -qq
$SUDO apt-get "${APT_WAIT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
