#pragma once
// What the client's main loop needs of the practice server, over whichever channel was chosen:
// registration, configuration, keep-alive, status, unregistration, the update check and the
// event subscription. The remote-call binding implements it.
#include <memory>
#include <string>
#include <vector>

namespace hv {

struct TEDIClientRegistration;

// One profile of the received configuration, as far as the client's main loop needs it.
struct TProfileInfo {
    std::string EDIProfileID;
    std::string Name;
};

class IClientServerConnection {
public:
    virtual ~IClientServerConnection() = default;
    // False: the server refused the client.
    virtual bool RegisterClient(const TEDIClientRegistration& EDIClient) = 0;
    virtual std::vector<TProfileInfo> GetConfiguration() = 0;
    virtual void StillAlive() = 0;
    virtual void AddToStatus(const std::string& SomeStatus) = 0;
    virtual void UnregisterClient() = 0;
    // True only when an update was staged and the updater started (the main thread then stops).
    virtual bool CheckForAppUpdate() = 0;
    virtual bool EventsActive() const = 0;
    virtual void HookEvents() = 0;
    virtual void UnhookEvents() = 0;
    // Closes the channel at the end of the shutdown; must not raise.
    virtual void Close() noexcept {}
};

} // namespace hv
