/*
 * Declares the practice server's EDI services as abstract interfaces with fixed IIDs, and the
 * proxies that turn each interface call into a remote call. The EDI client service carries the
 * work after registration, and the register service admits the client first. The three remaining
 * interfaces add no methods. Each derives from a framework interface and takes a new IID, and its
 * proxy reuses the framework proxy's method bodies while addressing a different service name.
 * RegisterHVSvrCoreIntf and UnregisterHVSvrCoreIntf bind and unbind the unit, and the
 * server-contract start-up runs them after the units this one builds on.
 */
#pragma once
// Binding unit "HVSvrCore": the EDI client and registration services of the practice server, and the
// practice server's own names for the framework's update and transfer services (derived interfaces without
// methods of their own, so these names are the ones on the wire).
#include "contract/HVServerSharedLib_Intf.h"
#include "contract/TarvikServerClientUpdateLib_Intf.h"
#include "contract/TarvikServerFileTransferLib_Intf.h"
#include "rpc/RO.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Name of this binding unit, the counterpart of the framework units' name constants.
inline constexpr const char* HVSvrCoreLibName = "HVSvrCore";

// Everything after registration: configuration, keep-alive, status texts and the files of the profiles.
// Methods in the server's declaration order.
class IEDIClientSvc : public virtual IROInterface {
public:
    // Interface identity. The other units in this contract register each proxy factory under such
    // an IID, so it must stay unique and unchanged.
    static constexpr TGUID IID{0xAB643FE8, 0x3628, 0x4C2D, {0x89, 0x80, 0x4A, 0xC3, 0x3F, 0x00, 0x79, 0xA8}};
    // EDIFiles is passed by const pointer, so the caller keeps ownership and the proxy only reads
    // it while marshalling.
    virtual void ProcessFiles(const std::string& EDIProfileID, const TEDIFiles* EDIFiles) = 0;
    // Returned file lists, actions and configurations come back as unique_ptr, so the caller owns
    // and frees each result.
    virtual std::unique_ptr<TEDIFiles> CheckForOutgoing(const std::string& EDIProfileID) = 0;
    virtual std::unique_ptr<TEDIClientAction> ReadyForNextAction(const std::string& EDIClientID,
                                                                 const std::string& EDIClientProfileID) = 0;
    virtual void EDIClientError() = 0;
    virtual void UpdateActionStatus(const std::string& ActionID, const std::string& StatusMsg,
                                    int32_t Progress) = 0;
    virtual void AddToStatus(const std::string& SomeStatus) = 0;
    virtual void ActionComplete(const std::string& ActionID, bool Successful,
                                const std::string& ResultMsg) = 0;
    virtual void UnregisterClient() = 0;
    virtual bool GetOutgoingFile(const std::string& FileID, const std::string& QueueID,
                                 const std::string& EDIFileType) = 0;
    virtual void EDIFileSent(const std::string& EDIFileID, const std::string& EDIProfileID) = 0;
    virtual void EDIFileDelivered(const std::string& EDIFileID, const std::string& EDIProfileID) = 0;
    virtual std::unique_ptr<TEDIClientConfig> GetConfiguration() = 0;
    virtual void StillAlive() = 0;
};

// Admits the client under its identifier and password.
class IEDIClientRegisterSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x87C1BA64, 0x45B9, 0x4459, {0x99, 0x7E, 0x2B, 0xB3, 0xB0, 0x43, 0x41, 0x30}};
    virtual bool RegisterClient(const TEDIClient* EDIClient) = 0;
};

// Adds nothing but an IID. Virtual inheritance gives TClientUpdateSvc_Proxy a single
// ITarvikClientUpdateSvc subobject, so the framework proxy's overrides also implement this
// interface.
class IClientUpdateSvc : public virtual ITarvikClientUpdateSvc {
public:
    static constexpr TGUID IID{0x2862637B, 0x9919, 0x432C, {0x92, 0xA3, 0x92, 0xFE, 0xC3, 0xA8, 0x01, 0x3F}};
};

class IServerToClientFileTransferQueueSvc : public virtual ITarvikServerToClientFileTransferQueueSvc {
public:
    static constexpr TGUID IID{0x0D28564B, 0xBC73, 0x4030, {0xB3, 0x0E, 0xED, 0x01, 0x30, 0x43, 0x53, 0x19}};
};

class IUpdServerToClientFileTransferQueueSvc : public virtual ITarvikUpdServerToClientFileTransferQueueSvc {
public:
    static constexpr TGUID IID{0x1817B1D8, 0xD7B3, 0x471B, {0x98, 0x4F, 0x96, 0xAA, 0x5D, 0xD2, 0x12, 0x80}};
};

// Client side of IEDIClientSvc: each override sends its method as a remote call to the service
// named by GetDefaultInterfaceName. A method added to the interface needs an override here too, or
// the class stays abstract.
class TEDIClientSvc_Proxy : public TROProxy, public virtual IEDIClientSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "EDIClientSvc"; }
    void ProcessFiles(const std::string& EDIProfileID, const TEDIFiles* EDIFiles) override;
    std::unique_ptr<TEDIFiles> CheckForOutgoing(const std::string& EDIProfileID) override;
    std::unique_ptr<TEDIClientAction> ReadyForNextAction(const std::string& EDIClientID,
                                                         const std::string& EDIClientProfileID) override;
    void EDIClientError() override;
    void UpdateActionStatus(const std::string& ActionID, const std::string& StatusMsg,
                            int32_t Progress) override;
    void AddToStatus(const std::string& SomeStatus) override;
    void ActionComplete(const std::string& ActionID, bool Successful, const std::string& ResultMsg) override;
    void UnregisterClient() override;
    bool GetOutgoingFile(const std::string& FileID, const std::string& QueueID,
                         const std::string& EDIFileType) override;
    void EDIFileSent(const std::string& EDIFileID, const std::string& EDIProfileID) override;
    void EDIFileDelivered(const std::string& EDIFileID, const std::string& EDIProfileID) override;
    std::unique_ptr<TEDIClientConfig> GetConfiguration() override;
    void StillAlive() override;
};

class TEDIClientRegisterSvc_Proxy : public TROProxy, public virtual IEDIClientRegisterSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "EDIClientRegisterSvc"; }
    bool RegisterClient(const TEDIClient* EDIClient) override;
};

// Inherits UpdateToProduct and UpdateToServiceUpdater from the framework proxy and only renames
// the target service, so the same request goes to ClientUpdateSvc instead of
// TarvikClientUpdateSvc.
class TClientUpdateSvc_Proxy : public TTarvikClientUpdateSvc_Proxy, public virtual IClientUpdateSvc {
public:
    using TTarvikClientUpdateSvc_Proxy::TTarvikClientUpdateSvc_Proxy;
    std::string GetDefaultInterfaceName() const override { return "ClientUpdateSvc"; }
};

// Same pattern for the download queue: the four transfer methods come from the framework proxy,
// and only the service name differs.
class TServerToClientFileTransferQueueSvc_Proxy : public TTarvikServerToClientFileTransferQueueSvc_Proxy,
                                                  public virtual IServerToClientFileTransferQueueSvc {
public:
    using TTarvikServerToClientFileTransferQueueSvc_Proxy::TTarvikServerToClientFileTransferQueueSvc_Proxy;
    std::string GetDefaultInterfaceName() const override { return "ServerToClientFileTransferQueueSvc"; }
};

// Second rename in a row. The base proxy already overrides the name with
// TarvikUpdServerToClientFileTransferQueueSvc, and this override replaces it again for the
// practice server's update queue.
class TUpdServerToClientFileTransferQueueSvc_Proxy
    : public TTarvikUpdServerToClientFileTransferQueueSvc_Proxy,
      public virtual IUpdServerToClientFileTransferQueueSvc {
public:
    using TTarvikUpdServerToClientFileTransferQueueSvc_Proxy::
        TTarvikUpdServerToClientFileTransferQueueSvc_Proxy;
    std::string GetDefaultInterfaceName() const override { return "UpdServerToClientFileTransferQueueSvc"; }
};

// Binds this unit's proxies. RegisterServerContract calls it last, after the framework and shared
// units.
void RegisterHVSvrCoreIntf();
void UnregisterHVSvrCoreIntf();

} // namespace hv
