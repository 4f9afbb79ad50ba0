/*
 * Declares the libssh entry points that the SFTP client calls, as one table of function pointers
 * that Ssh() fills on its first successful call and then hands out by const reference. The one
 * list of names, HV_SSH_ENTRIES, is expanded twice: here into the fields of TSshApi, and in
 * SshLibrary.cpp into the binding of each field. Keeping both expansions on one list means a
 * declared pointer always has a matching binding. The libssh headers are included so that the
 * entry names and the session, key and attribute types they use are declared for the code that
 * calls them.
 */
#pragma once
// libssh, opened at the first SFTP connection (see foundation/system/LateLibrary.h for why).
#include "foundation/system/LateLibrary.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace hv {

// Each row names one function that libssh exports, spelt exactly as the library spells it, because
// that spelling becomes the field's name. A libssh function can only be reached through Ssh() once
// it has a row here. The rows are in alphabetical order, which makes a missing or duplicated name
// easy to spot. A duplicated row would declare the same field twice and fail to compile.
#define HV_SSH_ENTRIES(X)                                                                                    \
    X(sftp_async_read)                                                                                       \
    X(sftp_async_read_begin)                                                                                 \
    X(sftp_attributes_free)                                                                                  \
    X(sftp_canonicalize_path)                                                                                \
    X(sftp_close)                                                                                            \
    X(sftp_closedir)                                                                                         \
    X(sftp_dir_eof)                                                                                          \
    X(sftp_free)                                                                                             \
    X(sftp_get_error)                                                                                        \
    X(sftp_init)                                                                                             \
    X(sftp_new)                                                                                              \
    X(sftp_open)                                                                                             \
    X(sftp_opendir)                                                                                          \
    X(sftp_readdir)                                                                                          \
    X(sftp_seek64)                                                                                           \
    X(sftp_unlink)                                                                                           \
    X(sftp_write)                                                                                            \
    X(ssh_clean_pubkey_hash)                                                                                 \
    X(ssh_connect)                                                                                           \
    X(ssh_disconnect)                                                                                        \
    X(ssh_free)                                                                                              \
    X(ssh_get_error)                                                                                         \
    X(ssh_get_fingerprint_hash)                                                                              \
    X(ssh_get_publickey_hash)                                                                                \
    X(ssh_get_server_publickey)                                                                              \
    X(ssh_is_connected)                                                                                      \
    X(ssh_key_free)                                                                                          \
    X(ssh_new)                                                                                               \
    X(ssh_options_set)                                                                                       \
    X(ssh_session_is_known_server)                                                                           \
    X(ssh_session_update_known_hosts)                                                                        \
    X(ssh_string_free_char)                                                                                  \
    X(ssh_userauth_password)

// One pointer per entry point, named as the library names it.
struct TSshApi {
    // The list's macro name is passed here, not a call of it, so that HV_LATE_ENTRIES can apply
    // its own per-row macro to every row. This gives one pointer field for each entry point.
    HV_LATE_ENTRIES(HV_SSH_ENTRIES)
};

// The library, loaded once (thread-safe). Throws ESFTPError naming the library and the loader's
// reason when it cannot be loaded; the next call tries again.
const TSshApi& Ssh();

} // namespace hv
