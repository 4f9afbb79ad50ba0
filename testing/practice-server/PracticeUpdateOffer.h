#pragma once
// The simulator's rule for offering an update: the offered file must be in the updates folder, and
// when updates.ini gives the offered version, only a client whose installed manifest names a lower
// AppVersion (or none) gets the offer, so an updated client is not offered the same update again.
#include <filesystem>
#include <string>

namespace hv {

// Dotted versions compared part by part as numbers ("1.10" > "1.9"); missing parts count as 0.
int ComparePracticeVersions(const std::string& a, const std::string& b);
// The text of the manifest's AppVersion element (a child of the root), or "".
std::string PracticeManifestAppVersion(const std::string& manifestXML);
bool PracticeOffersUpdate(const std::filesystem::path& file, const std::string& offeredVersion,
                          const std::string& manifestXML);

} // namespace hv
