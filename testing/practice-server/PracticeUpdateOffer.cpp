/*
 * Decides whether the simulator offers an update file. The file must exist as a regular file. When
 * an offered version is given, the client's manifest must name a lower AppVersion, or none, for
 * the offer to go through; the version is read from the manifest XML and compared with it part by
 * part as numbers.
 */
#include "PracticeUpdateOffer.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace hv {

// A string that runs out reads each missing part from an empty substring, which strtol turns into
// 0, so "1.2" and "1.2.0" compare equal and "1.10" beats "1.9" as 10 against 9.
int ComparePracticeVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        auto part = [](const std::string& s, size_t& p) {
            size_t end = s.find('.', p);
            if (end == std::string::npos)
                end = s.size();
            const long v = std::strtol(s.substr(p, end - p).c_str(), nullptr, 10);
            p = end < s.size() ? end + 1 : s.size();
            return v;
        };
        const long x = part(a, i), y = part(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string PracticeManifestAppVersion(const std::string& manifestXML) {
    pugi::xml_document doc;
    if (!doc.load_buffer(manifestXML.data(), manifestXML.size()))
        return "";
    return doc.document_element().child("AppVersion").text().as_string();
}

bool PracticeOffersUpdate(const std::filesystem::path& file, const std::string& offeredVersion,
                          const std::string& manifestXML) {
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return false;
    if (offeredVersion.empty())
        return true;
    const std::string installed = PracticeManifestAppVersion(manifestXML);
    return installed.empty() || ComparePracticeVersions(installed, offeredVersion) < 0;
}

} // namespace hv
