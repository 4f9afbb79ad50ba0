#pragma once
// The place of one profile's runner: built at registration from the received configuration, freed
// when the configuration is replaced or the client stops.
#include "client/HalvaneServerIntf.h"
#include "contract/HVServerSharedLib_Intf.h"
#include "contract/HVSvrCore_Intf.h"

#include <atomic>
#include <memory>
#include <vector>
#include <string>

namespace hv {

// What a profile's runner is built from.
struct TProfileSlotArgs {
    // The received configuration: it owns Profile and CloudSettings, and the slot keeps it alive.
    std::shared_ptr<const TEDIClientConfig> Config;
    const TEDIClientProfile& Profile;
    const TEDIClientCloudSettings* CloudSettings; // null when the configuration carries none
    // The module's own service under SuperTCP, else the service of Connection.
    std::shared_ptr<IEDIClientSvc> EDIClientSvc;
    // The profile's own connection; none under SuperTCP.
    std::unique_ptr<THalvaneServerIntf> Connection;
};

// A profile as the log names it: two profiles may share a name, never an ID.
inline std::string ProfileLogName(const TEDIClientProfile& profile) {
    return profile.EDIProfileName + " (ID " + profile.EDIProfileID + ")";
}

class TProfileSlot {
public:
    explicit TProfileSlot(TProfileSlotArgs args)
        : FConfig(std::move(args.Config)), FProfile(args.Profile), FCloudSettings(args.CloudSettings),
          FEDIClientSvc(std::move(args.EDIClientSvc)), FConnection(std::move(args.Connection)) {}
    // A derived runner stops its thread in its own destructor; the connection goes last, here.
    virtual ~TProfileSlot() = default;
    TProfileSlot(const TProfileSlot&) = delete;
    TProfileSlot& operator=(const TProfileSlot&) = delete;

    const TEDIClientProfile& Profile() const { return FProfile; }
    const TEDIClientCloudSettings* CloudSettings() const { return FCloudSettings; }
    const std::shared_ptr<IEDIClientSvc>& EDIClientSvc() const { return FEDIClientSvc; }
    THalvaneServerIntf* Connection() const { return FConnection.get(); }

    // A profile whose script did not compile is never fired.
    virtual bool HasCompileErrors() const { return false; }
    // Runs the profile now, on its own thread.
    virtual void Fire() { ++FFireCount; }
    // Stopping many runners at once (the client's shutdown, an unregistration): after RequestStop
    // no run starts any more; Running tells whether a run is still in progress; CancelRun asks
    // that run to end before its next statement. None of them waits.
    virtual void RequestStop() { FStopRequested = true; }
    virtual bool Running() const { return false; }
    virtual void CancelRun() {}
    // Called about once a second by the client's main thread: a run still going when the next
    // firing is due says so in the log.
    virtual void CheckOverrun() {}
    bool StopRequested() const { return FStopRequested; }
    int FireCount() const { return FFireCount; }

private:
    std::shared_ptr<const TEDIClientConfig> FConfig;
    const TEDIClientProfile& FProfile;
    const TEDIClientCloudSettings* FCloudSettings;
    std::shared_ptr<IEDIClientSvc> FEDIClientSvc;
    std::unique_ptr<THalvaneServerIntf> FConnection;
    std::atomic<int> FFireCount{0};
    std::atomic<bool> FStopRequested{false};
};

// The runners of the client's profiles (TProfileExt), owned by the service data module.
using TProfileExtList = std::vector<std::shared_ptr<TProfileSlot>>;

} // namespace hv
