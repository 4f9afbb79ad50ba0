#pragma once
// Binding unit "TarvikServerClientUpdateLib": the framework's client-update service and the exception it
// raises when it has nothing to offer.
#include "rpc/RO.h"

#include <string>

namespace hv {

inline constexpr const char* TarvikServerClientUpdateLibName = "TarvikServerClientUpdateLib";

// No update to offer; the only server exception that the client catches by class.
HV_RO_EXCEPTION(ETarvikClientUpdateUnavailable, EROException);

class ITarvikClientUpdateSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x59585148, 0x9669, 0x44B2, {0xA1, 0x8A, 0xFC, 0xE5, 0x7E, 0x76, 0xB3, 0x6D}};
    // AppID, AppManifestXML and FileID are single-byte text. True: an update is available and FileID names
    // the file that carries it in the update server's transfer queue.
    virtual bool UpdateToProduct(const std::string& AppID, const std::string& AppManifestXML,
                                 std::string& FileID) = 0;
    virtual bool UpdateToServiceUpdater(const std::string& AppID, const std::string& AppManifestXML,
                                        std::string& FileID) = 0;
};

class TTarvikClientUpdateSvc_Proxy : public TROProxy, public virtual ITarvikClientUpdateSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "TarvikClientUpdateSvc"; }
    bool UpdateToProduct(const std::string& AppID, const std::string& AppManifestXML,
                         std::string& FileID) override;
    bool UpdateToServiceUpdater(const std::string& AppID, const std::string& AppManifestXML,
                                std::string& FileID) override;
};

void RegisterTarvikServerClientUpdateLibIntf();
void UnregisterTarvikServerClientUpdateLibIntf();

} // namespace hv
