/*
 * Opens a connection to the server from the "Comms" settings list and exposes its two service
 * proxies. The constructor registers the server contract before loading and undoes it if loading
 * or setting the client identifier throws. The destructor works in reverse: it releases the
 * proxies, closes the channel, then unregisters the contract.
 */
#include "client/HalvaneServerIntf.h"

#include "client/EDIClientConsts.h"
#include "client/EDIClientPersistedConfig.h"
#include "contract/ServerContract.h"
#include "foundation/logging/CodeSite.h"

namespace hv {

THalvaneServerIntf::THalvaneServerIntf(TEDIClientPersistedConfig& PersistedConfig,
                                       const TGUID& MessageClientID) {
    HV_TRACE_METHOD("Create");
    RegisterServerContract();
    try {
        LoadConfig(PersistedConfig);
        FChannel.Message->SetClientID(MessageClientID);
    } catch (...) {
        // Undone here because the destructor does not run for a constructor that threw.
        UnregisterServerContract();
        throw;
    }
}

THalvaneServerIntf::~THalvaneServerIntf() {
    // The proxies are released before the channel they were obtained over is closed.
    EDIClientSvc.reset();
    EDIClientRegisterSvc.reset();
    if (FChannel.Channel) {
        try {
            // A failing close is swallowed so the destructor never throws.
            FChannel.Channel->Close();
        } catch (...) {
        }
    }
    UnregisterServerContract();
}

void THalvaneServerIntf::LoadConfig(TEDIClientPersistedConfig& PersistedConfig) {
    TTarvikDataList* comms =
        PersistedConfig.ConfigList.FindByConfigName(EDIClientConsts().Config.Comms.ConfigName);
    HV_ASSERT(comms != nullptr, "settings lack the Comms list");
    TChannelSettings settings = ChooseChannelSettings(*comms);
    // Only the module's channel may be SuperTCP: there the profiles share it.
    if (settings.Channel != TSelectedChannel::HTTP && settings.Channel != TSelectedChannel::TCP)
        throw EHalvaneServerIntfError("Unknown channel type");
    TClientChannel channel = MakeClientChannel(settings);
    LogChannelChoice(settings);
    TRORemoteService remote(channel.Message, channel.Channel);
    EDIClientSvc = remote.Query<IEDIClientSvc>();
    EDIClientRegisterSvc = remote.Query<IEDIClientRegisterSvc>();
    // Settings and channel are stored only after both services were obtained, so an earlier throw
    // leaves the previous ones in place.
    FSettings = std::move(settings);
    FChannel = std::move(channel);
}

} // namespace hv
