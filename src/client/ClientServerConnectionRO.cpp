/*
 * Implements the client's connection to the practice server over the remote-call runtime. The
 * constructor builds one channel from the settings, routes its exception and login hooks to the
 * module, and takes the four service proxies from one remote service over the channel and its
 * message, so all of them share one client identifier. Most calls are forwarded to those proxies.
 * Server events reach TEventHandler on the receiver's thread and run later as work on the module's
 * main queue. HookEvents starts the event subscription, and Close stops the receiver before the
 * channel.
 */
#include "client/ClientServerConnectionRO.h"

#include "client/AppUpdateHelper.h"

#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "client/ServiceDataModule.h"
#include "contract/ServerContract.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"

#include <sys/stat.h>

namespace hv {

// Receives the server's events on the receiver's thread and hands each to the process's main thread.
class TClientServerConnectionRO::TEventHandler : public IEDIClientEvt, public ITarvikGeneralServerEvt {
public:
    // Holds only a reference, so the module must outlive both the handler and any work it has
    // queued.
    explicit TEventHandler(TServiceDataModule& module) : FModule(module) {}

    // The ID is captured by value because the work runs later on the main thread, after the
    // referenced argument may be gone.
    void ActionReady(const std::string& EDIClaimProfileID) override {
        Post([id = EDIClaimProfileID](TServiceDataModule& m) { m.ActionReady(id); });
    }
    void FireAllProfilesNow() override {
        Post([](TServiceDataModule& m) { m.FireAllProfilesNow(); });
    }
    void ConfigurationChanged() override {
        Post([](TServiceDataModule& m) { m.ConfigurationChanged(); });
    }
    void ServerShutdownWarning(int32_t MinutesUntil) override {
        Post([MinutesUntil](TServiceDataModule& m) { m.ServerShutdownWarning(MinutesUntil); });
    }
    void ServerShutdownNow() override {
        Post([](TServiceDataModule& m) { m.ServerShutdownNow(); });
    }
    void ServerShutdownCanceled() override {
        Post([](TServiceDataModule& m) { m.ServerShutdownCanceled(); });
    }
    void ServerShutdownInitiated() override {
        Post([](TServiceDataModule& m) { m.ServerShutdownInitiated(); });
    }

private:
    // The queued lambda captures the module pointer and the work, not this handler. Work already
    // queued therefore stays valid after the connection frees the handler.
    void Post(std::function<void(TServiceDataModule&)> work) {
        TServiceDataModule* module = &FModule;
        FModule.MainQueue().Post([module, work = std::move(work)] { work(*module); });
    }
    TServiceDataModule& FModule;
};

// HTTP, None and any value outside the enum all end at the final return, so every channel gets a
// name.
const char* TClientServerConnectionRO::ChannelComponentName(TSelectedChannel channel) {
    switch (channel) {
    case TSelectedChannel::TCP:
        return "TCPChannel";
    case TSelectedChannel::SuperTCP:
        return "SuperTCPChannel";
    case TSelectedChannel::HTTP:
    case TSelectedChannel::None:
        break;
    }
    return "HTTPChannel";
}

TClientServerConnectionRO::TClientServerConnectionRO(const TChannelSettings& settings,
                                                     TServiceDataModule& module,
                                                     TClientServerConnectionOptions options)
    : FModule(module), FOptions(std::move(options)) {
    FUpdateCheck.ManifestFileName = FOptions.ManifestFileName;
    FUpdateCheck.RetryInterval = FOptions.UpdateRetryInterval;
    FUpdateCheck.CheckInterval = FOptions.UpdateCheckInterval;
    // The contract is registered before anything can throw. The catch below undoes it, because no
    // destructor runs for an object whose constructor failed.
    RegisterServerContract();
    try {
        FChannel = MakeClientChannel(settings);
        const std::string name = ChannelComponentName(settings.Channel);
        TServiceDataModule* m = &FModule;
        // The name is copied into the hook, so the hook needs nothing from this constructor's
        // frame when the channel calls it.
        FChannel.Channel->SetOnException([m, name](TROTransportChannel&, const std::exception& e, bool&) {
            m->ChannelException(name, e);
        });
        FChannel.Channel->SetOnLoginNeeded(
            [m](TROTransportChannel&, const EROException&, bool& retry) { m->ChannelLoginNeeded(retry); });
        // BindServiceInterfaces: every service over the selected channel and the one message.
        TRORemoteService remote(FChannel.Message, FChannel.Channel);
        FEDIClientSvc = remote.Query<IEDIClientSvc>();
        FEDIClientRegisterSvc = remote.Query<IEDIClientRegisterSvc>();
        FAppUpdateSvc = remote.Query<IClientUpdateSvc>();
        FUpdServerToClientFileTransferQueueSvc = remote.Query<IUpdServerToClientFileTransferQueueSvc>();
        // The handler must exist before HookEvents, which registers it with the receiver by raw
        // pointer.
        FHandler = std::make_unique<TEventHandler>(FModule);
        // No dispatcher: the handler itself only posts to the module's main queue.
        FEvents = std::make_unique<TROEventReceiver>(FChannel.Message, FChannel.Channel, nullptr);
        FEvents->SetServiceName("EDIClientSvc");
        FEvents->SetInterval(FOptions.EventIntervalMs);
    } catch (...) {
        UnregisterServerContract();
        throw;
    }
}

// The receiver is freed before the handler because it holds the handler's raw pointer. The
// contract is unregistered last, mirroring the constructor.
TClientServerConnectionRO::~TClientServerConnectionRO() {
    Close();
    FEvents.reset();
    FHandler.reset();
    UnregisterServerContract();
}

bool TClientServerConnectionRO::RegisterClient(const TEDIClientRegistration& EDIClient) {
    TEDIClient record;
    record.EDIClientUnitID = EDIClient.EDIClientUnitID;
    record.EDIClientPassword = EDIClient.EDIClientPassword;
    record.DatabaseName = EDIClient.DatabaseName;
    record.ComputerName = EDIClient.ComputerName;
    // RegistrationAccepted updates the update-check state only when the server accepted the
    // client.
    const bool accepted = FEDIClientRegisterSvc->RegisterClient(&record);
    if (accepted)
        RegistrationAccepted(FUpdateCheck);
    return accepted;
}

std::unique_ptr<TEDIClientConfig> TClientServerConnectionRO::GetConfiguration() {
    std::unique_ptr<TEDIClientConfig> config = FEDIClientSvc->GetConfiguration();
    // A nil record is an empty configuration.
    return config ? std::move(config) : std::make_unique<TEDIClientConfig>();
}

void TClientServerConnectionRO::StillAlive() {
    FEDIClientSvc->StillAlive();
}

void TClientServerConnectionRO::AddToStatus(const std::string& SomeStatus) {
    FEDIClientSvc->AddToStatus(SomeStatus);
}

void TClientServerConnectionRO::UnregisterClient() {
    FEDIClientSvc->UnregisterClient();
}

bool TClientServerConnectionRO::CheckForAppUpdate() {
    // FUpdateCheck carries the retry and check intervals set in the constructor, and it persists
    // between calls.
    return hv::CheckForAppUpdate(FAppUpdateSvc, FUpdServerToClientFileTransferQueueSvc, FUpdateCheck);
}

bool TClientServerConnectionRO::EventsActive() const {
    return FEvents && FEvents->Active();
}

void TClientServerConnectionRO::HookEvents() {
    HV_TRACE_METHOD("HookEvents");
    // Assumes FEvents exists, which a completed constructor guarantees. Both event interfaces are
    // served by the one handler.
    FEvents->RegisterEventHandler(IEDIClientEvt::EventInterfaceName, FHandler.get());
    FEvents->RegisterEventHandler(ITarvikGeneralServerEvt::EventInterfaceName, FHandler.get());
    FEvents->Activate();
}

void TClientServerConnectionRO::UnhookEvents() {
    HV_TRACE_METHOD("UnhookEvents");
    // Does nothing when there is no receiver or it is not active. Failures while stopping are
    // swallowed.
    if (!FEvents || !FEvents->Active())
        return;
    try {
        FEvents->Deactivate();
        FEvents->UnregisterEventHandler(IEDIClientEvt::EventInterfaceName, FHandler.get());
        FEvents->UnregisterEventHandler(ITarvikGeneralServerEvt::EventInterfaceName, FHandler.get());
    } catch (...) {
        // Leaving the subscription behind is harmless: the server drops it with the session.
    }
}

// The two steps are in separate try blocks, so a failed deactivation still lets the channel close.
void TClientServerConnectionRO::Close() noexcept {
    try {
        if (FEvents)
            FEvents->Deactivate();
    } catch (...) {
    }
    try {
        if (FChannel.Channel)
            FChannel.Channel->Close();
    } catch (...) {
    }
}

} // namespace hv
