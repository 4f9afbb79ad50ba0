#pragma once
// What the client's main loop needs of the practice server, over whichever channel was chosen:
// registration, configuration, keep-alive, status, unregistration, the update check and the
// event subscription. The remote-call binding implements it.
#include "contract/HVServerSharedLib_Intf.h"
#include "contract/HVSvrCore_Intf.h"
#include "foundation/text/Guid.h"

#include <memory>
#include <string>

namespace hv {

struct TEDIClientRegistration;

class IClientServerConnection {
public:
    virtual ~IClientServerConnection() = default;
    // False: the server refused the client.
    virtual bool RegisterClient(const TEDIClientRegistration& EDIClient) = 0;
    // The configuration with the profiles and the cloud settings; never null.
    virtual std::unique_ptr<TEDIClientConfig> GetConfiguration() = 0;
    virtual void StillAlive() = 0;
    virtual void AddToStatus(const std::string& SomeStatus) = 0;
    virtual void UnregisterClient() = 0;
    // True only when an update was staged and the updater started (the main thread then stops).
    virtual bool CheckForAppUpdate() = 0;
    virtual bool EventsActive() const = 0;
    virtual void HookEvents() = 0;
    virtual void UnhookEvents() = 0;
    // The EDI client service over this connection (the profiles' service under SuperTCP).
    virtual std::shared_ptr<IEDIClientSvc> EDIClientSvc() = 0;
    // The client identifier of this connection's message; every profile's connection takes it.
    virtual TGUID MessageClientID() const = 0;
    // Closes the channel at the end of the shutdown; must not raise.
    virtual void Close() noexcept {}
};

} // namespace hv
