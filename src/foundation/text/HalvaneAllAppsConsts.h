#pragma once
// Product-wide constants shared by the client, the administrator and the updater.
#include "foundation/logging/CodeSite.h"

#include <string>

namespace hv {

struct TCodeSiteColorPair {
    TLogColor Color;
    TLogColor FontColor;
};

struct THalvaneAllAppsConsts {
    std::string ProductID;         // read by no part of the system
    std::string ProductIDNoDashes; // read by no part of the system
    std::string ProductName;
    struct {
        std::string RootKey; // the legacy registry root
        std::string Key;     // the legacy settings key; the client's lists lie under "EDIClient\"
    } Registry;
    struct {
        // One pair per program of the product family; this system uses these two.
        struct {
            TCodeSiteColorPair EDIClient;
            TCodeSiteColorPair Updater;
        } Colors;
        struct {
            std::string Updater;
        } Categories;
    } CodeSite;
};

const THalvaneAllAppsConsts& HalvaneAllAppsConsts();

} // namespace hv
