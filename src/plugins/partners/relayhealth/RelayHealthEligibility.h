#pragma once
// The RelayHealth eligibility web service (SOAP 1.1, document/literal): its interface Eligibility with
// the four operations and their types (the plug-in sends GetEligibilityEDI), and the deployment's
// settings for it.
//
// The partner's host and namespace are the deployment's; the compiled-in values are placeholders
// under ".invalid". The client service's environment can set them without a new build:
//   HVEDICLIENT_RELAYHEALTH_URL              the service's endpoint
//   HVEDICLIENT_RELAYHEALTH_NAMESPACE        the partner's namespace URI (without the closing "/")
//   HVEDICLIENT_RELAYHEALTH_CA_FILE          PEM file of CAs trusted besides the system's store
//   HVEDICLIENT_RELAYHEALTH_CONNECT_TIMEOUT  seconds to connect (default 30)
//   HVEDICLIENT_RELAYHEALTH_STALL_TIMEOUT    seconds an answer may stand still (default 60)
//   HVEDICLIENT_RELAYHEALTH_TIMEOUT          seconds the whole call may take (default 600)
#include "soap/SoapRemoteInterface.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

inline constexpr const char* RelayHealthNamespace = "http://eligibility.relayhealth.invalid/Eligibility";
inline constexpr const char* RelayHealthEndpointPath =
    "/Interfaces/EligibilityService/Eligibility.serviceagent/EligibilityEndpoint";
inline constexpr const char* RelayHealthProductionUrl =
    "https://eligibility.relayhealth.invalid:443/Interfaces/EligibilityService/Eligibility.serviceagent/"
    "EligibilityEndpoint";

struct TRelayHealthSettings {
    std::string Url = RelayHealthProductionUrl;
    std::string Namespace = RelayHealthNamespace;
    TSoapTransportOptions Transport;

    // The defaults with what the environment sets; a time-out that is not a whole number of
    // seconds from 1 to 3600 raises.
    static TRelayHealthSettings FromEnvironment();
};

// The answer type of GetEligibilityEDI; a member the service left out reads as empty.
struct TResponseEDI {
    std::string ClientInfo;
    std::string EligResponse;
};
using ResponseEDI = TResponseEDI;

// The service's types. Every member is optional (a std::optional: written only when set, and absent
// when the answer leaves it out), except Text of XMLResp.
using TOptText = std::optional<std::string>;

struct ControlInformation {
    TOptText TestIndicator, SubmitterID, UserID, Password, PayerID, ClientInfo;
};
struct ProviderInfo {
    TOptText ProviderTaxID, ProviderID, ProviderNPI, ProviderFirstName, ProviderLastName, ProviderOrgName;
};
struct SearchCriteria {
    TOptText PatientFirstName, PatientMiddleInitial, PatientLastName, PatientBirthDate, PatientSSN, BenefitType,
        DateOfService, ToDateOfService, RelationToInsured, DependentCode, InsuredID, InsuredMemberID,
        InsuredCardID, InsuredCardIssueDate, InsuredSSN, InsuredFirstName, InsuredMiddleInitial, InsuredLastName,
        InsuredBirthDate, PatientGender, EmployerID, GroupNumber, PCPFlag, EmergencyIndicator, PlanCode,
        OtherProviderID, OtherProviderPin, OtherProviderTaxID, OtherData1, OtherData2;
};
struct Request {
    TOptText datetime, submittertraceid, version, SearchOption, ClientInfo;
    std::optional<hv::ControlInformation> ControlInformation;
    std::optional<hv::SearchCriteria> SearchCriteria;
    std::optional<hv::ProviderInfo> ProviderInfo;
};
struct TrackingInformation {
    TOptText Payor, PayorID, Submitter, SubmitterID, UserTraceID, SystemTraceID, TransactionDateTime;
};
struct ParsedResponse {
    TOptText rejectionFound, Code, Desc;
};
struct SearchItem {
    TOptText Field, Value, Item, Code, Description, Detail;
};
using ArrayOfSearchItem = std::vector<SearchItem>;
struct SearchCriteriaResponse {
    TOptText OptionUsed;
    std::optional<ArrayOfSearchItem> SearchItemList;
};
struct Transaction {
    TOptText errorcode, submittertraceID, transactionid, type_ /* element "type" */, version, Bulletin;
    std::optional<hv::TrackingInformation> TrackingInformation;
    std::optional<SearchCriteriaResponse> SearchCriteria;
    TOptText ClientInfo;
    std::optional<hv::ParsedResponse> ParsedResponse;
    TOptText PayerResponseText, PayerResponseEDI, PayerResponseXML, Disclaimer;
};
struct XMLResp {
    std::string Text; // always written
    TOptText Version;
};

class TRelayHealthEligibility;
using Eligibility = TRelayHealthEligibility; // the service's interface, bound to a component

class TRelayHealthEligibility {
public:
    // Bound to a new component at the settings' address (as BindEligibility without description).
    explicit TRelayHealthEligibility(TRelayHealthSettings settings);
    TRelayHealthEligibility(std::shared_ptr<TSoapRemoteInterface> rio, TRelayHealthSettings settings);

    ResponseEDI GetEligibilityXMLtoEDI(const hv::Request& Request) const;
    Transaction GetEligibilityXML(const std::string& UserID, const std::string& Password,
                                  const std::string& SubmitterID, const std::string& ClientInfo,
                                  const std::string& EDI) const;

    // Sends GetEligibilityEDI with the account as HTTP credentials and as the first two
    // arguments. Raises ESoapXmlError before sending when a text cannot travel in XML 1.0, the
    // SOAP layer's errors, and ESoapXmlError when the answer holds no GetEligibilityResult.
    TResponseEDI GetEligibilityEDI(const std::string& UserID, const std::string& Password,
                                   const std::string& SubmitterID, const std::string& ClientInfo,
                                   const std::string& EDI) const;

    Transaction GetEligibility(const hv::Request& Request) const;

    // The SOAP action of an operation.
    static std::string SoapAction(const std::string& operationName);

    TSoapClient& Client() { return FRIO->Client(); }
    TSoapRemoteInterface& RIO() { return *FRIO; }

    // The documents as the service writes and reads them (for tests): XMLResp under an element.
    static void WriteXMLResp(xmlNode* parent, xmlNs* ns, const char* elementName, const XMLResp& value);

private:
    // The answer's result element (GetEligibilityResult or GetEligibilityXMLtoEDIResult).
    TSoapAnswer Send(const char* operation, const TSoapRequest& request, const char* resultName,
                     const xmlNode*& result, const std::string& user, const std::string& password) const;
    TSoapRequest NewCall(const char* operation, xmlNode*& op, xmlNs*& ns) const;
    // the calls that carry an account and an X12 text as plain elements
    TSoapRequest NewAccountCall(const char* operation, const std::string& UserID, const std::string& Password,
                                const std::string& SubmitterID, const std::string& ClientInfo,
                                const std::string& EDI) const;

    TRelayHealthSettings FSettings;
    std::shared_ptr<TSoapRemoteInterface> FRIO;
};

// Eligibility on the component (a new one when none is given; freed again when binding fails). Without
// the description the component's address is Addr, or the production endpoint when Addr is empty;
// with it, the address of port "EligibilityEndpoint" of service "Eligibility.serviceagent" in the
// description read from Addr, or from the production host's
// "/Interfaces/EligibilityService/Eligibility.serviceagent?wsdl".
std::shared_ptr<Eligibility> BindEligibility(bool UseWSDL, const std::string& Addr,
                                             std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                             const TRelayHealthSettings& settings);
// Where the production host serves its service description.
std::string RelayHealthDescriptionUrl(const std::string& endpointUrl);

} // namespace hv
