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

std::string Attr(const xmlNode* node, const char* name) {
    xmlChar* v = Xml().xmlGetNoNsProp(node, BAD_CAST name);
    if (!v)
        return {};
    std::string out(reinterpret_cast<const char*>(v));
    Xml().xmlFree(v);
    return out;
}

bool IsNil(const xmlNode* node) {
    for (const char* ns : XsiNamespaces) {
        xmlChar* v = Xml().xmlGetNsProp(node, BAD_CAST "nil", BAD_CAST ns);
        if (v) {
            const bool nil = std::strcmp(reinterpret_cast<const char*>(v), "true") == 0 ||
                             std::strcmp(reinterpret_cast<const char*>(v), "1") == 0;
            Xml().xmlFree(v);
            return nil;
        }
    }
    return false;
}

// The element that holds the value: the node itself, or the Body child its href names.
const xmlNode* Resolve(const xmlNode* node, const xmlNode* body) {
    for (int depth = 0; node && depth < MaxReferenceDepth; ++depth) {
        const std::string href = Attr(node, "href");
        if (href.empty())
            return node;
        if (href[0] != '#')
            throw ESoapXmlError("The results hub's answer holds an outside reference " + href);
        const xmlNode* target = nullptr;
        for (const xmlNode* c : soapxml::ChildElements(body))
            if (Attr(c, "id") == href.substr(1)) {
                target = c;
                break;
            }
        if (!target)
            throw ESoapXmlError("The results hub's answer refers to a missing element " + href);
        node = target;
    }
    throw ESoapXmlError("The results hub's answer holds a reference loop");
}

const xmlNode* Member(const xmlNode* owner, const char* name, const xmlNode* body) {
    const xmlNode* n = Resolve(soapxml::FindChild(owner, name), body);
    return n && !IsNil(n) ? n : nullptr;
}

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
        if (v < 0 || pad)
            throw ESoapXmlError("The results hub sent a message that is not base64");
        bits = (bits << 6) | unsigned(v);
        if (++count == 4) {
            out.push_back(char(bits >> 16));
            out.push_back(char(bits >> 8));
            out.push_back(char(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 1 || pad > 2)
        throw ESoapXmlError("The results hub sent a message that is not base64");
    if (count == 2)
        out.push_back(char(bits >> 4));
    else if (count == 3) {
        out.push_back(char(bits >> 10));
        out.push_back(char(bits >> 2));
    }
    return out;
}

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
    xmlNs* xsi = soapxml::UseNamespace(node, XsiNamespaces[0], "xsi");
    Xml().xmlNewNsProp(node, xsi, BAD_CAST "type", BAD_CAST type.c_str());
}

// RPC/encoded parts and members are unqualified; libxml2 would give a child its parent's namespace.
xmlNode* AddUnqualified(xmlNode* parent, const char* name) {
    xmlNode* n = soapxml::AddElement(parent, nullptr, name);
    Xml().xmlSetNs(n, nullptr);
    return n;
}

xmlNode* AddTyped(xmlNode* parent, const char* name, const std::string& value, const char* xsdType) {
    xmlNode* n = soapxml::AddTextElement(parent, nullptr, name, value);
    Xml().xmlSetNs(n, nullptr);
    SetXsiType(n, xsdType);
    return n;
}

} // namespace

TQuestSettings TQuestSettings::FromEnvironment() {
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
    return s;
}

TQuestResultsClient::TQuestResultsClient(TQuestSettings settings)
    : FSettings(std::move(settings)), FClient(TSoapVersion::Soap11, FSettings.Transport) {
    FEndpoint.Url = FSettings.CertificationUrl;
}

void TQuestResultsClient::SetModeToTest() {
    HV_TRACE_METHOD("SetModeToTest");
    FEndpoint.Url = FSettings.CertificationUrl;
}

void TQuestResultsClient::SetModeToProduction() {
    HV_TRACE_METHOD("SetModeToProduction");
    FEndpoint.Url = FSettings.ProductionUrl;
}

void TQuestResultsClient::SetLogin(const std::string& userName, const std::string& password) {
    FEndpoint.UserName = userName;
    FEndpoint.Password = password;
}

TSoapRequest TQuestResultsClient::NewCall(const char* operation, xmlNode*& op) const {
    TSoapRequest req = FClient.NewRequest();
    soapxml::UseNamespace(req.Body, XsiNamespaces[0], "xsi");
    soapxml::UseNamespace(req.Body, XsdNs, "xsd");
    soapxml::UseNamespace(req.Body, SoapEncNs, "soapenc");
    op =
        soapxml::AddElement(req.Body, soapxml::UseNamespace(req.Body, FSettings.Namespace, "ns1"), operation);
    Xml().xmlNewNsProp(op, soapxml::UseNamespace(op, Soap11EnvelopeNs, "soap"), BAD_CAST "encodingStyle",
                       BAD_CAST SoapEncNs);
    soapxml::UseNamespace(op, FSettings.TypeNamespace, "ns2");
    return req;
}

TQuestHL7ResultsResponse TQuestResultsClient::GetHL7Results(int maxMessages) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getHL7Results", op);
    xmlNode* rr = AddUnqualified(op, "resultsRequest");
    SetXsiType(rr, "ns2:ResultsRequest");
    AddTyped(rr, "maxMessages", std::to_string(maxMessages), "xsd:int");
    AddTyped(rr, "retrieveFinalsOnly", "false", "xsd:boolean");
    AddTyped(rr, "retrieveObsoleteResults", "false", "xsd:boolean");
    const TSoapAnswer answer = FClient.Call(FEndpoint, "", req);
    return ReadHL7ResultsResponse(answer.BodyChild);
}

TQuestHL7ResultsResponse TQuestResultsClient::GetMoreHL7Results(const std::string& requestId) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("getMoreHL7Results", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    const TSoapAnswer answer = FClient.Call(FEndpoint, "", req);
    return ReadHL7ResultsResponse(answer.BodyChild);
}

void TQuestResultsClient::AcknowledgeHL7Results(const std::string& requestId,
                                                const std::vector<TQuestHL7Message>& acks) const {
    xmlNode* op = nullptr;
    TSoapRequest req = NewCall("acknowledgeHL7Results", op);
    AddTyped(op, "requestId", requestId, "xsd:string");
    xmlNode* array = AddUnqualified(op, "acknowledgeMessages");
    SetXsiType(array, "soapenc:Array");
    Xml().xmlNewNsProp(array, soapxml::UseNamespace(array, SoapEncNs, "soapenc"), BAD_CAST "arrayType",
                       BAD_CAST("ns2:HL7Message[" + std::to_string(acks.size()) + "]").c_str());
    for (const auto& a : acks) {
        xmlNode* item = AddUnqualified(array, "item");
        SetXsiType(item, "ns2:HL7Message");
        AddTyped(item, "controlId", a.ControlId, "xsd:string");
        AddTyped(item, "message", Base64Encode(a.Message), "xsd:base64Binary");
    }
    FClient.Call(FEndpoint, "", req);
}

TQuestHL7ResultsResponse TQuestResultsClient::ReadHL7ResultsResponse(const xmlNode* bodyChild) {
    const xmlNode* body = bodyChild ? bodyChild->parent : nullptr;
    // the operation's response element holds the return value as its one part
    const auto parts = soapxml::ChildElements(bodyChild);
    if (parts.empty())
        throw ESoapXmlError("The results hub's answer holds no return value");
    const xmlNode* ret = Resolve(parts[0], body);
    TQuestHL7ResultsResponse out;
    out.RequestId = soapxml::Text(Member(ret, "requestId", body));
    out.IsMore = soapxml::Text(Member(ret, "isMore", body)) == "true" ||
                 soapxml::Text(Member(ret, "isMore", body)) == "1";
    if (const xmlNode* array = Member(ret, "HL7Messages", body))
        for (const xmlNode* item : soapxml::ChildElements(array)) {
            const xmlNode* m = Resolve(item, body);
            if (!m || IsNil(m))
                continue;
            TQuestHL7Message msg;
            msg.ControlId = soapxml::Text(Member(m, "controlId", body));
            msg.Message = Base64Decode(soapxml::Text(Member(m, "message", body)));
            out.HL7Messages.push_back(std::move(msg));
        }
    return out;
}

} // namespace hv
