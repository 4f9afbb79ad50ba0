#pragma once
// The whole server contract, and one call that starts (or ends) every binding unit of it.
#include "contract/HVServerSharedLib_Intf.h"
#include "contract/HVSvrCore_Intf.h"
#include "contract/TarvikServerClientUpdateLib_Intf.h"
#include "contract/TarvikServerFileTransferLib_Intf.h"
#include "contract/TarvikServerSharedLib_Intf.h"

namespace hv {

// Runs the start-up of every unit, framework units first. Counted like the units themselves.
void RegisterServerContract();
void UnregisterServerContract();

} // namespace hv
