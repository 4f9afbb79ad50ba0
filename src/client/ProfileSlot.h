#pragma once
// The place of one profile's runner: built at registration from the received configuration, freed
// when the configuration is replaced or the client stops.
#include "client/ClientServerConnection.h"

#include <atomic>

namespace hv {

class TProfileSlot {
public:
    explicit TProfileSlot(TProfileInfo profile) : FProfile(std::move(profile)) {}
    virtual ~TProfileSlot() = default;
    const TProfileInfo& Profile() const { return FProfile; }
    // A profile whose script did not compile is never fired.
    virtual bool HasCompileErrors() const { return false; }
    // Runs the profile now, on its own thread.
    virtual void Fire() { ++FFireCount; }
    int FireCount() const { return FFireCount; }

private:
    TProfileInfo FProfile;
    std::atomic<int> FFireCount{0};
};

} // namespace hv
