/*
 * Sends client calls. A proxy holds the connection's shared message and channel and yields the
 * service name. A call writes the service and method names into its own request buffer, sends it
 * through the channel, and reads the answer back past the same two names. The remote service looks
 * up a registered proxy factory by interface identifier and hands it its message and channel.
 */
#include "rpc/ROProxy.h"

namespace hv {

TROProxy::TROProxy(std::shared_ptr<TROBinMessage> message, std::shared_ptr<TROTransportChannel> channel)
    : FMessage(std::move(message)), FChannel(std::move(channel)) {
    HV_ASSERT(FMessage && FChannel, "a proxy needs a message and a channel");
}

TROProxy::TROProxy(std::string interfaceName, std::shared_ptr<TROBinMessage> message,
                   std::shared_ptr<TROTransportChannel> channel)
    : TROProxy(std::move(message), std::move(channel)) {
    FInterfaceName = std::move(interfaceName);
}

std::string TROProxy::ServiceName() const {
    // An empty interface name falls back to the name the derived proxy builds in.
    return FInterfaceName.empty() ? GetDefaultInterfaceName() : FInterfaceName;
}

TROCall::TROCall(const TROProxy& proxy, std::string methodName)
    : FProxy(proxy), FService(proxy.ServiceName()), FMethod(std::move(methodName)) {
    // Every request begins with the service name and then the method name; Dispatch expects the
    // response to begin with two names as well.
    FRequest.WriteName(FService);
    FRequest.WriteName(FMethod);
}

TROSerializer& TROCall::Dispatch() {
    // The frame is kept in FAnswer, and its body is then moved into the response serializer, so
    // the answer bytes are not copied a second time.
    FAnswer = FProxy.Channel().Call(FProxy.Message(), TROFrameKind::Request, FRequest.Data());
    FResponse = std::make_unique<TROSerializer>(std::move(FAnswer.Body), FProxy.Message().Limits());
    // Both names are skipped so that the caller reads the first value of the response.
    FResponse->ReadName();
    FResponse->ReadName();
    return *FResponse;
}

TRORemoteService::TRORemoteService(std::shared_ptr<TROBinMessage> message,
                                   std::shared_ptr<TROTransportChannel> channel, std::string serviceName)
    : FMessage(std::move(message)), FChannel(std::move(channel)), FServiceName(std::move(serviceName)) {}

std::shared_ptr<IROInterface> TRORemoteService::QueryInterface(const TGUID& iid) const {
    TROProxyFactory factory = RORegistry().FindProxy(iid);
    if (!factory)
        throw EROInterfaceNotSupported("Interface not supported: " + GUIDToString(iid));
    // This is checked only after the lookup, so an identifier with no proxy raises
    // EROInterfaceNotSupported even when no message or channel is set.
    HV_ASSERT(FMessage && FChannel, "a remote service needs a message and a channel");
    return factory(FMessage, FChannel);
}

} // namespace hv
