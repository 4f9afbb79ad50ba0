/*
 * Starts and ends the whole server contract with one call each. Registration runs the framework
 * units first, then the practice server's shared and core units, and unregistration walks the same
 * units in reverse order.
 */
#include "contract/ServerContract.h"

namespace hv {

void RegisterServerContract() {
    RegisterTarvikServerSharedLibIntf();
    RegisterTarvikServerClientUpdateLibIntf();
    RegisterTarvikServerFileTransferLibIntf();
    RegisterHVServerSharedLibIntf();
    RegisterHVSvrCoreIntf();
}

void UnregisterServerContract() {
    UnregisterHVSvrCoreIntf();
    UnregisterHVServerSharedLibIntf();
    UnregisterTarvikServerFileTransferLibIntf();
    UnregisterTarvikServerClientUpdateLibIntf();
    UnregisterTarvikServerSharedLibIntf();
}

} // namespace hv
