#pragma once
// The one object that is the client: settings, the registration data, the chosen channel and the
// long-lived threads. Creating it starts the client; destroying it is the shutdown.
#include "client/EDIClientPersistedConfig.h"
#include "client/MonitorCodeSiteConfigThread.h"
#include "foundation/Exception.h"
#include "foundation/TarvikEncryption.h"

#include <atomic>
#include <memory>
#include <string>

namespace hv {

HV_DECLARE_EXCEPTION(EServiceDataModuleError, Exception);

enum class TSelectedChannel { None, HTTP, TCP, SuperTCP };
const char* SelectedChannelName(TSelectedChannel channel);

// What the client sends when it registers.
struct TEDIClientRegistration {
    std::string EDIClientUnitID;
    std::string EDIClientPassword; // never logged
    std::string DatabaseName;
    std::string ComputerName;
};

// Channel settings taken from "Comms".
struct TChannelSettings {
    TSelectedChannel Channel = TSelectedChannel::None;
    std::string HTTPURL = "http://localhost:8099/BIN";
    std::string TCPHost = "localhost";
    int32_t TCPPort = 8090;
    bool Encryption = false;
    std::string EncryptionPassphrase; // never logged
};

struct TServiceDataModuleOptions {
    bool IsService = false;
    bool MirrorLogToStderr = false;
    std::string SettingsFileName;                   // empty: the settings folder's SETTINGS.XML
    std::shared_ptr<IRegistryStore> LegacyRegistry; // used only when UseLegacyRegistry
    bool UseLegacyRegistry = false;                 // false: the store beside the settings file
    uint32_t MonitorIntervalInMS = 5000;
    // Shutdown: how often and how long to wait for the unregistration.
    int UnregisterWaitCount = 11;
    uint32_t UnregisterWaitStepInMS = 500;
};

class TServiceDataModule {
public:
    // Runs the creation steps; an exception leaves nothing behind (the destructor of what was
    // built runs) and goes to the caller, which ends the program.
    explicit TServiceDataModule(TServiceDataModuleOptions options);
    ~TServiceDataModule();
    TServiceDataModule(const TServiceDataModule&) = delete;
    TServiceDataModule& operator=(const TServiceDataModule&) = delete;

    bool IsService() const { return FOptions.IsService; }
    TEDIClientPersistedConfig& PersistedConfig() { return *FPersistedConfig; }
    const TEDIClientRegistration& EDIClient() const { return FEDIClient; }
    const TChannelSettings& ChannelSettings() const { return FChannel; }
    bool NeedToRegister() const { return FNeedToRegister; }
    bool NeedToUnregister() const { return FNeedToUnregister; }

    // Reads the settings and prepares the registration data and the channel choice.
    void LoadConfig();
    // The Comms list's channel switches and envelope, checked (HTTP, then TCP, then SuperTCP).
    static TChannelSettings ChooseChannel(TTarvikDataList& comms);

private:
    void InitCodeSite();
    void ApplyLogging(TTarvikDataList& list);

    TServiceDataModuleOptions FOptions;
    std::shared_ptr<ITarvikEncryption> FEncryption;
    std::unique_ptr<TEDIClientPersistedConfig> FPersistedConfig;
    TEDIClientRegistration FEDIClient;
    TChannelSettings FChannel;
    std::atomic<bool> FNeedToRegister{true};
    std::atomic<bool> FNeedToUnregister{false};
    TTimerThreadPtr<TMonitorCodeSiteConfigThread> FMonitorCodeSiteConfigThread;
};

} // namespace hv
