#include "client/ServiceDataModule.h"

#include "client/ClientLogging.h"
#include "client/EDIClientConsts.h"
#include "foundation/CodeSite.h"
#include "foundation/Codec.h"
#include "foundation/HalvaneEncryption.h"
#include "foundation/TarvikLibFiles.h"

namespace hv {

const char* SelectedChannelName(TSelectedChannel channel) {
    switch (channel) {
    case TSelectedChannel::HTTP:
        return "HTTP";
    case TSelectedChannel::TCP:
        return "TCP";
    case TSelectedChannel::SuperTCP:
        return "SuperTCP";
    case TSelectedChannel::None:
        break;
    }
    return "none";
}

TServiceDataModule::TServiceDataModule(TServiceDataModuleOptions options) : FOptions(std::move(options)) {
    InitCodeSite();
    HV_TRACE_METHOD("DataModuleCreate");
    FEncryption = std::make_shared<THalvaneEncryption>();
    FNeedToRegister = true;
    FNeedToUnregister = false;
    const std::string fileName = FOptions.SettingsFileName.empty()
                                     ? TEDIClientPersistedConfig::PersistedConfigFilePath()
                                     : FOptions.SettingsFileName;
    FPersistedConfig = std::make_unique<TEDIClientPersistedConfig>(
        FEncryption, fileName,
        FOptions.UseLegacyRegistry ? FOptions.LegacyRegistry
                                   : TEDIClientPersistedConfig::LegacyRegistryStore());
    LoadConfig();
    TTarvikDataList* logging = FPersistedConfig->ConfigList.FindByConfigName("Logging");
    FMonitorCodeSiteConfigThread = MakeTimerThread<TMonitorCodeSiteConfigThread>(
        fileName, logging, FOptions.MonitorIntervalInMS, std::string("TMonitorCodeSiteConfigThread"), false,
        [this](TTarvikDataList& list) { ApplyLogging(list); });
}

TServiceDataModule::~TServiceDataModule() {
    CodeSite().Send("TServiceDataModule.DataModuleDestroy");
    FNeedToUnregister = true;
    if (FMonitorCodeSiteConfigThread)
        FMonitorCodeSiteConfigThread->Kill();
    FMonitorCodeSiteConfigThread.reset();
    if (FPersistedConfig) {
        try {
            FPersistedConfig->WriteAll();
        } catch (const std::exception& e) {
            CodeSite().SendException("Settings not written back", e);
        }
    }
    FEncryption.reset();
}

void TServiceDataModule::InitCodeSite() {
    // Logging stays off until the "Logging" list is applied; terminal mode shows it at once.
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    dispatcher.SetEnabled(false);
    if (FOptions.MirrorLogToStderr) {
        dispatcher.SetDestinations({std::make_shared<TStreamLogDestination>(stderr)});
        dispatcher.SetEnabled(true);
    } else {
        dispatcher.SetDestinations({});
    }
    CodeSite().SendSeparator();
    CodeSite().Send("Computer", TarvikLib::ComputerName());
    const TTarvikLibMemoryStatusResult memory = TarvikLib::MemoryStatus();
    CodeSite().Send("Memory (MiB free/total)",
                    std::to_string(memory.Free) + "/" + std::to_string(memory.Total));
}

void TServiceDataModule::ApplyLogging(TTarvikDataList& list) {
    ApplyClientLoggingConfig(list, FOptions.MirrorLogToStderr);
}

TChannelSettings TServiceDataModule::ChooseChannel(TTarvikDataList& comms) {
    const auto& c = EDIClientConsts().Config.Comms;
    auto item = [&](const std::string& name) -> TTarvikDataListItem& {
        TTarvikDataListItem* found = comms.LookUp(name);
        HV_ASSERT(found != nullptr, ("Comms list lacks item " + name).c_str());
        return *found;
    };
    TChannelSettings result;
    result.Encryption = item(c.Encryption).AsBoolean();
    result.EncryptionPassphrase = item(c.EncryptionPassphrase).AsString();
    if (item(c.HTTPBinEnabled).AsBoolean()) {
        result.Channel = TSelectedChannel::HTTP;
        result.HTTPURL = item(c.HTTPURL).AsString();
    } else if (item(c.TCPEnabled).AsBoolean() || item(c.SuperTCPEnabled).AsBoolean()) {
        result.Channel = item(c.TCPEnabled).AsBoolean() ? TSelectedChannel::TCP : TSelectedChannel::SuperTCP;
        result.TCPHost = item(c.TCPHost).AsString();
        result.TCPPort = item(c.TCPPort).AsInteger();
    }
    if (result.Channel != TSelectedChannel::None && result.Encryption)
        HV_ASSERT(!result.EncryptionPassphrase.empty(),
                  "Encryption Passphrase cannot be blank if encryption is enabled!");
    return result;
}

void TServiceDataModule::LoadConfig() {
    HV_TRACE_METHOD("LoadConfig");
    FPersistedConfig->ReadAll();
    ApplyLogging(*FPersistedConfig->ConfigList.FindByConfigName("Logging"));
    CodeSite().SendSeparator();
    CodeSite().Send("Running as service", FOptions.IsService ? "True" : "False");

    const auto& c = EDIClientConsts().Config;
    TTarvikDataList& main = *FPersistedConfig->ConfigList.FindByConfigName(c.ConfigName);
    FEDIClient.EDIClientUnitID = main.LookUp(c.ID)->AsString();
    CodeSite().Send("EDIClientID", FEDIClient.EDIClientUnitID);
    const std::string password = main.LookUp(c.Password)->AsString();
    if (!password.empty())
        FEDIClient.EDIClientPassword = Cp1252ToUtf8(
            FEncryption->DecryptString(Utf8ToCp1252(password), Utf8ToCp1252(FEDIClient.EDIClientUnitID)));

    TTarvikDataList& comms = *FPersistedConfig->ConfigList.FindByConfigName(c.Comms.ConfigName);
    FEDIClient.DatabaseName = comms.LookUp(c.Comms.DatabaseName)->AsString();
    CodeSite().Send("DatabaseName", FEDIClient.DatabaseName);
    FChannel = ChooseChannel(comms);
    switch (FChannel.Channel) {
    case TSelectedChannel::HTTP:
        CodeSite().Send("Using HTTP Bin", FChannel.HTTPURL);
        break;
    case TSelectedChannel::TCP:
        CodeSite().Send("Using TCP", FChannel.TCPHost + ":" + std::to_string(FChannel.TCPPort));
        break;
    case TSelectedChannel::SuperTCP:
        CodeSite().Send("Using Super TCP", FChannel.TCPHost + ":" + std::to_string(FChannel.TCPPort));
        break;
    case TSelectedChannel::None:
        break;
    }
    FEDIClient.ComputerName = TarvikLib::ComputerName();
}

} // namespace hv
