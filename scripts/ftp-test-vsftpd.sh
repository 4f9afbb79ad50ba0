#!/usr/bin/env bash
# Prepares vsftpd for the FTP plug-in tests; never touches the machine's own vsftpd configuration
# or service.
#
#   ftp-test-vsftpd.sh DIR PORT [RATE]
#
# Makes the test user (scripts/test-peer-user.sh), DIR/root (the login folder, owned by it) and
# DIR/vsftpd.conf: 127.0.0.1:PORT only, foreground, local login of that user only, writable,
# passive and active mode; RATE (bytes a second) slows down transfers. The password is checked
# through the sshd PAM service (pam_unix):
# Debian's vsftpd service also asks for a login shell, which the test user has not.
# The caller starts "/usr/sbin/vsftpd DIR/vsftpd.conf" itself (it stops it by pid). Needs root.
set -euo pipefail
dir=$1
port=$2
rate=${3:-0}
"$(dirname "$0")/test-peer-user.sh"
mkdir -p "$dir/root" /var/run/vsftpd/empty
chown hvsftptest "$dir/root"
chmod 0755 "$dir"
echo hvsftptest >"$dir/users"
cat >"$dir/vsftpd.conf" <<CFG
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$dir/root
pam_service_name=sshd
userlist_enable=YES
userlist_deny=NO
userlist_file=$dir/users
secure_chroot_dir=/var/run/vsftpd/empty
pasv_enable=YES
port_enable=YES
seccomp_sandbox=NO
xferlog_enable=NO
local_max_rate=$rate
CFG
