#pragma once
// The Quest Care360 results hub (SOAP 1.1, RPC/encoded): the three operations that collect HL7
// results and acknowledge them, in production or certification mode.
//
// The hub's hosts and namespaces are the deployment's; the compiled-in values are placeholders
// under ".invalid". The client service's environment can set them without a new build:
//   HVEDICLIENT_QUEST_PRODUCTION_URL, HVEDICLIENT_QUEST_CERTIFICATION_URL   the two endpoints
//   HVEDICLIENT_QUEST_NAMESPACE        the interface namespace URI
//   HVEDICLIENT_QUEST_TYPE_NAMESPACE   the namespace of the hub's types
//   HVEDICLIENT_QUEST_CA_FILE, HVEDICLIENT_QUEST_CONNECT_TIMEOUT, HVEDICLIENT_QUEST_STALL_TIMEOUT
#include "soap/SoapClient.h"

#include <string>
#include <vector>

namespace hv {

inline constexpr const char* QuestProductionUrl = "https://care360-hub.invalid/resultsHub/observations/hl7";
inline constexpr const char* QuestCertificationUrl =
    "https://cert.care360-hub.invalid:443/resultsHub/observations/hl7";
inline constexpr const char* QuestNamespace = "http://care360-hub.invalid/resultsHub/observations";
inline constexpr const char* QuestTypeNamespace = "java:com.care360-hub.invalid.results";

struct TQuestSettings {
    std::string ProductionUrl = QuestProductionUrl;
    std::string CertificationUrl = QuestCertificationUrl;
    std::string Namespace = QuestNamespace;
    std::string TypeNamespace = QuestTypeNamespace;
    TSoapTransportOptions Transport;

    static TQuestSettings FromEnvironment();
};

struct TQuestHL7Message {
    std::string ControlId;
    std::string Message; // the bytes as carried (base64 on the wire)
};

struct TQuestHL7ResultsResponse {
    std::vector<TQuestHL7Message> HL7Messages;
    bool IsMore = false;
    std::string RequestId;
};

class TQuestResultsClient;
// The client is both the plug-in's service client and the hub's port it is bound to.
using TEDIClientScriptPlugInQuestServiceClient = TQuestResultsClient;
using ResultsServicePort = TQuestResultsClient;

class TQuestResultsClient {
public:
    explicit TQuestResultsClient(TQuestSettings settings);

    void SetModeToTest();
    void SetModeToProduction();
    void SetLogin(const std::string& userName, const std::string& password);
    const std::string& Url() const { return FEndpoint.Url; }
    TSoapClient& Client() { return FClient; }

    TQuestHL7ResultsResponse GetHL7Results(int maxMessages) const;
    TQuestHL7ResultsResponse GetMoreHL7Results(const std::string& requestId) const;
    void AcknowledgeHL7Results(const std::string& requestId, const std::vector<TQuestHL7Message>& acks) const;

    // The answer of getHL7Results / getMoreHL7Results, read from its Body child: references
    // (href / multiRef) resolved, array items of any element name, base64 messages.
    static TQuestHL7ResultsResponse ReadHL7ResultsResponse(const xmlNode* bodyChild);

private:
    TSoapRequest NewCall(const char* operation, xmlNode*& op) const;

    TQuestSettings FSettings;
    TSoapClient FClient;
    TSoapEndpoint FEndpoint;
};

} // namespace hv
