/*
 * Builds and reads the SOAP 1.1 RPC/encoded messages of the results hub and wraps them in the
 * plug-in's service client. Each operation starts with NewCall, which declares the xsi, xsd and
 * soapenc prefixes on the Body and adds the operation element in the interface namespace. The
 * parameters are then added as unqualified elements that carry xsi:type, and Send posts the
 * request with an empty SOAP action. Answers are read from the Body child: ReturnValue takes the
 * first part, Resolve follows href references to elements among the Body's children, and nil
 * members read as absent. TQuestResultsClient owns the component and the port bound to it; its
 * mode and login setters change the component's endpoint, so they act on the next call.
 */
#include "plugins/partners/quest/QuestResultsClient.h"

#include "soap/SoapSettings.h"
#include "soap/XmlLibrary.h"

#include "foundation/logging/CodeSite.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace hv {

namespace {

constexpr const char* SoapEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* XsdNs = "http://www.w3.org/2001/XMLSchema";
// The schema-instance namespaces of every schema year that RPC/encoded services still send.
constexpr const char* XsiNamespaces[] = {"http://www.w3.org/2001/XMLSchema-instance",
                                         "http://www.w3.org/2000/10/XMLSchema-instance",
                                         "http://www.w3.org/1999/XMLSchema-instance"};
// A reference chain longer than this is a loop.
constexpr int MaxReferenceDepth = 32;

// The three schema-instance namespaces are tried in order, and the first one that carries a nil
// attribute decides: "true" or "1" means nil, any other value means not nil, and later namespaces
// are not looked at. With no nil attribute in any of them the node is not nil.
bool IsNil(const xmlNode* node) {
    for (const char* ns : XsiNamespaces) {
        xmlChar* v = Xml().xmlGetNsProp(node, BAD_CAST "nil", BAD_CAST ns);
        if (v) {
            // Only exact matches count, so " true" or "TRUE" reads as not nil.
            const bool nil = std::strcmp(reinterpret_cast<const char*>(v), "true") == 0 ||
                             std::strcmp(reinterpret_cast<const char*>(v), "1") == 0;
            // xmlGetNsProp hands back a copy that the caller owns, so it is freed before the
            // result is returned.
            Xml().xmlFree(v);
            return nil;
        }
    }
    return false;
}

// The element that holds the value: the node itself, or the Body child its href names.
// A missing node stays missing.
const xmlNode* Resolve(const xmlNode* node, const xmlNode* body) {
    if (!node)
        return nullptr;
    // Each pass follows one href, and a node without an href ends the chain. Two elements that
    // name each other, such as a with href "#b" and b with href "#a", go around until the 32 hops
    // are used up and then raise the loop error.
    for (int depth = 0; depth < MaxReferenceDepth; ++depth) {
        const std::string href = soapxml::Attribute(node, "href");
        if (href.empty())
            return node;
        // Only references inside the same document, written "#id", are followed.
        if (href[0] != '#')
            throw ESoapXmlError("The results hub's answer holds an outside reference " + href);
        const xmlNode* target = nullptr;
        // Targets are looked for only among the direct children of the Body, with a linear search
        // on every hop. When two elements share an id, the first one wins.
        for (const xmlNode* c : soapxml::ChildElements(body))
            if (soapxml::Attribute(c, "id") == href.substr(1)) {
                target = c;
                break;
            }
        if (!target)
            throw ESoapXmlError("The results hub's answer refers to a missing element " + href);
        node = target;
    }
    throw ESoapXmlError("The results hub's answer holds a reference loop");
}

// A missing child, or one whose resolved element is nil, gives nullptr, so callers treat both the
// same as absent.
const xmlNode* Member(const xmlNode* owner, const char* name, const xmlNode* body) {
    const xmlNode* n = Resolve(soapxml::FindChild(owner, name), body);
    return n && !IsNil(n) ? n : nullptr;
}

// Whitespace is skipped anywhere and '=' is only counted. Each group of four digits gives 24 bits
// and so three bytes. A trailing group of 2 or 3 digits gives 1 or 2 bytes whether or not padding
// follows.
std::string Base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0, pad = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        const int v = value(c);
        // Characters outside the standard alphabet are rejected, including the URL-safe '-' and
        // '_'. So is any digit that comes after a '='.
        if (v < 0 || pad)
            throw ESoapXmlError("The results hub sent a message that is not base64");
        // bits never holds more than 24 bits, because it is cleared after every fourth digit.
        bits = (bits << 6) | unsigned(v);
        if (++count == 4) {
            // The char casts keep only the low 8 bits of each shift.
            out.push_back(char(bits >> 16));
            out.push_back(char(bits >> 8));
            out.push_back(char(bits));
            bits = 0;
            count = 0;
        }
    }
    // A single leftover digit carries 6 bits, which is not a whole byte. More than two '=' can
    // never be valid padding.
    if (count == 1 || pad > 2)
        throw ESoapXmlError("The results hub sent a message that is not base64");
    if (count == 2)
        out.push_back(char(bits >> 4));
    else if (count == 3) {
        // Three leftover digits hold 18 bits: >>10 gives the first byte and >>2 the second, and
        // the lowest 2 bits are fill that is dropped.
        out.push_back(char(bits >> 10));
        out.push_back(char(bits >> 2));
    }
    return out;
}

// Each three bytes become four digits. A leftover byte becomes two digits plus "==", and two
// leftover bytes become three digits plus "=". For 5 bytes the loop runs once (i=0), stops at i=3
// because 3+2 is not below 5, and the last two bytes give three digits and "=", 8 characters in
// all. Empty data gives an empty string.
std::string Base64Encode(const std::string& data) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v =
            (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

void SetXsiType(xmlNode* node, const std::string& type) {
    // The type value is a QName string whose prefix (xsd, soapenc or ns2) must be in scope.
    // NewCall declares those prefixes on the Body and on the operation element.
    xmlNs* xsi = soapxml::UseNamespace(node, XsiNamespaces[0], "xsi");
    Xml().xmlNewNsProp(node, xsi, BAD_CAST "type", BAD_CAST type.c_str());
}

// RPC/encoded parts and members are unqualified; libxml2 would give a child its parent's namespace.
xmlNode* AddUnqualified(xmlNode* parent, const char* name) {
    xmlNode* n = soapxml::AddElement(parent, nullptr, name);
    Xml().xmlSetNs(n, nullptr);
    return n;
}

// Every value carries an explicit xsi:type, which RPC/encoded receivers may need in order to read
// it.
xmlNode* AddTyped(xmlNode* parent, const char* name, const std::string& value, const char* xsdType) {
    xmlNode* n = soapxml::AddTextElement(parent, nullptr, name, value);
    Xml().xmlSetNs(n, nullptr);
    SetXsiType(n, xsdType);
    return n;
}

// The text of a member, or nothing when it is missing or nil.
std::optional<std::string> OptionalText(const xmlNode* owner, const char* name, const xmlNode* body) {
    if (const xmlNode* n = Member(owner, name, body))
        return soapxml::Text(n);
    return std::nullopt;
}

// Only "true" and "1" read as true; any other text, including an empty one, reads as false. A
// missing or nil member stays absent.
std::optional<bool> OptionalBool(const xmlNode* owner, const char* name, const xmlNode* body) {
    const std::optional<std::string> t = OptionalText(owner, name, body);
    if (!t)
        return std::nullopt;
    return *t == "true" || *t == "1";
}

// The one part of an operation's answer: its return value.
const xmlNode* ReturnValue(const xmlNode* bodyChild) {
    // Only the first child element is taken and any further parts are ignored. References are
    // resolved against the Body (bodyChild's parent), where referenced elements sit.
    const auto parts = soapxml::ChildElements(bodyChild);
    if (parts.empty())
        throw ESoapXmlError("The results hub's answer holds no return value");
    return Resolve(parts[0], bodyChild->parent);
}

// The items of an encoded array, references resolved; nil items are left out.
std::vector<const xmlNode*> ArrayItems(const xmlNode* array, const xmlNode* body) {
    // Items of any element name are accepted. Nil items are dropped, so positions in the result
    // can differ from positions in the array, and a missing array gives an empty list.
    std::vector<const xmlNode*> out;
    if (array)
        for (const xmlNode* item : soapxml::ChildElements(array))
            if (const xmlNode* m = Resolve(item, body); m && !IsNil(m))
                out.push_back(m);
    return out;
}

xmlNode* AddStringArray(xmlNode* parent, const char* name, const ArrayOfString& values) {
    xmlNode* array = AddUnqualified(parent, name);
    SetXsiType(array, "soapenc:Array");
    // For three values the attribute reads "xsd:string[3]"; the soapenc prefix is made available
    // on the array itself.
    Xml().xmlNewNsProp(array, soapxml::UseNamespace(array, SoapEncNs, "soapenc"), BAD_CAST "arrayType",
                       BAD_CAST("xsd:string[" + std::to_string(values.size()) + "]").c_str());
    for (const std::string& v : values)
        AddTyped(array, "item", v, "xsd:string");
    return array;
}

} // namespace

// ---------------------------------------------------------------- the port

TQuestSettings TQuestSettings::FromEnvironment() {
    // The defaults come from the member initializers, and each variable can replace one of them.
    // The ms timeouts go through seconds: a 600000 ms default is handed over as 600 and multiplied
    // back. Any part below one second is lost, so 1500 ms would become 1000.
    TQuestSettings s;
    soap::SettingFromEnv("HVEDICLIENT_QUEST_PRODUCTION_URL", s.ProductionUrl);
    soap::SettingFromEnv("HVEDICLIENT_QUEST_CERTIFICATION_URL", s.CertificationUrl);
    soap::SettingFromEnv("HVEDICLIENT_QUEST_NAMESPACE", s.Namespace);
    soap::SettingFromEnv("HVEDICLIENT_QUEST_TYPE_NAMESPACE", s.TypeNamespace);
    soap::SettingFromEnv("HVEDICLIENT_QUEST_CA_FILE", s.Transport.CAFile);
    s.Transport.ConnectTimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_QUEST_CONNECT_TIMEOUT", s.Transport.ConnectTimeoutMs / 1000) * 1000;
    s.Transport.LowSpeedTimeSec =
        soap::SecondsFromEnv("HVEDICLIENT_QUEST_STALL_TIMEOUT", s.Transport.LowSpeedTimeSec);
    s.Transport.TimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_QUEST_TIMEOUT", s.Transport.TimeoutMs / 1000) * 1000;
    return s;
}


// The prefixes are declared on the Body so that the xsi:type values of every descendant can use
// them. encodingStyle is placed in the SOAP envelope namespace on the operation element, and ns2
// is declared there for type names such as ns2:ResultsRequest. op is handed back for the caller to
// fill.
TSoapRequest ResultsServicePort::NewCall(const char* operation, xmlNode*& op) const {
    TSoapRequest req = FRIO->Client().NewRequest();
    soapxml::UseNamespace(req.Body, XsiNamespaces[0], "xsi");
    soapxml::UseNamespace(req.Body, XsdNs, "xsd");
    soapxml::UseNamespace(req.Body, SoapEncNs, "soapenc");
    op = soapxml::AddElement(req.Body, soapxml::UseNamespace(req.Body, FNamespace, "ns1"), operation);
    Xml().xmlNewNsProp(op, soapxml::UseNamespace(op, Soap11EnvelopeNs, "soap"), BAD_CAST "encodingStyle",
                       BAD_CAST SoapEncNs);
    soapxml::UseNamespace(op, FTypeNamespace, "ns2");
    return req;
}

// The endpoint is read at the time of each call, so URL and login changes made before a call take
// effect for it.
TSoapAnswer ResultsServicePort::Send(const TSoapRequest& req) const {
    // RPC style with the hub's empty default SOAP action
    return FRIO->Client().Call(FRIO->Endpoint, "", req);
}

// The two booleans are always sent. maxMessages is written in decimal, so 50 becomes a maxMessages
// element of type xsd:int with the text "50".
void ResultsServicePort::AddResultsRequest(xmlNode* op, const ResultsRequest& r) const {
    xmlNode* rr = AddUnqualified(op, "resultsRequest");
    SetXsiType(rr, "ns2:ResultsRequest");
    // members in declaration order; a nillable member that is not set is left out
    if (r.endDate)
        AddTyped(rr, "endDate", *r.endDate, "xsd:string");
    if (r.maxMessages)
        AddTyped(rr, "maxMessages", std::to_string(*r.maxMessages), "xsd:int");
    if (r.providerAccountIds)
        AddStringArray(rr, "providerAccountIds", *r.providerAccountIds);
    AddTyped(rr, "retrieveFinalsOnly", r.retrieveFinalsOnly ? "true" : "false", "xsd:boolean");
    AddTyped(rr, "retrieveObsoleteResults", r.retrieveObsoleteResults ? "true" : "false", "xsd:boolean");
    if (r.startDate)
        AddTyped(rr, "startDate", *r.startDate, "xsd:string");
}

// Build, send, then parse the Body child. Transport errors, faults and answers of the wrong shape
// all surface as exceptions, and no partial result is returned.
ResultsResponse ResultsServicePort::getResults(const ResultsRequest& resultsRequest) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getResults", op);
    AddResultsRequest(op, resultsRequest);
    return ReadResultsResponse(Send(req).BodyChild);
}

ResultsResponse ResultsServicePort::getMoreResults(const std::string& requestId) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getMoreResults", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    return ReadResultsResponse(Send(req).BodyChild);
}

// The answer to an acknowledgement is not read; only a raised error tells the caller that it
// failed.
void ResultsServicePort::acknowledgeResults(const std::string& requestId,
                                            const ArrayOfString& acknowledgeMessages) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("acknowledgeResults", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    AddStringArray(op, "acknowledgeMessages", acknowledgeMessages);
    Send(req);
}

HL7ResultsResponse ResultsServicePort::getHL7Results(const ResultsRequest& resultsRequest) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getHL7Results", op);
    AddResultsRequest(op, resultsRequest);
    return ReadHL7ResultsResponse(Send(req).BodyChild);
}

HL7ResultsResponse ResultsServicePort::getMoreHL7Results(const std::string& requestId) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getMoreHL7Results", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    return ReadHL7ResultsResponse(Send(req).BodyChild);
}

void ResultsServicePort::acknowledgeHL7Results(const std::string& requestId,
                                               const ArrayOfHL7Message& acknowledgeMessages) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("acknowledgeHL7Results", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    xmlNode* array = AddUnqualified(op, "acknowledgeMessages");
    SetXsiType(array, "soapenc:Array");
    Xml().xmlNewNsProp(array, soapxml::UseNamespace(array, SoapEncNs, "soapenc"), BAD_CAST "arrayType",
                       BAD_CAST("ns2:HL7Message[" + std::to_string(acknowledgeMessages.size()) + "]").c_str());
    // Each acknowledged message is sent back whole, its controlId and its content, as one
    // ns2:HL7Message item.
    for (const auto& a : acknowledgeMessages) {
        xmlNode* item = AddUnqualified(array, "item");
        SetXsiType(item, "ns2:HL7Message");
        AddTyped(item, "controlId", a.ControlId, "xsd:string");
        // Message holds the decoded bytes that ReadHL7ResultsResponse produced, so it is encoded
        // to base64 again for the wire.
        AddTyped(item, "message", Base64Encode(a.Message), "xsd:base64Binary");
    }
    Send(req);
}

ArrayOfProviderAccount ResultsServicePort::getProviderAccounts() const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getProviderAccounts", op);
    return ReadProviderAccounts(Send(req).BodyChild);
}

HL7ResultsResponse ResultsServicePort::ReadHL7ResultsResponse(const xmlNode* bodyChild) {
    const xmlNode* body = bodyChild ? bodyChild->parent : nullptr;
    const xmlNode* ret = ReturnValue(bodyChild);
    TQuestHL7ResultsResponse out;
    // A missing or nil requestId becomes "", and a missing isMore becomes false, so the caller
    // stops asking for more.
    out.RequestId = OptionalText(ret, "requestId", body).value_or("");
    out.IsMore = OptionalBool(ret, "isMore", body).value_or(false);
    for (const xmlNode* m : ArrayItems(Member(ret, "HL7Messages", body), body)) {
        TQuestHL7Message msg;
        msg.ControlId = soapxml::Text(Member(m, "controlId", body));
        // Base64Decode raises on bad text, so one malformed message fails the whole answer and
        // none of its messages are returned.
        msg.Message = Base64Decode(soapxml::Text(Member(m, "message", body)));
        out.HL7Messages.push_back(std::move(msg));
    }
    return out;
}

ResultsResponse ResultsServicePort::ReadResultsResponse(const xmlNode* bodyChild) {
    const xmlNode* body = bodyChild ? bodyChild->parent : nullptr;
    const xmlNode* ret = ReturnValue(bodyChild);
    ResultsResponse out;
    // Unlike the HL7 reader, this one keeps missing members absent instead of filling in defaults.
    out.requestId = OptionalText(ret, "requestId", body);
    out.isMore = OptionalBool(ret, "isMore", body);
    for (const xmlNode* m : ArrayItems(Member(ret, "HL7Messages", body), body))
        out.HL7Messages.push_back(soapxml::Text(m));
    return out;
}

ArrayOfProviderAccount ResultsServicePort::ReadProviderAccounts(const xmlNode* bodyChild) {
    const xmlNode* body = bodyChild ? bodyChild->parent : nullptr;
    ArrayOfProviderAccount out;
    // Here the return value is itself the array of accounts.
    for (const xmlNode* a : ArrayItems(ReturnValue(bodyChild), body)) {
        ProviderAccount account;
        account.accountId = OptionalText(a, "accountId", body);
        account.accountName = OptionalText(a, "accountName", body);
        account.description = OptionalText(a, "description", body);
        account.descriptiveName = OptionalText(a, "descriptiveName", body);
        account.internalId = OptionalText(a, "internalId", body);
        // A missing or nil provider leaves both of its members absent.
        if (const xmlNode* p = Member(a, "provider", body)) {
            account.provider.description = OptionalText(p, "description", body);
            account.provider.name_ = OptionalText(p, "name", body);
        }
        out.push_back(std::move(account));
    }
    return out;
}

std::shared_ptr<ResultsServicePort> BindResultsServicePort(bool UseWSDL, const std::string& Addr,
                                                           std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                                           const TQuestSettings& settings) {
    // The certification URL is passed as the default address and, with "?wsdl" added, as the
    // default description.
    HTTPRIO = BindSoapRemoteInterface(std::move(HTTPRIO), TSoapVersion::Soap11, settings.Transport, UseWSDL, Addr,
                                      settings.CertificationUrl, settings.CertificationUrl + "?wsdl",
                                      "ResultsService", "ResultsServicePort");
    return std::make_shared<ResultsServicePort>(std::move(HTTPRIO), settings);
}

// ---------------------------------------------------------------- the plug-in's service client

TQuestResultsClient::TQuestResultsClient(TQuestSettings settings)
    : FSettings(std::move(settings)),
      FHTTPRIO(std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, FSettings.Transport)) {
    // Bound without a description and with an empty address. SetModeToTest and SetModeToProduction
    // then set the URL that calls go to.
    FWebService = BindResultsServicePort(false, "", FHTTPRIO, FSettings);
}

void TQuestResultsClient::SetModeToTest() {
    HV_TRACE_METHOD("SetModeToTest");
    // Only the URL changes; the user name and password are kept.
    FHTTPRIO->Endpoint.Url = FSettings.CertificationUrl;
}

void TQuestResultsClient::SetModeToProduction() {
    HV_TRACE_METHOD("SetModeToProduction");
    FHTTPRIO->Endpoint.Url = FSettings.ProductionUrl;
}

void TQuestResultsClient::SetLogin(const std::string& userName, const std::string& password) {
    FHTTPRIO->Endpoint.UserName = userName;
    FHTTPRIO->Endpoint.Password = password;
}

TQuestHL7ResultsResponse TQuestResultsClient::GetHL7Results(int maxMessages) const {
    ResultsRequest request;
    // Only maxMessages is set, so no dates or accounts are sent and both retrieve flags go out as
    // false.
    request.maxMessages = maxMessages;
    return FWebService->getHL7Results(request);
}

TQuestHL7ResultsResponse TQuestResultsClient::GetMoreHL7Results(const std::string& requestId) const {
    return FWebService->getMoreHL7Results(requestId);
}

void TQuestResultsClient::AcknowledgeHL7Results(const std::string& requestId,
                                                const std::vector<TQuestHL7Message>& acks) const {
    // The messages are passed on as given; the hub matches them to the batch by requestId.
    FWebService->acknowledgeHL7Results(requestId, acks);
}

} // namespace hv
