#pragma once
// hvediclientupd: applies the update that the client staged, as a service (started by the client)
// or in the foreground; then it stops its own service, or ends.
#include "foundation/system/ServiceManager.h"

#include <string>

namespace hv {

// AppendInstanceID of "HVEDIClientUpd", blanks replaced by "_".
std::string UpdaterServiceName();
TServiceConfig UpdaterServiceConfig();
int RunUpdaterProgram(int argc, const char* const* argv);

} // namespace hv
