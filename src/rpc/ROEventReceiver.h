#pragma once
// The client's event receiver: subscribes on a service, then polls (HTTP, TCP) or takes pushed events
// (SuperTCP), and hands each event to the invoker of its interface on the main dispatcher.
#include "rpc/ROChannel.h"
#include "rpc/ROMainDispatcher.h"
#include "rpc/RORegistry.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class TROEventReceiver {
public:
    static constexpr int kDefaultIntervalMs = 1500;

    // dispatcher: where handlers run; null runs them on the receiving thread (tests, tools).
    TROEventReceiver(std::shared_ptr<TROBinMessage> message, std::shared_ptr<TROTransportChannel> channel,
                     TROMainDispatcher* dispatcher);
    ~TROEventReceiver();

    void SetChannel(std::shared_ptr<TROTransportChannel> channel);
    void SetMessage(std::shared_ptr<TROBinMessage> message);
    void SetServiceName(std::string name);
    void SetInterval(int ms);

    // The handler must stay alive until it is unregistered.
    void RegisterEventHandler(const std::string& eventInterfaceName, IROInterface* handler);
    void UnregisterEventHandler(const std::string& eventInterfaceName, IROInterface* handler);

    // Subscribes for the registered interface names and starts polling or listening for pushes.
    void Activate();
    // Stops; an unsubscribe is tried and its failure ignored.
    void Deactivate();
    bool Active() const { return FActive; }

    // One poll now (also what the polling thread does each interval).
    void PollNow();
    // Hands one event body to the invokers (through the dispatcher when one is set).
    void DispatchEventBody(std::string body);

private:
    struct TState {
        std::mutex Lock;
        std::multimap<std::string, IROInterface*> Handlers; // interface name (upper case) -> handler
        std::vector<std::string> Names;                     // as registered, for the subscription
    };
    void PollLoop();
    static void Hand(const std::weak_ptr<TState>& weak, std::string body, const TROLimits& limits,
                     TROMainDispatcher* dispatcher);
    static void RunEvent(const std::shared_ptr<TState>& state, const std::string& body,
                         const TROLimits& limits);
    std::string SubscriptionList() const;

    std::shared_ptr<TState> FState = std::make_shared<TState>();
    std::shared_ptr<TROBinMessage> FMessage;
    std::shared_ptr<TROTransportChannel> FChannel;
    TROMainDispatcher* FDispatcher;
    std::string FServiceName = "EDIClientSvc";
    int FIntervalMs = kDefaultIntervalMs;
    std::atomic<bool> FActive{false};
    std::mutex FStopLock;
    std::condition_variable FStopWake;
    bool FStop = false;
    std::thread FThread;
};

} // namespace hv
