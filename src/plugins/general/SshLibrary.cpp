/*
 * Binds the libssh entry points listed in HV_SSH_ENTRIES through LateLibrary and rethrows a loader
 * failure as ESFTPError.
 */
#include "plugins/general/SshLibrary.h"

#include "plugins/general/SFTPClient.h"

namespace hv {

const TSshApi& Ssh() {
    try {
        return LateLibrary<TSshApi>("libssh.so.4", "SSH",
                                    [](const TLateLibrary& lib, TSshApi& a) { HV_LATE_BIND(HV_SSH_ENTRIES) });
    } catch (const ELateLibraryError& e) {
        throw ESFTPError(e.Message());
    }
}

} // namespace hv
