/*
 * Client proxy bodies and start-up for the framework's client-update unit. Both update queries
 * share one marshalling helper. A per-unit counter makes the first registration bind the exception
 * and the proxy, and the last unregistration remove them.
 */
#include "contract/TarvikServerClientUpdateLib_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>

namespace hv {

namespace {
// Both methods are marshalled alike: AppID and AppManifestXML in, then "Result" and FileID back.
bool CallUpdate(TROProxy& proxy, const char* method, const std::string& AppID,
                const std::string& AppManifestXML, std::string& FileID) {
    // Cleared before the call so that, if Dispatch throws, the caller is not left holding its
    // earlier FileID.
    FileID.clear();
    TROCall call(proxy, method);
    call.Request().WriteAnsiString("AppID", AppID);
    call.Request().WriteAnsiString("AppManifestXML", AppManifestXML);
    TROSerializer& response = call.Dispatch();
    bool result = response.ReadBoolean("Result");
    FileID = response.ReadAnsiString("FileID");
    return result;
}
std::atomic<int> GTarvikServerClientUpdateLibUnitCount{0};
} // namespace

bool TTarvikClientUpdateSvc_Proxy::UpdateToProduct(const std::string& AppID,
                                                   const std::string& AppManifestXML, std::string& FileID) {
    return CallUpdate(*this, "UpdateToProduct", AppID, AppManifestXML, FileID);
}

bool TTarvikClientUpdateSvc_Proxy::UpdateToServiceUpdater(const std::string& AppID,
                                                          const std::string& AppManifestXML,
                                                          std::string& FileID) {
    return CallUpdate(*this, "UpdateToServiceUpdater", AppID, AppManifestXML, FileID);
}

void RegisterTarvikServerClientUpdateLibIntf() {
    // Only the call that finds the counter at 0 registers; a second call just raises it to 2.
    if (GTarvikServerClientUpdateLibUnitCount++ != 0)
        return;
    RORegistry().RegisterException("ETarvikClientUpdateUnavailable",
                                   RoExceptionFactory<ETarvikClientUpdateUnavailable>());
    RORegistry().RegisterProxy(ITarvikClientUpdateSvc::IID, RoProxyFactory<TTarvikClientUpdateSvc_Proxy>());
}

void UnregisterTarvikServerClientUpdateLibIntf() {
    // With the counter at 2, the first call drops it to 1 and returns, and the second reaches 0
    // and removes both entries. At 0 it does nothing, so the counter never goes negative.
    if (GTarvikServerClientUpdateLibUnitCount.load() <= 0 || --GTarvikServerClientUpdateLibUnitCount != 0)
        return;
    RORegistry().UnregisterException("ETarvikClientUpdateUnavailable");
    RORegistry().UnregisterProxy(ITarvikClientUpdateSvc::IID);
}

} // namespace hv
