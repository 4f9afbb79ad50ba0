#pragma once
// Small helpers around the loggers.
#include "foundation/logging/CodeSite.h"

#include <string>

namespace hv {

// The logging settings a component carries (category and its colours).
struct TCodeSiteProperties {
    std::string Category;
    TLogColor CategoryColor{255, 255, 255};
    TLogColor CategoryFontColor{0, 0, 0};
};

namespace TarvikCodeSiteLib {

// Copies category name, colour and font colour to the logger.
void CopyCodeSiteToCodeSiteEx(const TCodeSiteProperties& codeSiteProperties, TCodeSiteLogger& toCodeSiteEx);

// Sends a separator (only when asked), then "System Information", "Version Information",
// "Memory Status" and "Heap Status", each as a name-and-value entry, in this order.
void SendAppStatusInfo(TCodeSiteLogger& aCodeSite, bool includeSeparator);

} // namespace TarvikCodeSiteLib
} // namespace hv
