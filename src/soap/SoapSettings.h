#pragma once
// Deployment settings of the SOAP partners read from the environment (hosts, accounts, CA file,
// time-outs), one rule for all of them.
#include <string>

namespace hv::soap {

// Sets value when the variable is set and not empty.
void SettingFromEnv(const char* name, std::string& value);
// Whole seconds from 1 to 3600 when the variable is set and not empty, else seconds; raises on
// anything else.
int SecondsFromEnv(const char* name, int seconds);

} // namespace hv::soap
