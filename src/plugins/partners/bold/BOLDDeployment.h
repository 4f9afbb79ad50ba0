#pragma once
// Everything about the BOLD registry that a deployment supplies or may change, in one place: the
// service addresses and namespace, the two accounts and vendor keys, the CA file and time-outs.
//
// The compiled-in values are the defaults. Each can be set for the client service through its
// environment (the service unit's Environment= lines), so that a deployment supplies its hosts and
// its accounts without a new build:
//   HVEDICLIENT_BOLD_PRODUCTION_URL, HVEDICLIENT_BOLD_TEST_URL          service addresses
//   HVEDICLIENT_BOLD_PRODUCTION_USER, HVEDICLIENT_BOLD_PRODUCTION_PASSWORD
//   HVEDICLIENT_BOLD_TEST_USER, HVEDICLIENT_BOLD_TEST_PASSWORD          HTTP accounts
//   HVEDICLIENT_BOLD_PRODUCTION_VENDOR_KEY, HVEDICLIENT_BOLD_TEST_VENDOR_KEY
//   HVEDICLIENT_BOLD_CA_FILE          PEM file of CAs trusted besides the system's store
//   HVEDICLIENT_BOLD_CONNECT_TIMEOUT  seconds to connect (default 30)
//   HVEDICLIENT_BOLD_STALL_TIMEOUT    seconds an answer may stand still (default 60)
//   HVEDICLIENT_BOLD_TIMEOUT          seconds the whole call may take (default 600)
#include "soap/SoapClient.h"

#include <string>

namespace hv {

// The registry's XML namespace; SOAP actions are this, "/" and the operation's name.
inline constexpr const char* BOLDServiceNamespace = "http://www.bold-registry.invalid/Bold";
inline constexpr const char* BOLDServicePath = "/bold/BoldService.asmx";
// The deployment supplies the real host names (the registry's production and staging hosts).
inline constexpr const char* BOLDProductionServiceUrl = "https://bold-registry.invalid/bold/BoldService.asmx";
inline constexpr const char* BOLDTestServiceUrl = "https://stage.bold-registry.invalid/bold/BoldService.asmx";

// One mode's endpoint, account and vendor key.
struct TBOLDAccount {
    std::string Url;
    std::string UserName;
    std::string Password;
    std::string VendorKey;
};

struct TBOLDServiceSettings {
    TBOLDAccount Production;
    TBOLDAccount Test;
    TSoapTransportOptions Transport;

    // The compiled-in defaults.
    static TBOLDServiceSettings Defaults();
    // The defaults with what the environment sets (see above); a time-out that is not a whole
    // number of seconds from 1 to 3600 raises.
    static TBOLDServiceSettings FromEnvironment();
};

} // namespace hv
