#pragma once
// The client ends of the maker's cloud: the login and data-aggregator services on one TCP channel with
// the cloud's envelope (logging in whenever the cloud asks for it), and the legacy e-prescription service
// on a channel of its own that the script points at a host and port.
#include "contract/HVCloudLib_Intf.h"
#include "rpc/ROProxy.h"
#include "rpc/ROTCPChannel.h"

#include <memory>
#include <string>

namespace hv {

// What a deployment may set about the cloud; the defaults are the product's own values. The read time-out
// is large (a data file can be big) but finite.
struct THVCloudEndpointSettings {
    std::string EncryptionPassphrase = CloudCommunicationEndpointIncludeSharedConsts().DefaultEncryptionPassphrase;
    std::string LegacyEncryptionPassphrase = CloudLegacyDefaultEncryptionPassphrase;
    int ConnectTimeoutMs = 30000;
    int RequestTimeoutMs = 600000;
};
// Process-wide; the client sets it from its settings at start-up, tests set it directly.
THVCloudEndpointSettings HVCloudEndpointSettings();
void SetHVCloudEndpointSettings(const THVCloudEndpointSettings& settings);

class TEDIClientScriptPlugInHVCloudServicesClient {
public:
    TEDIClientScriptPlugInHVCloudServicesClient(); // obtains the proxies; no network
    ~TEDIClientScriptPlugInHVCloudServicesClient();
    TEDIClientScriptPlugInHVCloudServicesClient(const TEDIClientScriptPlugInHVCloudServicesClient&) = delete;
    TEDIClientScriptPlugInHVCloudServicesClient& operator=(const TEDIClientScriptPlugInHVCloudServicesClient&) =
        delete;

    void SetupComms(const std::string& CustomerID, const std::string& VerificationID, const std::string& Password,
                    const std::string& Hostname, int Port, const std::string& EncryptionPassphrase);

    // Raise a clear error while no usable host is set (an empty host or 0.0.0.0 would reach this machine).
    ICloudLoginSvc& CloudLoginSvc();
    ICloudDataAggregatorSvc& CloudDataAggregatorSvc();

    TTCPChannel& TCPChannel() { return *FTCPChannel; }
    TROBinMessage& BinMessage() { return *FBinMessage; }
    std::shared_ptr<TROAESEnvelope> AESEncryptionEnvelope() const { return FBinMessage->Envelope(); }

private:
    void TCPChannelLoginNeeded(TROTransportChannel& Sender, const EROException& Error, bool& Retry);
    void CheckHost() const;

    std::shared_ptr<TTCPChannel> FTCPChannel;
    std::shared_ptr<TROBinMessage> FBinMessage;
    std::shared_ptr<ICloudLoginSvc> FCloudLoginSvc;
    std::shared_ptr<ICloudDataAggregatorSvc> FCloudDataAggregatorSvc;
    std::string FHostname;
    int FPort = 0;
    std::string FCustomerID;
    std::string FPassword;
    std::string FVerificationID;
};

class TEDIClientScriptPlugInHVCloudServicesClientLegacy {
public:
    TEDIClientScriptPlugInHVCloudServicesClientLegacy();
    ~TEDIClientScriptPlugInHVCloudServicesClientLegacy();
    TEDIClientScriptPlugInHVCloudServicesClientLegacy(const TEDIClientScriptPlugInHVCloudServicesClientLegacy&) =
        delete;
    TEDIClientScriptPlugInHVCloudServicesClientLegacy& operator=(
        const TEDIClientScriptPlugInHVCloudServicesClientLegacy&) = delete;

    void SetupComms(const std::string& Hostname, int Port);
    void SendeRx(const std::string& CustomerID, const std::string& NCPDPData);

    TTCPChannel& ROIndyTCPChannel() { return *FChannel; }

private:
    std::shared_ptr<TTCPChannel> FChannel;
    std::shared_ptr<TROBinMessage> FMessage;
    std::shared_ptr<IeRxSvc> FeRxSvc;
    std::string FHostname = "0.0.0.0";
};

} // namespace hv
