/*
 * Keeps one process-wide registry behind a single mutex; each register, unregister and find call
 * holds the lock only for its own map access. Maps keyed by a name compare without regard to
 * letter case through TLess, while maps keyed by an identifier use TGUID ordering. The type and
 * enumeration maps hold pointers to the caller's info objects, so each info must outlive its
 * registration. Lookups return copies of the factories, so a caller can invoke them after the lock
 * is released.
 */
#include "rpc/RORegistry.h"

#include "rpc/ROComplexType.h"

#include <algorithm>
#include <cctype>

namespace hv {

bool TRORegistry::TLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Each char is widened to unsigned char first, because std::tolower is undefined for
        // negative values. With this rule, "EROMessageError" and "eromessageerror" count as the
        // same key.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

TRORegistry& TRORegistry::Instance() {
    // A function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static TRORegistry registry;
    return registry;
}

TRORegistry::TRORegistry() {
    // The runtime's own exception classes that a server may name.
    FExceptions.emplace("EROException", RoExceptionFactory<EROException>());
    FExceptions.emplace("EROSessionNotFound", RoExceptionFactory<EROSessionNotFound>());
    FExceptions.emplace("EROServerException", RoExceptionFactory<EROServerException>());
    FExceptions.emplace("EROMessageError", RoExceptionFactory<EROMessageError>());
    FExceptions.emplace("EROEnvelopeError", RoExceptionFactory<EROEnvelopeError>());
}

void TRORegistry::RegisterType(const TROTypeInfo& info) {
    std::lock_guard lock(FLock);
    // emplace keeps the first entry, so a second info with the same name is dropped silently.
    FTypes.emplace(info.Name, &info);
}

void TRORegistry::UnregisterType(const TROTypeInfo& info) {
    std::lock_guard lock(FLock);
    auto it = FTypes.find(info.Name);
    // The entry is erased only when it points to this very info, so unregistering a duplicate
    // whose registration was ignored leaves the first class in place.
    if (it != FTypes.end() && it->second == &info)
        FTypes.erase(it);
}

const TROTypeInfo* TRORegistry::FindType(std::string_view name) const {
    std::lock_guard lock(FLock);
    auto it = FTypes.find(name);
    return it == FTypes.end() ? nullptr : it->second;
}

void TRORegistry::RegisterException(const std::string& className, TROExceptionFactory factory) {
    std::lock_guard lock(FLock);
    // Assignment replaces any earlier factory, so a later registration wins here, including over
    // the runtime's built-in exception classes.
    FExceptions[className] = std::move(factory);
}

void TRORegistry::UnregisterException(const std::string& className) {
    std::lock_guard lock(FLock);
    FExceptions.erase(className);
}

TROExceptionFactory TRORegistry::FindException(std::string_view className) const {
    std::lock_guard lock(FLock);
    auto it = FExceptions.find(className);
    return it == FExceptions.end() ? TROExceptionFactory() : it->second;
}

void TRORegistry::RegisterProxy(const TGUID& iid, TROProxyFactory factory) {
    std::lock_guard lock(FLock);
    // emplace keeps the first factory for an identifier; a later one is ignored.
    FProxies.emplace(iid, std::move(factory));
}

void TRORegistry::UnregisterProxy(const TGUID& iid) {
    std::lock_guard lock(FLock);
    FProxies.erase(iid);
}

TROProxyFactory TRORegistry::FindProxy(const TGUID& iid) const {
    std::lock_guard lock(FLock);
    auto it = FProxies.find(iid);
    return it == FProxies.end() ? TROProxyFactory() : it->second;
}

void TRORegistry::RegisterEventWriter(const TGUID& iid, const std::string& eventInterfaceName) {
    std::lock_guard lock(FLock);
    // The first event interface name registered for an identifier stays in place.
    FEventWriters.emplace(iid, eventInterfaceName);
}

void TRORegistry::UnregisterEventWriter(const TGUID& iid) {
    std::lock_guard lock(FLock);
    FEventWriters.erase(iid);
}

bool TRORegistry::HasEventWriter(const TGUID& iid) const {
    std::lock_guard lock(FLock);
    return FEventWriters.count(iid) != 0;
}

void TRORegistry::RegisterEventInvoker(const std::string& eventInterfaceName,
                                       TROEventInvokerFactory factory) {
    std::lock_guard lock(FLock);
    // Assignment replaces any earlier invoker factory registered under the same name.
    FInvokers[eventInterfaceName] = std::move(factory);
}

void TRORegistry::UnregisterEventInvoker(const std::string& eventInterfaceName) {
    std::lock_guard lock(FLock);
    FInvokers.erase(eventInterfaceName);
}

TROEventInvokerFactory TRORegistry::FindEventInvoker(std::string_view eventInterfaceName) const {
    std::lock_guard lock(FLock);
    auto it = FInvokers.find(eventInterfaceName);
    return it == FInvokers.end() ? TROEventInvokerFactory() : it->second;
}

void TRORegistry::RegisterEnum(const TROEnumInfo& info) {
    std::lock_guard lock(FLock);
    // The first info registered under a name stays in place; UnregisterEnum still erases by name
    // alone, whichever info owns the entry.
    FEnums.emplace(info.Name, &info);
}

void TRORegistry::UnregisterEnum(const std::string& name) {
    std::lock_guard lock(FLock);
    FEnums.erase(name);
}

const TROEnumInfo* TRORegistry::FindEnum(std::string_view name) const {
    std::lock_guard lock(FLock);
    auto it = FEnums.find(name);
    return it == FEnums.end() ? nullptr : it->second;
}

} // namespace hv
