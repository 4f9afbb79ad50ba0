#pragma once
// The Quest Care360 results hub (SOAP 1.1, RPC/encoded): its port ResultsServicePort with the seven
// operations of the hub (the plug-in calls the three HL7 ones), and the plug-in's service client in
// production or certification mode.
//
// The hub's hosts and namespaces are the deployment's; the compiled-in values are placeholders
// under ".invalid". The client service's environment can set them without a new build:
//   HVEDICLIENT_QUEST_PRODUCTION_URL, HVEDICLIENT_QUEST_CERTIFICATION_URL   the two endpoints
//   HVEDICLIENT_QUEST_NAMESPACE        the interface namespace URI
//   HVEDICLIENT_QUEST_TYPE_NAMESPACE   the namespace of the hub's types
//   HVEDICLIENT_QUEST_CA_FILE, HVEDICLIENT_QUEST_CONNECT_TIMEOUT, HVEDICLIENT_QUEST_STALL_TIMEOUT,
//   HVEDICLIENT_QUEST_TIMEOUT (seconds a whole call may take, default 600)
#include "soap/SoapRemoteInterface.h"

#include <cstdint>
#include <memory>
#include <optional>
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

using HL7Message = TQuestHL7Message;
using HL7ResultsResponse = TQuestHL7ResultsResponse;
using ArrayOfHL7Message = std::vector<HL7Message>;
using ArrayOfString = std::vector<std::string>;

// The hub's types. A nillable member is a std::optional: absent until set, and nil or left out in an
// answer reads as absent.
struct ResultsRequest {
    std::optional<std::string> endDate;
    std::optional<int32_t> maxMessages;
    std::optional<ArrayOfString> providerAccountIds; // left out of the request while unset
    bool retrieveFinalsOnly = false;
    bool retrieveObsoleteResults = false;
    std::optional<std::string> startDate;
};

// Results as text: each entry of HL7Messages is one HL7 message.
struct ResultsResponse {
    ArrayOfString HL7Messages;
    std::optional<bool> isMore;
    std::optional<std::string> requestId;
};

struct Provider {
    std::optional<std::string> description;
    std::optional<std::string> name_; // the element "name"
};

struct ProviderAccount {
    std::optional<std::string> accountId;
    std::optional<std::string> accountName;
    std::optional<std::string> description;
    std::optional<std::string> descriptiveName;
    std::optional<std::string> internalId;
    Provider provider;
};
using ArrayOfProviderAccount = std::vector<ProviderAccount>;

// The hub's port, bound to a remote-interface component (BindResultsServicePort). Every operation is
// one synchronous call; SOAP faults, HTTP and transport errors raise, and an answer of the wrong
// shape raises ESoapXmlError.
class ResultsServicePort {
public:
    ResultsServicePort(std::shared_ptr<TSoapRemoteInterface> rio, const TQuestSettings& settings)
        : FRIO(std::move(rio)), FNamespace(settings.Namespace), FTypeNamespace(settings.TypeNamespace) {}

    ResultsResponse getResults(const ResultsRequest& resultsRequest) const;
    ResultsResponse getMoreResults(const std::string& requestId) const;
    void acknowledgeResults(const std::string& requestId, const ArrayOfString& acknowledgeMessages) const;
    HL7ResultsResponse getHL7Results(const ResultsRequest& resultsRequest) const;
    HL7ResultsResponse getMoreHL7Results(const std::string& requestId) const;
    void acknowledgeHL7Results(const std::string& requestId, const ArrayOfHL7Message& acknowledgeMessages) const;
    ArrayOfProviderAccount getProviderAccounts() const;

    // The answer of getHL7Results / getMoreHL7Results, read from its Body child: references
    // (href / multiRef) resolved, array items of any element name, base64 messages.
    static HL7ResultsResponse ReadHL7ResultsResponse(const xmlNode* bodyChild);
    static ResultsResponse ReadResultsResponse(const xmlNode* bodyChild);
    static ArrayOfProviderAccount ReadProviderAccounts(const xmlNode* bodyChild);

private:
    TSoapRequest NewCall(const char* operation, xmlNode*& op) const;
    void AddResultsRequest(xmlNode* op, const ResultsRequest& r) const;
    TSoapAnswer Send(const TSoapRequest& req) const;

    std::shared_ptr<TSoapRemoteInterface> FRIO;
    std::string FNamespace;
    std::string FTypeNamespace;
};

// ResultsServicePort on the component (a new one when none is given; freed again when binding fails).
// Without the description the component's address is Addr, or the certification endpoint when Addr
// is empty; with it, the address of port "ResultsServicePort" of service "ResultsService" in the
// description read from Addr, or from the certification endpoint with "?wsdl".
std::shared_ptr<ResultsServicePort> BindResultsServicePort(bool UseWSDL, const std::string& Addr,
                                                           std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                                           const TQuestSettings& settings);

class TQuestResultsClient;
using TEDIClientScriptPlugInQuestServiceClient = TQuestResultsClient;

// The plug-in's service client: its SOAP component HTTPRIO and the port bound to it, WebService.
class TQuestResultsClient {
public:
    explicit TQuestResultsClient(TQuestSettings settings);

    void SetModeToTest();
    void SetModeToProduction();
    void SetLogin(const std::string& userName, const std::string& password);
    const std::string& Url() const { return FHTTPRIO->Endpoint.Url; }
    TSoapClient& Client() { return FHTTPRIO->Client(); }
    ResultsServicePort& WebService() { return *FWebService; }

    TQuestHL7ResultsResponse GetHL7Results(int maxMessages) const;
    TQuestHL7ResultsResponse GetMoreHL7Results(const std::string& requestId) const;
    void AcknowledgeHL7Results(const std::string& requestId, const std::vector<TQuestHL7Message>& acks) const;

    static TQuestHL7ResultsResponse ReadHL7ResultsResponse(const xmlNode* bodyChild) {
        return ResultsServicePort::ReadHL7ResultsResponse(bodyChild);
    }

private:
    TQuestSettings FSettings;
    std::shared_ptr<TSoapRemoteInterface> FHTTPRIO;
    std::shared_ptr<ResultsServicePort> FWebService;
};

} // namespace hv
