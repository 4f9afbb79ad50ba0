#!/usr/bin/env bash
# Makes (once) the dedicated system user of the SFTP and FTP peers that tests and benchmarks start
# (scripts/sftp-test-peer.sh, scripts/ftp-test-vsftpd.sh): hvsftptest, no login shell
# (/usr/sbin/nologin), home "/", with the test-only password "hv-Sftp-Test-19". Needs root.
set -euo pipefail
user=hvsftptest
password='hv-Sftp-Test-19'
if [ "$(id -u)" -ne 0 ]; then
  echo "test-peer-user: needs root" >&2
  exit 2
fi
# tests running side by side call this at once: one at a time holds the user database
exec 9>/run/hv-test-peer-user.lock
flock -w 60 9
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir / --shell /usr/sbin/nologin "$user"
fi
usermod -d / "$user"
echo "$user:$password" | chpasswd
