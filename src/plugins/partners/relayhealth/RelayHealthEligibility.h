#pragma once
// The RelayHealth eligibility web service (SOAP 1.1, document/literal): its one operation that this
// client sends, GetEligibilityEDI, and the deployment's settings for it.
//
// The partner's host and namespace are the deployment's; the compiled-in values are placeholders
// under ".invalid". The client service's environment can set them without a new build:
//   HVEDICLIENT_RELAYHEALTH_URL              the service's endpoint
//   HVEDICLIENT_RELAYHEALTH_NAMESPACE        the partner's namespace URI (without the closing "/")
//   HVEDICLIENT_RELAYHEALTH_CA_FILE          PEM file of CAs trusted besides the system's store
//   HVEDICLIENT_RELAYHEALTH_CONNECT_TIMEOUT  seconds to connect (default 30)
//   HVEDICLIENT_RELAYHEALTH_STALL_TIMEOUT    seconds an answer may stand still (default 60)
#include "soap/SoapClient.h"

#include <string>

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

class TRelayHealthEligibility;
using Eligibility = TRelayHealthEligibility; // the service's port, bound to its endpoint

class TRelayHealthEligibility {
public:
    explicit TRelayHealthEligibility(TRelayHealthSettings settings);

    // Sends GetEligibilityEDI with the account as HTTP credentials and as the first two
    // arguments. Raises ESoapXmlError before sending when a text cannot travel in XML 1.0, the
    // SOAP layer's errors, and ESoapXmlError when the answer holds no GetEligibilityResult.
    TResponseEDI GetEligibilityEDI(const std::string& UserID, const std::string& Password,
                                   const std::string& SubmitterID, const std::string& ClientInfo,
                                   const std::string& EDI) const;

    // The SOAP action of an operation.
    static std::string SoapAction(const std::string& operationName);

    TSoapClient& Client() { return FClient; }

private:
    TRelayHealthSettings FSettings;
    TSoapClient FClient;
};

} // namespace hv
