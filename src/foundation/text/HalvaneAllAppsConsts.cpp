/*
 * Builds the constants once, on the first call, inside a function-local static, and gives every
 * caller a reference to that single read-only instance. C++ guarantees that concurrent first calls
 * initialize it only once.
 */
#include "foundation/text/HalvaneAllAppsConsts.h"

namespace hv {

const THalvaneAllAppsConsts& HalvaneAllAppsConsts() {
    static const THalvaneAllAppsConsts consts = [] {
        THalvaneAllAppsConsts c;
        c.ProductID = "95A1E6C1-193D-444D-943C-DDF02E67CEE3";
        c.ProductIDNoDashes = "95A1E6C1193D444D943CDDF02E67CEE3";
        c.ProductName = "Halvane";
        c.Registry.RootKey = "HKEY_LOCAL_MACHINE";
        c.Registry.Key = "\\SOFTWARE\\KANDOR\\Halvane\\5.0\\";
        c.CodeSite.Colors.EDIClient = {{223, 176, 255}, {0, 0, 0}};
        c.CodeSite.Colors.Updater = {{255, 255, 0}, {0, 0, 0}};
        c.CodeSite.Categories.Updater = "Updater";
        return c;
    }();
    return consts;
}

} // namespace hv
