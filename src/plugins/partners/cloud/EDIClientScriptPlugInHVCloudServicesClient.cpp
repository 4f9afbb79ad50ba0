/*
 * Implements the two cloud clients declared in the header, sharing one process-wide set of
 * endpoint settings behind a mutex. Each constructor copies the current settings, builds a TCP
 * channel with their time-outs and an AES envelope, and obtains service proxies. SetupComms then
 * points the channel at the script's host and port and stores the credentials. The data client
 * hands out its proxies only after CheckHost passes, and logs in from the channel's login-needed
 * callback.
 */
#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloudServicesClient.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "rpc/ROEnvelope.h"

#include <mutex>

namespace hv {
namespace {

// Guards Settings(); readers get a copy, so no caller holds a reference while another thread
// assigns new settings.
std::mutex GSettingsLock;
THVCloudEndpointSettings& Settings() {
    static THVCloudEndpointSettings settings;
    return settings;
}

// The channel starts on the default port and takes its time-outs now, so settings changed later
// reach only clients built afterwards.
std::shared_ptr<TTCPChannel> NewChannel(const std::string& host, const THVCloudEndpointSettings& settings) {
    auto channel = std::make_shared<TTCPChannel>(host, static_cast<uint16_t>(HalvaneCloudConsts().DefaultPort));
    TROChannelTimeouts timeouts;
    timeouts.ConnectTimeoutMs = settings.ConnectTimeoutMs;
    timeouts.RequestTimeoutMs = settings.RequestTimeoutMs;
    channel->SetTimeouts(timeouts);
    return channel;
}

// Example: 0 and 70000 give false; 1 and 65535 give true.
bool IsUsablePort(int port) { return port >= 1 && port <= 65535; }

// On Linux an empty host or 0.0.0.0 reaches this machine, never the cloud.
bool IsUsableHost(const std::string& host) { return !host.empty() && host != "0.0.0.0"; }

} // namespace

THVCloudEndpointSettings HVCloudEndpointSettings() {
    std::lock_guard lock(GSettingsLock);
    return Settings();
}

void SetHVCloudEndpointSettings(const THVCloudEndpointSettings& settings) {
    std::lock_guard lock(GSettingsLock);
    Settings() = settings;
}

TEDIClientScriptPlugInHVCloudServicesClient::TEDIClientScriptPlugInHVCloudServicesClient() {
    const THVCloudEndpointSettings settings = HVCloudEndpointSettings();
    // The host starts empty, so CheckHost raises on every proxy request until SetupComms supplies
    // a usable host.
    FTCPChannel = NewChannel("", settings);
    FBinMessage = std::make_shared<TROBinMessage>();
    // The marker is the cloud's from the start; SetupComms sets the passphrase before any call.
    FBinMessage->SetEnvelope(std::make_shared<TROAESEnvelope>(
        CloudCommunicationEndpointIncludeSharedConsts().AESEnvelopeMarker, settings.EncryptionPassphrase));
    // The lambda captures this; the destructor clears it first, since the shared channel may
    // outlive this client.
    FTCPChannel->SetOnLoginNeeded([this](TROTransportChannel& sender, const EROException& e, bool& retry) {
        TCPChannelLoginNeeded(sender, e, retry);
    });
    TRORemoteService loginComp(FBinMessage, FTCPChannel, "CloudLoginSvc");
    // The component's own name is not what travels: requests name "CloudDataAggregatorSvc".
    TRORemoteService dataComp(FBinMessage, FTCPChannel, "DataAggregateSvc");
    FCloudLoginSvc = loginComp.Query<ICloudLoginSvc>();
    FCloudDataAggregatorSvc = dataComp.Query<ICloudDataAggregatorSvc>();
}

TEDIClientScriptPlugInHVCloudServicesClient::~TEDIClientScriptPlugInHVCloudServicesClient() {
    // Cleared before the proxies are released so the channel can no longer reach this object
    // during or after destruction.
    FTCPChannel->SetOnLoginNeeded(nullptr);
    FCloudDataAggregatorSvc.reset();
    FCloudLoginSvc.reset();
}

void TEDIClientScriptPlugInHVCloudServicesClient::SetupComms(const std::string& CustomerID,
                                                            const std::string& VerificationID,
                                                            const std::string& Password, const std::string& Hostname,
                                                            int Port, const std::string& EncryptionPassphrase) {
    HV_TRACE_METHOD("SetupComms");
    CodeSite().Send("Hostname", Hostname);
    CodeSite().Send("Port", std::to_string(Port));
    CodeSite().Send("CustomerID", CustomerID);
    // Settings are taken as they come (the profile is built whatever the server sent); a call with a
    // host or port that cannot be used raises a clear error instead of connecting.
    FTCPChannel->SetHost(Hostname);
    // An unusable port puts 0 on the channel but FPort keeps the raw value; for example 70000
    // leaves the channel on 0, and CheckHost's error names 70000.
    FTCPChannel->SetPort(IsUsablePort(Port) ? static_cast<uint16_t>(Port) : 0);
    FPort = Port;
    // The envelope is replaced as a whole, so the constructor's default passphrase stops applying
    // from here on.
    FBinMessage->SetEnvelope(std::make_shared<TROAESEnvelope>(
        CloudCommunicationEndpointIncludeSharedConsts().AESEnvelopeMarker, EncryptionPassphrase));
    FHostname = Hostname;
    FCustomerID = CustomerID;
    FVerificationID = VerificationID;
    FPassword = Password;
}

// The host is checked before the port, so with both unusable only the host is reported.
void TEDIClientScriptPlugInHVCloudServicesClient::CheckHost() const {
    if (!IsUsableHost(FHostname))
        throw Exception("The cloud connection is not set up: the profile's configuration has no cloud host (\"" +
                        FHostname + "\")");
    if (!IsUsablePort(FPort))
        throw Exception("The cloud connection is not set up: the cloud port is out of range: " + std::to_string(FPort));
}

ICloudLoginSvc& TEDIClientScriptPlugInHVCloudServicesClient::CloudLoginSvc() {
    CheckHost();
    return *FCloudLoginSvc;
}

ICloudDataAggregatorSvc& TEDIClientScriptPlugInHVCloudServicesClient::CloudDataAggregatorSvc() {
    CheckHost();
    return *FCloudDataAggregatorSvc;
}

// The channel calls this when the cloud answers that a login is needed, and repeats the pending call once
// when Retry is set; a second request for a login then reaches the caller as an error.
void TEDIClientScriptPlugInHVCloudServicesClient::TCPChannelLoginNeeded(TROTransportChannel& /*Sender*/,
                                                                        const EROException& /*Error*/,
                                                                        bool& Retry) {
    HV_TRACE_METHOD("TCPChannelLoginNeeded");
    // Goes through CloudLoginSvc(), so CheckHost runs here too, and it uses the credentials stored
    // by SetupComms; a refusal raises instead of setting Retry.
    if (!CloudLoginSvc().Login(FCustomerID, FVerificationID, FPassword, HalvaneCloudConsts().APIID))
        throw Exception("The cloud refused the login of customer " + FCustomerID);
    Retry = true;
}

TEDIClientScriptPlugInHVCloudServicesClientLegacy::TEDIClientScriptPlugInHVCloudServicesClientLegacy() {
    const THVCloudEndpointSettings settings = HVCloudEndpointSettings();
    FChannel = NewChannel(FHostname, settings);
    FMessage = std::make_shared<TROBinMessage>();
    // The legacy marker and passphrase are fixed at construction; SetupComms below changes only
    // host and port.
    FMessage->SetEnvelope(std::make_shared<TROAESEnvelope>(CloudLegacyEnvelopeMarker,
                                                           settings.LegacyEncryptionPassphrase));
    FeRxSvc = TRORemoteService(FMessage, FChannel, "eRxSvc").Query<IeRxSvc>();
}

TEDIClientScriptPlugInHVCloudServicesClientLegacy::~TEDIClientScriptPlugInHVCloudServicesClientLegacy() {
    FeRxSvc.reset();
}

void TEDIClientScriptPlugInHVCloudServicesClientLegacy::SetupComms(const std::string& Hostname, int Port) {
    HV_TRACE_METHOD("SetupComms");
    CodeSite().Send("Hostname", Hostname);
    CodeSite().Send("Port", std::to_string(Port));
    // Unlike the data client, a bad port raises at once, before host or port are changed on the
    // channel.
    if (!IsUsablePort(Port))
        throw Exception("Port out of range: " + std::to_string(Port));
    FChannel->SetHost(Hostname);
    FChannel->SetPort(static_cast<uint16_t>(Port));
    FHostname = Hostname;
}

void TEDIClientScriptPlugInHVCloudServicesClientLegacy::SendeRx(const std::string& CustomerID,
                                                               const std::string& NCPDPData) {
    HV_TRACE_METHOD("SendeRx");
    CodeSite().Send("CustomerID", CustomerID);
    CodeSite().Send("NCPDPData", NCPDPData);
    // Only the host is checked; SetupComms has already rejected any port outside 1 to 65535.
    if (!IsUsableHost(FHostname))
        throw Exception("The e-prescription connection is not set up: call HVCloud.SetupComms with the host first");
    FeRxSvc->SendRx(CustomerID, NCPDPData);
}

} // namespace hv
