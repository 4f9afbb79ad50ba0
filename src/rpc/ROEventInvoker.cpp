/*
 * Keeps event methods under "Invoke_" plus their event name and finds them by a linear,
 * case-insensitive comparison of the whole prefixed name. HasMethod only checks for a method;
 * Invoke also runs it.
 */
#include "rpc/ROEventInvoker.h"

namespace hv {

TROEventInvoker::TROEventInvoker(std::vector<std::pair<std::string, TMethod>> events) {
    for (auto& [name, method] : events)
        FMethods.emplace_back("Invoke_" + name, std::move(method));
}

bool TROEventInvoker::HasMethod(std::string_view eventName) const {
    std::string wanted = "Invoke_" + std::string(eventName);
    for (const auto& m : FMethods)
        if (ROSameText(m.first, wanted))
            return true;
    return false;
}

bool TROEventInvoker::Invoke(std::string_view eventName, TROSerializer& params, IROInterface& handler) const {
    std::string wanted = "Invoke_" + std::string(eventName);
    for (const auto& m : FMethods)
        if (ROSameText(m.first, wanted)) {
            // Only the first matching entry runs, so a duplicated event name never calls two
            // methods.
            m.second(params, handler);
            return true;
        }
    return false;
}

} // namespace hv
