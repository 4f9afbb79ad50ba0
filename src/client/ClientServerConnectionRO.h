#pragma once
// The client's connection to the practice server over the remote-call runtime: one channel (HTTP, TCP or
// SuperTCP) with the optional AES envelope, the four services, and the event receiver whose events run on
// the process's main thread (posted to the module's main queue).
#include "client/AppUpdateHelper.h"
#include "client/ClientChannel.h"
#include "client/ClientServerConnection.h"
#include "contract/HVSvrCore_Intf.h"
#include "contract/TarvikServerSharedLib_Intf.h"
#include "rpc/ROEventReceiver.h"

#include <chrono>
#include <memory>
#include <string>

namespace hv {

class TServiceDataModule;

struct TClientServerConnectionOptions {
    // Poll interval of the event receiver on HTTP and TCP (SuperTCP pushes).
    int EventIntervalMs = TROEventReceiver::kDefaultIntervalMs;
    // The manifest sent with the update check; empty: "manifest.xml" in the program folder.
    std::string ManifestFileName;
    // An application update that was staged and not applied is downloaded again no sooner than this.
    std::chrono::milliseconds UpdateRetryInterval = std::chrono::hours(1);
    // While registration fails, the update questions are asked again no sooner than this.
    std::chrono::milliseconds UpdateCheckInterval = std::chrono::minutes(1);
};

class TClientServerConnectionRO : public IClientServerConnection {
public:
    TClientServerConnectionRO(const TChannelSettings& settings, TServiceDataModule& module,
                              TClientServerConnectionOptions options = {});
    ~TClientServerConnectionRO() override;

    bool RegisterClient(const TEDIClientRegistration& EDIClient) override;
    std::unique_ptr<TEDIClientConfig> GetConfiguration() override;
    void StillAlive() override;
    void AddToStatus(const std::string& SomeStatus) override;
    void UnregisterClient() override;
    bool CheckForAppUpdate() override;
    bool EventsActive() const override;
    void HookEvents() override;
    void UnhookEvents() override;
    std::shared_ptr<IEDIClientSvc> EDIClientSvc() override { return FEDIClientSvc; }
    TGUID MessageClientID() const override { return FChannel.Message->ClientID(); }
    void Close() noexcept override;

    // The name of the channel component, as the exception hook reports it.
    static const char* ChannelComponentName(TSelectedChannel channel);

private:
    class TEventHandler;

    TServiceDataModule& FModule;
    TClientServerConnectionOptions FOptions;
    TClientChannel FChannel;
    std::shared_ptr<IEDIClientSvc> FEDIClientSvc;
    std::shared_ptr<IEDIClientRegisterSvc> FEDIClientRegisterSvc;
    std::shared_ptr<IClientUpdateSvc> FAppUpdateSvc;
    std::shared_ptr<IUpdServerToClientFileTransferQueueSvc> FUpdServerToClientFileTransferQueueSvc;
    std::unique_ptr<TEventHandler> FHandler;
    std::unique_ptr<TROEventReceiver> FEvents;
    TAppUpdateCheckState FUpdateCheck;
};

} // namespace hv
