/*
 * Builds and reads the RelayHealth eligibility SOAP documents and sends them. FromEnvironment
 * fills the settings. NewCall starts each body with the operation element in the settings'
 * namespace plus "/". NewAccountCall adds five plain text elements, while the Request-based
 * operations serialise through TWriter. Send copies the component's endpoint, adds the account as
 * HTTP credentials when one is given, posts with the operation's SOAP action and requires the
 * named result element. ReadTransaction and ReadResponseEDI turn that element into the header's
 * types. BindEligibility first binds the component, with or without a description, and then wraps
 * it in TRelayHealthEligibility.
 */
#include "plugins/partners/relayhealth/RelayHealthEligibility.h"

#include "soap/SoapSettings.h"

#include <cstdlib>

namespace hv {

TRelayHealthSettings TRelayHealthSettings::FromEnvironment() {
    TRelayHealthSettings s;
    // A variable that is not set leaves the compiled-in default in place.
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_URL", s.Url);
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_NAMESPACE", s.Namespace);
    soap::SettingFromEnv("HVEDICLIENT_RELAYHEALTH_CA_FILE", s.Transport.CAFile);
    // The default is handed over in seconds and the result turned back into milliseconds. The
    // default 30000 ms goes in as 30; with the variable set to 45 the result is 45000 ms.
    s.Transport.ConnectTimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_RELAYHEALTH_CONNECT_TIMEOUT", s.Transport.ConnectTimeoutMs / 1000) * 1000;
    // This value is already in seconds, so it needs no conversion.
    s.Transport.LowSpeedTimeSec =
        soap::SecondsFromEnv("HVEDICLIENT_RELAYHEALTH_STALL_TIMEOUT", s.Transport.LowSpeedTimeSec);
    // Same round trip as the connect time-out: the default 600000 ms becomes 600, and 120 from the
    // environment gives 120000 ms.
    s.Transport.TimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_RELAYHEALTH_TIMEOUT", s.Transport.TimeoutMs / 1000) * 1000;
    return s;
}

namespace {

// Members in declaration order; only the present ones are written.
struct TWriter {
    // The element that receives children, and the namespace every child is written in.
    xmlNode* Node;
    xmlNs* Ns;
    // Writes the element only when the optional is set, and returns the writer so that calls
    // chain. The document order is therefore the order of the calls.
    const TWriter& Opt(const char* name, const TOptText& value) const {
        if (value)
            soapxml::AddTextElement(Node, Ns, name, *value);
        return *this;
    }
    // Adds an empty child element and returns a writer for it in the same namespace, so that its
    // members can be chained onto it.
    TWriter Child(const char* name) const { return {soapxml::AddElement(Node, Ns, name), Ns}; }
};

void WriteRequest(const TWriter& w, const Request& r) {
    // The top-level members come first, in declaration order; the three groups follow, each only
    // when set.
    w.Opt("datetime", r.datetime).Opt("submittertraceid", r.submittertraceid).Opt("version", r.version);
    w.Opt("SearchOption", r.SearchOption).Opt("ClientInfo", r.ClientInfo);
    // c refers to the optional itself: the test is whether it holds a value, and -> reaches that
    // value.
    if (const auto& c = r.ControlInformation)
        w.Child("ControlInformation")
            .Opt("TestIndicator", c->TestIndicator)
            .Opt("SubmitterID", c->SubmitterID)
            .Opt("UserID", c->UserID)
            .Opt("Password", c->Password)
            .Opt("PayerID", c->PayerID)
            .Opt("ClientInfo", c->ClientInfo);
    if (const auto& c = r.SearchCriteria) {
        // The named writer lets the thirty members be spread over several chained statements while
        // keeping declaration order.
        const TWriter s = w.Child("SearchCriteria");
        s.Opt("PatientFirstName", c->PatientFirstName).Opt("PatientMiddleInitial", c->PatientMiddleInitial);
        s.Opt("PatientLastName", c->PatientLastName).Opt("PatientBirthDate", c->PatientBirthDate);
        s.Opt("PatientSSN", c->PatientSSN).Opt("BenefitType", c->BenefitType);
        s.Opt("DateOfService", c->DateOfService).Opt("ToDateOfService", c->ToDateOfService);
        s.Opt("RelationToInsured", c->RelationToInsured).Opt("DependentCode", c->DependentCode);
        s.Opt("InsuredID", c->InsuredID).Opt("InsuredMemberID", c->InsuredMemberID);
        s.Opt("InsuredCardID", c->InsuredCardID).Opt("InsuredCardIssueDate", c->InsuredCardIssueDate);
        s.Opt("InsuredSSN", c->InsuredSSN).Opt("InsuredFirstName", c->InsuredFirstName);
        s.Opt("InsuredMiddleInitial", c->InsuredMiddleInitial).Opt("InsuredLastName", c->InsuredLastName);
        s.Opt("InsuredBirthDate", c->InsuredBirthDate).Opt("PatientGender", c->PatientGender);
        s.Opt("EmployerID", c->EmployerID).Opt("GroupNumber", c->GroupNumber);
        s.Opt("PCPFlag", c->PCPFlag).Opt("EmergencyIndicator", c->EmergencyIndicator);
        s.Opt("PlanCode", c->PlanCode).Opt("OtherProviderID", c->OtherProviderID);
        s.Opt("OtherProviderPin", c->OtherProviderPin).Opt("OtherProviderTaxID", c->OtherProviderTaxID);
        s.Opt("OtherData1", c->OtherData1).Opt("OtherData2", c->OtherData2);
    }
    if (const auto& c = r.ProviderInfo)
        w.Child("ProviderInfo")
            .Opt("ProviderTaxID", c->ProviderTaxID)
            .Opt("ProviderID", c->ProviderID)
            .Opt("ProviderNPI", c->ProviderNPI)
            .Opt("ProviderFirstName", c->ProviderFirstName)
            .Opt("ProviderLastName", c->ProviderLastName)
            .Opt("ProviderOrgName", c->ProviderOrgName);
}

// A member of an answer: present when the element is there (in any namespace, as services differ in
// how they qualify the members of a document).
TOptText Opt(const xmlNode* owner, const char* name) {
    // The child is looked up by local name. A present element yields its text, and an absent one
    // yields nullopt, so the caller can tell the two apart.
    if (const xmlNode* n = soapxml::FindChild(owner, name))
        return soapxml::Text(n);
    return std::nullopt;
}

Transaction ReadTransaction(const xmlNode* t) {
    Transaction out;
    // Each scalar member is read the same way, so one that the answer leaves out stays nullopt.
    out.errorcode = Opt(t, "errorcode");
    out.submittertraceID = Opt(t, "submittertraceID");
    out.transactionid = Opt(t, "transactionid");
    out.type_ = Opt(t, "type");
    out.version = Opt(t, "version");
    out.Bulletin = Opt(t, "Bulletin");
    if (const xmlNode* n = soapxml::FindChild(t, "TrackingInformation"))
        out.TrackingInformation = TrackingInformation{Opt(n, "Payor"),       Opt(n, "PayorID"),
                                                      Opt(n, "Submitter"),   Opt(n, "SubmitterID"),
                                                      Opt(n, "UserTraceID"), Opt(n, "SystemTraceID"),
                                                      Opt(n, "TransactionDateTime")};
    if (const xmlNode* n = soapxml::FindChild(t, "SearchCriteria")) {
        SearchCriteriaResponse sc;
        sc.OptionUsed = Opt(n, "OptionUsed");
        if (const xmlNode* list = soapxml::FindChild(n, "SearchItemList")) {
            // The list is engaged as soon as its element exists, so an empty SearchItemList reads
            // as an empty vector rather than as absent.
            sc.SearchItemList.emplace();
            for (const xmlNode* i : soapxml::ChildElements(list))
                if (soapxml::IsElement(i, "SearchItem", {}))
                    sc.SearchItemList->push_back({Opt(i, "Field"), Opt(i, "Value"), Opt(i, "Item"), Opt(i, "Code"),
                                                  Opt(i, "Description"), Opt(i, "Detail")});
        }
        out.SearchCriteria = std::move(sc);
    }
    out.ClientInfo = Opt(t, "ClientInfo");
    if (const xmlNode* n = soapxml::FindChild(t, "ParsedResponse"))
        out.ParsedResponse = ParsedResponse{Opt(n, "rejectionFound"), Opt(n, "Code"), Opt(n, "Desc")};
    out.PayerResponseText = Opt(t, "PayerResponseText");
    out.PayerResponseEDI = Opt(t, "PayerResponseEDI");
    out.PayerResponseXML = Opt(t, "PayerResponseXML");
    out.Disclaimer = Opt(t, "Disclaimer");
    return out;
}

ResponseEDI ReadResponseEDI(const xmlNode* r) {
    // Missing members collapse to empty strings, so ResponseEDI cannot tell an absent EligResponse
    // from an empty one.
    return {Opt(r, "ClientInfo").value_or(""), Opt(r, "EligResponse").value_or("")};
}

} // namespace

TRelayHealthEligibility::TRelayHealthEligibility(TRelayHealthSettings settings)
    : TRelayHealthEligibility(nullptr, std::move(settings)) {}

// FSettings is declared before FRIO, so it is already filled when the default component is built
// from FSettings.Transport.
TRelayHealthEligibility::TRelayHealthEligibility(std::shared_ptr<TSoapRemoteInterface> rio,
                                                 TRelayHealthSettings settings)
    : FSettings(std::move(settings)),
      FRIO(rio ? std::move(rio)
               : std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, FSettings.Transport)) {
    // The settings' Url is used only when the component has no address, so an address that
    // BindEligibility set is kept.
    if (FRIO->Endpoint.Url.empty())
        FRIO->Endpoint.Url = FSettings.Url;
}

std::string TRelayHealthEligibility::SoapAction(const std::string& operationName) {
    // For GetEligibilityEDI this gives RelayHealthEndpointPath + "/GetEligibilityEDI".
    return std::string(RelayHealthEndpointPath) + "/" + operationName;
}

TSoapRequest TRelayHealthEligibility::NewCall(const char* operation, xmlNode*& op, xmlNs*& ns) const {
    // the operation's elements live in the namespace followed by "/"
    TSoapRequest req = FRIO->Client().NewRequest();
    // With the default namespace the operation is qualified by RelayHealthNamespace followed by
    // "/", under the prefix "elig".
    ns = soapxml::UseNamespace(req.Body, FSettings.Namespace + "/", "elig");
    op = soapxml::AddElement(req.Body, ns, operation);
    return req;
}

TSoapRequest TRelayHealthEligibility::NewAccountCall(const char* operation, const std::string& UserID,
                                                     const std::string& Password, const std::string& SubmitterID,
                                                     const std::string& ClientInfo, const std::string& EDI) const {
    xmlNode* op = nullptr;
    xmlNs* ns = nullptr;
    // All five elements are always written, in this order, even when a value is empty.
    TSoapRequest req = NewCall(operation, op, ns);
    soapxml::AddTextElement(op, ns, "UserID", UserID);
    soapxml::AddTextElement(op, ns, "Password", Password);
    soapxml::AddTextElement(op, ns, "SubmitterID", SubmitterID);
    soapxml::AddTextElement(op, ns, "ClientInfo", ClientInfo);
    soapxml::AddTextElement(op, ns, "EDI", EDI);
    return req;
}

TSoapAnswer TRelayHealthEligibility::Send(const char* operation, const TSoapRequest& request,
                                          const char* resultName, const xmlNode*& result,
                                          const std::string& user, const std::string& password) const {
    // The copy keeps the per-call credentials off the shared component. An empty user keeps the
    // component's own credentials.
    TSoapEndpoint endpoint = FRIO->Endpoint;
    if (!user.empty()) { // the operations with an account send it as HTTP credentials too
        endpoint.UserName = user;
        endpoint.Password = password;
    }
    TSoapAnswer answer = FRIO->Client().Call(endpoint, SoapAction(operation), request);
    // result is a node found under answer.BodyChild, so callers keep the returned answer in a
    // local until they have read result.
    result = soapxml::FindChild(answer.BodyChild, resultName);
    // without it the call has no answer at all; an empty response file would look like one
    if (!result)
        throw ESoapXmlError(std::string("The eligibility service's answer holds no ") + resultName + " (" +
                            operation + ")");
    return answer;
}

ResponseEDI TRelayHealthEligibility::GetEligibilityXMLtoEDI(const hv::Request& Request) const {
    xmlNode* op = nullptr;
    xmlNs* ns = nullptr;
    TSoapRequest req = NewCall("GetEligibilityXMLtoEDI", op, ns);
    // The Request members go into a "Request" element under the operation, in the namespace that
    // NewCall chose.
    WriteRequest({soapxml::AddElement(op, ns, "Request"), ns}, Request);
    const xmlNode* result = nullptr;
    // Empty user and password leave the component's credentials in force.
    const TSoapAnswer answer = Send("GetEligibilityXMLtoEDI", req, "GetEligibilityXMLtoEDIResult", result, "", "");
    return ReadResponseEDI(result);
}

Transaction TRelayHealthEligibility::GetEligibilityXML(const std::string& UserID, const std::string& Password,
                                                       const std::string& SubmitterID,
                                                       const std::string& ClientInfo,
                                                       const std::string& EDI) const {
    const TSoapRequest req = NewAccountCall("GetEligibilityXML", UserID, Password, SubmitterID, ClientInfo, EDI);
    const xmlNode* result = nullptr;
    // The result element is named GetEligibilityResult here too.
    const TSoapAnswer answer = Send("GetEligibilityXML", req, "GetEligibilityResult", result, UserID, Password);
    return ReadTransaction(result);
}

TResponseEDI TRelayHealthEligibility::GetEligibilityEDI(const std::string& UserID,
                                                        const std::string& Password,
                                                        const std::string& SubmitterID,
                                                        const std::string& ClientInfo,
                                                        const std::string& EDI) const {
    const TSoapRequest req = NewAccountCall("GetEligibilityEDI", UserID, Password, SubmitterID, ClientInfo, EDI);
    const xmlNode* result = nullptr;
    // The account is passed to Send so that it also becomes the HTTP credentials for this call.
    const TSoapAnswer answer = Send("GetEligibilityEDI", req, "GetEligibilityResult", result, UserID, Password);
    return ReadResponseEDI(result);
}

Transaction TRelayHealthEligibility::GetEligibility(const hv::Request& Request) const {
    xmlNode* op = nullptr;
    xmlNs* ns = nullptr;
    TSoapRequest req = NewCall("GetEligibility", op, ns);
    WriteRequest({soapxml::AddElement(op, ns, "Request"), ns}, Request);
    const xmlNode* result = nullptr;
    const TSoapAnswer answer = Send("GetEligibility", req, "GetEligibilityResult", result, "", "");
    return ReadTransaction(result);
}

void TRelayHealthEligibility::WriteXMLResp(xmlNode* parent, xmlNs* ns, const char* elementName,
                                           const XMLResp& value) {
    // Text is always written, even when empty; Version is written only when set.
    const TWriter w{soapxml::AddElement(parent, ns, elementName), ns};
    soapxml::AddTextElement(w.Node, ns, "Text", value.Text);
    w.Opt("Version", value.Version);
}

std::string RelayHealthDescriptionUrl(const std::string& endpointUrl) {
    // scheme, host and port of the endpoint, then the service agent's description path
    const size_t hostStart = endpointUrl.find("://");
    const size_t pathStart = hostStart == std::string::npos ? std::string::npos : endpointUrl.find('/', hostStart + 3);
    return endpointUrl.substr(0, pathStart) + "/Interfaces/EligibilityService/Eligibility.serviceagent?wsdl";
}

std::shared_ptr<Eligibility> BindEligibility(bool UseWSDL, const std::string& Addr,
                                             std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                             const TRelayHealthSettings& settings) {
    // The settings' Url is the fallback address. The description URL is derived from it, together
    // with the service and port names to look up in the description.
    HTTPRIO = BindSoapRemoteInterface(std::move(HTTPRIO), TSoapVersion::Soap11, settings.Transport, UseWSDL, Addr,
                                      settings.Url, RelayHealthDescriptionUrl(settings.Url),
                                      "Eligibility.serviceagent", "EligibilityEndpoint");
    // The wrapper shares the bound component, so calls made through Eligibility use the address
    // resolved here.
    return std::make_shared<Eligibility>(std::move(HTTPRIO), settings);
}

} // namespace hv
