/*
 * Finds the endpoint address of a named service port in a WSDL 1.1 description and points a remote
 * interface at it. UseServiceDescription fetches the description through the component's own
 * client and account. SoapPortAddress walks definitions, service and port to the address element,
 * and BindSoapRemoteInterface chooses between that path and a direct address.
 */
#include "soap/SoapRemoteInterface.h"

#include "soap/XmlLibrary.h"

#include <cctype>

namespace hv {

namespace {

constexpr const char* WsdlNs = "http://schemas.xmlsoap.org/wsdl/";

// Only direct children in the WSDL namespace count; the first whose name attribute equals name
// wins, and a null parent yields null because ChildElements returns nothing for it.
const xmlNode* ChildNamed(const xmlNode* parent, const char* localName, std::string_view name) {
    for (const xmlNode* n : soapxml::ChildElements(parent))
        if (soapxml::IsElement(n, localName, WsdlNs) && soapxml::Attribute(n, "name") == name)
            return n;
    return nullptr;
}

// The scheme in any case, as URLs allow it ("HTTPS://" is what some servers write).
bool IsHttpUrl(const std::string& url) {
    std::string scheme = url.substr(0, 8);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

} // namespace

std::string SoapPortAddress(const std::string& descriptionText, std::string_view serviceName,
                            std::string_view portName, const std::string& descriptionUrl) {
    const TXmlDocument doc = soapxml::Parse(descriptionText);
    const xmlNode* root = Xml().xmlDocGetRootElement(doc.get());
    if (!soapxml::IsElement(root, "definitions", WsdlNs))
        throw ESoapXmlError("The document at " + descriptionUrl + " is no service description");
    const xmlNode* service = ChildNamed(root, "service", serviceName);
    const xmlNode* port = service ? ChildNamed(service, "port", portName) : nullptr;
    if (!port)
        throw ESoapError("The service description at " + descriptionUrl + " has no port " +
                         std::string(portName) + " of service " + std::string(serviceName));
    // the binding's own address element: soap:, soap12: or http:address, whichever the port has
    std::string location;
    // An empty namespace matches the address element under any binding prefix; only the first one
    // is used, and none leaves location empty, which IsHttpUrl rejects.
    for (const xmlNode* n : soapxml::ChildElements(port))
        if (soapxml::IsElement(n, "address", {})) {
            location = soapxml::Attribute(n, "location");
            break;
        }
    if (!IsHttpUrl(location))
        throw ESoapError("The port " + std::string(portName) + " in the service description at " +
                         descriptionUrl + " has no http or https address");
    return location;
}

void TSoapRemoteInterface::UseServiceDescription(const std::string& descriptionUrl,
                                                 std::string_view serviceName, std::string_view portName) {
    // The description is read with the current account, so a protected description needs the user
    // name and password set beforehand.
    const std::string text = FClient.Fetch({descriptionUrl, Endpoint.UserName, Endpoint.Password});
    // Endpoint.Url is assigned only after both the fetch and the lookup succeed, so any error
    // leaves it unchanged.
    Endpoint.Url = SoapPortAddress(text, serviceName, portName, descriptionUrl);
}

std::shared_ptr<TSoapRemoteInterface> BindSoapRemoteInterface(
    std::shared_ptr<TSoapRemoteInterface> rio, TSoapVersion version, const TSoapTransportOptions& options,
    bool useServiceDescription, const std::string& address, const std::string& defaultAddress,
    const std::string& defaultDescriptionAddress, std::string_view serviceName, std::string_view portName) {
    if (!rio)
        rio = std::make_shared<TSoapRemoteInterface>(version, options); // freed with the error below
    // An empty address falls back to the default of the chosen mode: the description's address or
    // the service's address.
    if (useServiceDescription)
        rio->UseServiceDescription(address.empty() ? defaultDescriptionAddress : address, serviceName,
                                   portName);
    else
        rio->Endpoint.Url = address.empty() ? defaultAddress : address;
    return rio;
}

} // namespace hv
