#pragma once
// Event invokers: one method "Invoke_" + event name per event of an event interface.
#include "rpc/RORegistry.h"
#include "rpc/ROSerializer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hv {

class TROEventInvoker {
public:
    // Reads the event's parameters and calls the handler.
    using TMethod = std::function<void(TROSerializer& params, IROInterface& handler)>;

    // Events by name (without the "Invoke_" prefix).
    explicit TROEventInvoker(std::vector<std::pair<std::string, TMethod>> events);
    virtual ~TROEventInvoker() = default;

    // Runs "Invoke_" + eventName (letters compared without case); False when the invoker has no such method.
    bool Invoke(std::string_view eventName, TROSerializer& params, IROInterface& handler) const;
    bool HasMethod(std::string_view eventName) const;

private:
    std::vector<std::pair<std::string, TMethod>> FMethods; // "Invoke_" + name
};

// The handler interface I of a registered handler object.
template <class I> I& RoHandler(IROInterface& handler) {
    auto* p = dynamic_cast<I*>(&handler);
    if (!p)
        throw EROInterfaceNotSupported("Event handler does not implement the event interface");
    return *p;
}

} // namespace hv
