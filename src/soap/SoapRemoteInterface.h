#pragma once
// The remote-interface component of a partner's SOAP port: a SOAP client with the address its calls
// go to and the account it answers the service's challenge with. Each partner's Bind function binds
// its service interface to one, at a given address or at the address that the service description
// names for the service's port.
//
//   auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, options);
//   rio->UseServiceDescription("https://host/svc?wsdl", "ResultsService", "ResultsServicePort");
//   rio->Client().Call(rio->Endpoint, action, request);
//
// A component belongs to one thread at a time, as the client does.
#include "soap/SoapClient.h"

#include <memory>
#include <string>
#include <string_view>

namespace hv {

class TSoapRemoteInterface {
public:
    TSoapRemoteInterface(TSoapVersion version, TSoapTransportOptions options)
        : FClient(version, std::move(options)) {}

    TSoapClient& Client() { return FClient; }
    const TSoapClient& Client() const { return FClient; }

    // Where calls go, and with which account (the mode of a partner changes all three).
    TSoapEndpoint Endpoint;

    // Reads the service description (WSDL 1.1) at descriptionUrl with the component's account and
    // takes the address of the named port of the named service as the component's address. Raises
    // ESoapHttpError or ESoapTransportError when it cannot be read, ESoapXmlError when it is no
    // description, and ESoapError when it lacks the port or the port's address is not http(s); the
    // address stays as it was then.
    void UseServiceDescription(const std::string& descriptionUrl, std::string_view serviceName,
                               std::string_view portName);

private:
    TSoapClient FClient;
};

// The address of a port in a service description's text: the location of the port's address
// element (SOAP 1.1, SOAP 1.2 or HTTP binding); the errors of UseServiceDescription.
std::string SoapPortAddress(const std::string& descriptionText, std::string_view serviceName,
                            std::string_view portName, const std::string& descriptionUrl);

// The component a Bind function binds to: the given one, or a new one (version, options) when none is
// given, pointed at the service: without the description at address, or at defaultAddress when
// address is empty; with it, at the port's address in the description read from address, or from
// defaultDescriptionAddress when address is empty. A new component that cannot be bound is freed again.
std::shared_ptr<TSoapRemoteInterface> BindSoapRemoteInterface(
    std::shared_ptr<TSoapRemoteInterface> rio, TSoapVersion version, const TSoapTransportOptions& options,
    bool useServiceDescription, const std::string& address, const std::string& defaultAddress,
    const std::string& defaultDescriptionAddress, std::string_view serviceName, std::string_view portName);

} // namespace hv
