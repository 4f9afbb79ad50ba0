#pragma once
// The optional instance identifier of an installation (SETTINGS.XML, element
// /EDIClientSettings/InstanceID): it qualifies the service names of all three programs.
#include <string>

namespace hv {

// Folder of SETTINGS.XML (with trailing "/"): the program folder, or HVEDICLIENT_HOME when set
// (several installations side by side, and tests).
std::string EDIClientSettingsFolder();

// Read once per process from the settings file, then cached; "" when absent, empty or when the
// file is not well-formed XML.
std::string GetInstanceID();
// Name + "_" + identifier, or the name unchanged without an identifier.
std::string AppendInstanceID(const std::string& Name);

// The identifier one settings file holds (no caching).
std::string ReadInstanceIDFromFile(const std::string& fileName);
// Forgets the cached identifier (tests).
void ResetInstanceIDCache();

} // namespace hv
