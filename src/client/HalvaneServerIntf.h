#pragma once
// A profile's own connection to the practice server (HTTP or TCP; under SuperTCP the profiles share the
// module's channel instead). Its message carries the client identifier of the module's message, so the
// server sees every profile's calls as coming from the same client.
#include "client/ClientChannel.h"
#include "contract/HVSvrCore_Intf.h"
#include "foundation/Exception.h"
#include "foundation/text/Guid.h"

#include <memory>

namespace hv {

class TEDIClientPersistedConfig;

HV_DECLARE_EXCEPTION(EHalvaneServerIntfError, Exception);

class THalvaneServerIntf {
public:
    // Reads "Comms" of the settings (LoadConfig), then takes MessageClientID as the message's client
    // identifier. Raises "Unknown channel type" when neither HTTP nor TCP is switched on.
    THalvaneServerIntf(TEDIClientPersistedConfig& PersistedConfig, const TGUID& MessageClientID);
    ~THalvaneServerIntf();
    THalvaneServerIntf(const THalvaneServerIntf&) = delete;
    THalvaneServerIntf& operator=(const THalvaneServerIntf&) = delete;

    // Chooses the channel (HTTP, then TCP), sets the envelope and obtains the services.
    void LoadConfig(TEDIClientPersistedConfig& PersistedConfig);

    TSelectedChannel SelectedChannel() const { return FSettings.Channel; }
    const std::shared_ptr<TROBinMessage>& Message() const { return FChannel.Message; }
    const std::shared_ptr<TROTransportChannel>& Channel() const { return FChannel.Channel; }

    // The EDI client service over this connection's channel.
    std::shared_ptr<IEDIClientSvc> EDIClientSvc;
    // Wired like the module's, never called by a profile.
    std::shared_ptr<IEDIClientRegisterSvc> EDIClientRegisterSvc;

private:
    TChannelSettings FSettings;
    TClientChannel FChannel;
};

} // namespace hv
