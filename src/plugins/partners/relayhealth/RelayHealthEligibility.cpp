#include "plugins/partners/relayhealth/RelayHealthEligibility.h"

#include "soap/SoapSettings.h"

#include <cstdlib>

namespace hv {

TRelayHealthSettings TRelayHealthSettings::FromEnvironment() {
    TRelayHealthSettings s;
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_URL", s.Url);
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_NAMESPACE", s.Namespace);
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_CA_FILE", s.Transport.CAFile);
    s.Transport.ConnectTimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_RELAYHEALTH_CONNECT_TIMEOUT", s.Transport.ConnectTimeoutMs / 1000) * 1000;
    s.Transport.LowSpeedTimeSec =
        soap::SecondsFromEnv("HVEDICLIENT_RELAYHEALTH_STALL_TIMEOUT", s.Transport.LowSpeedTimeSec);
    return s;
}

TRelayHealthEligibility::TRelayHealthEligibility(TRelayHealthSettings settings)
    : FSettings(std::move(settings)), FClient(TSoapVersion::Soap11, FSettings.Transport) {}

std::string TRelayHealthEligibility::SoapAction(const std::string& operationName) {
    return std::string(RelayHealthEndpointPath) + "/" + operationName;
}

TResponseEDI TRelayHealthEligibility::GetEligibilityEDI(const std::string& UserID,
                                                        const std::string& Password,
                                                        const std::string& SubmitterID,
                                                        const std::string& ClientInfo,
                                                        const std::string& EDI) const {
    // the operation's elements live in the namespace followed by "/"
    const std::string ns = FSettings.Namespace + "/";
    TSoapRequest req = FClient.NewRequest();
    xmlNs* xns = soapxml::UseNamespace(req.Body, ns, "elig");
    xmlNode* op = soapxml::AddElement(req.Body, xns, "GetEligibilityEDI");
    soapxml::AddTextElement(op, xns, "UserID", UserID);
    soapxml::AddTextElement(op, xns, "Password", Password);
    soapxml::AddTextElement(op, xns, "SubmitterID", SubmitterID);
    soapxml::AddTextElement(op, xns, "ClientInfo", ClientInfo);
    soapxml::AddTextElement(op, xns, "EDI", EDI);

    const TSoapAnswer answer =
        FClient.Call({FSettings.Url, UserID, Password}, SoapAction("GetEligibilityEDI"), req);
    const xmlNode* result = soapxml::FindChild(answer.BodyChild, "GetEligibilityResult");
    // without it the call has no answer at all; an empty response file would look like one
    if (!result)
        throw ESoapXmlError("The eligibility service's answer holds no GetEligibilityResult (ResponseEDI)");
    TResponseEDI out;
    out.ClientInfo = soapxml::Text(soapxml::FindChild(result, "ClientInfo"));
    out.EligResponse = soapxml::Text(soapxml::FindChild(result, "EligResponse"));
    return out;
}

} // namespace hv
