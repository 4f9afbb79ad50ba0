#pragma once
// Client proxies: the proxy base, one call's buffers, and the remote-service component that hands out proxies
// by interface identifier.
#include "rpc/ROChannel.h"
#include "rpc/ROComplexType.h"
#include "rpc/RORegistry.h"
#include "rpc/ROSerializer.h"

#include <memory>
#include <string>

namespace hv {

class TROProxy : public virtual IROInterface {
public:
    TROProxy(std::shared_ptr<TROBinMessage> message, std::shared_ptr<TROTransportChannel> channel);
    TROProxy(std::string interfaceName, std::shared_ptr<TROBinMessage> message,
             std::shared_ptr<TROTransportChannel> channel);

    virtual std::string GetDefaultInterfaceName() const = 0;
    // The interface name when one was given, else the built-in one.
    std::string ServiceName() const;
    TROBinMessage& Message() const { return *FMessage; }
    TROTransportChannel& Channel() const { return *FChannel; }

private:
    std::shared_ptr<TROBinMessage> FMessage;
    std::shared_ptr<TROTransportChannel> FChannel;
    std::string FInterfaceName;
};

// One remote call: its own request and response buffers (a message object is never shared between calls).
class TROCall {
public:
    TROCall(const TROProxy& proxy, std::string methodName);
    // Write the input parameters here, in declaration order.
    TROSerializer& Request() { return FRequest; }
    // Sends the request and returns the response, positioned at "Result" (or the first out-parameter).
    // A server exception is raised as its own class.
    TROSerializer& Dispatch();

private:
    const TROProxy& FProxy;
    std::string FService;
    std::string FMethod;
    TROSerializer FRequest;
    TROFrame FAnswer;
    std::unique_ptr<TROSerializer> FResponse;
};

template <class P> TROProxyFactory RoProxyFactory() {
    return [](std::shared_ptr<TROBinMessage> m, std::shared_ptr<TROTransportChannel> c) {
        return std::shared_ptr<IROInterface>(std::make_shared<P>(std::move(m), std::move(c)));
    };
}

// The remote-service component: one message and one channel, from which proxies are obtained by interface.
class TRORemoteService {
public:
    TRORemoteService() = default;
    TRORemoteService(std::shared_ptr<TROBinMessage> message, std::shared_ptr<TROTransportChannel> channel,
                     std::string serviceName = "");
    void SetMessage(std::shared_ptr<TROBinMessage> message) { FMessage = std::move(message); }
    void SetChannel(std::shared_ptr<TROTransportChannel> channel) { FChannel = std::move(channel); }
    // The component's own setting; proxies obtained here send their built-in name.
    const std::string& ServiceName() const { return FServiceName; }

    // Raises EROInterfaceNotSupported when no proxy is registered for the identifier.
    std::shared_ptr<IROInterface> QueryInterface(const TGUID& iid) const;
    template <class I> std::shared_ptr<I> Query() const {
        auto p = std::dynamic_pointer_cast<I>(QueryInterface(I::IID));
        if (!p)
            throw EROInterfaceNotSupported("Interface not supported: " + GUIDToString(I::IID));
        return p;
    }

private:
    std::shared_ptr<TROBinMessage> FMessage;
    std::shared_ptr<TROTransportChannel> FChannel;
    std::string FServiceName;
};

} // namespace hv
