#pragma once
// The install and uninstall switches of the client and the updater.
#include "foundation/text/CommandLineSwitches.h"
#include "foundation/system/ServiceManager.h"

#include <optional>
#include <ostream>

namespace hv {

// Carries out INSTALL (checked first) or UNINSTALL with the given back end: success is reported on
// `out` unless SILENT is given, a failure always on `err`. Returns the exit code to end the program
// with (0 done, 1 failed), or nothing when neither switch was given.
std::optional<int> RunServiceInstallSwitches(const TServiceSwitches& switches, const TServiceConfig& config,
                                             IServiceManager& manager, std::ostream& out, std::ostream& err);

} // namespace hv
