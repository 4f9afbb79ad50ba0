#!/usr/bin/env bash
# Prepares an OpenSSH server for the SFTP plug-in tests and benchmarks; never touches the machine's
# own sshd (its configuration, keys and service stay as they are).
#
#   sftp-test-peer.sh DIR PORT [HOSTKEY]
#
# Makes (once) the dedicated system user hvsftptest with the test-only password "hv-Sftp-Test-19"
# (scripts/test-peer-user.sh; no shell, and sshd below allows only internal-sftp for it), then
# writes into DIR:
#   DIR/home         the login folder (owned by hvsftptest)
#   DIR/host_key     an ed25519 host key (or a copy of HOSTKEY, to restart with the same key)
#   DIR/sshd_config  a configuration listening on 127.0.0.1:PORT only, password login for
#                    hvsftptest only, SFTP only, starting in DIR/home; no PAM
# With AUTHORIZED_KEYS set to a public key file, key login is allowed as well (the benchmark's
# OpenSSH sftp client uses it); the key is copied to DIR/authorized_keys.
# The caller starts "/usr/sbin/sshd -D -e -f DIR/sshd_config" itself (it stops it by pid).
# Needs root (sshd checks passwords against /etc/shadow itself).
set -euo pipefail
dir=$1
port=$2
hostkey=${3:-}
user=hvsftptest

"$(dirname "$0")/test-peer-user.sh"
mkdir -p /run/sshd
chmod 0755 /run/sshd

mkdir -p "$dir/home"
chown "$user" "$dir/home"
chmod 0755 "$dir"
if [ -n "$hostkey" ]; then
  cp "$hostkey" "$dir/host_key"
else
  rm -f "$dir/host_key" "$dir/host_key.pub"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
fi
chmod 0600 "$dir/host_key"

pubkey=no
keys=none
if [ -n "${AUTHORIZED_KEYS:-}" ]; then
  cp "$AUTHORIZED_KEYS" "$dir/authorized_keys"
  chmod 0644 "$dir/authorized_keys"
  pubkey=yes
  keys="$dir/authorized_keys"
fi

cat >"$dir/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication $pubkey
PermitRootLogin no
AllowUsers $user
AuthorizedKeysFile $keys
StrictModes no
LogLevel VERBOSE
Subsystem sftp internal-sftp
ForceCommand internal-sftp -d $dir/home
MaxStartups 64
CFG
