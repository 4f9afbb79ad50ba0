#pragma once
// The registries of the remote-call runtime: record and array classes, exception classes, proxies, event
// writers, event invokers and enumerations. Names compare without regard to letter case. Binding units fill
// them from explicit start-up functions and empty them again at shutdown.
#include "foundation/text/Guid.h"
#include "rpc/ROException.h"
#include "rpc/ROTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

struct TROTypeInfo;
class TROEventInvoker;
class TROBinMessage;
class TROTransportChannel;

// Base of every service and event interface: lets the runtime cast between them.
class IROInterface {
public:
    virtual ~IROInterface() = default;
};

using TROExceptionFactory = std::function<std::unique_ptr<EROException>(std::string message)>;
using TROProxyFactory = std::function<std::shared_ptr<IROInterface>(std::shared_ptr<TROBinMessage>,
                                                                    std::shared_ptr<TROTransportChannel>)>;
using TROEventInvokerFactory = std::function<std::unique_ptr<TROEventInvoker>()>;

template <class E> TROExceptionFactory RoExceptionFactory() {
    return [](std::string message) {
        return std::unique_ptr<EROException>(std::make_unique<E>(std::move(message)));
    };
}

class TRORegistry {
public:
    static TRORegistry& Instance();

    // Record and array classes; a second registration of the same class is ignored.
    void RegisterType(const TROTypeInfo& info);
    void UnregisterType(const TROTypeInfo& info);
    const TROTypeInfo* FindType(std::string_view name) const;

    void RegisterException(const std::string& className, TROExceptionFactory factory);
    void UnregisterException(const std::string& className);
    // Empty function when none is registered.
    TROExceptionFactory FindException(std::string_view className) const;

    // Proxies by interface identifier; a second registration of the same identifier is ignored.
    void RegisterProxy(const TGUID& iid, TROProxyFactory factory);
    void UnregisterProxy(const TGUID& iid);
    TROProxyFactory FindProxy(const TGUID& iid) const;

    // Event writers by interface identifier (server side; the value is the event interface name).
    void RegisterEventWriter(const TGUID& iid, const std::string& eventInterfaceName);
    void UnregisterEventWriter(const TGUID& iid);
    bool HasEventWriter(const TGUID& iid) const;

    void RegisterEventInvoker(const std::string& eventInterfaceName, TROEventInvokerFactory factory);
    void UnregisterEventInvoker(const std::string& eventInterfaceName);
    TROEventInvokerFactory FindEventInvoker(std::string_view eventInterfaceName) const;

    void RegisterEnum(const TROEnumInfo& info);
    void UnregisterEnum(const std::string& name);
    const TROEnumInfo* FindEnum(std::string_view name) const;

private:
    TRORegistry();
    struct TLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    mutable std::mutex FLock;
    std::map<std::string, const TROTypeInfo*, TLess> FTypes;
    std::map<std::string, TROExceptionFactory, TLess> FExceptions;
    std::map<TGUID, TROProxyFactory> FProxies;
    std::map<TGUID, std::string> FEventWriters;
    std::map<std::string, TROEventInvokerFactory, TLess> FInvokers;
    std::map<std::string, const TROEnumInfo*, TLess> FEnums;
};

inline TRORegistry& RORegistry() {
    return TRORegistry::Instance();
}

} // namespace hv
