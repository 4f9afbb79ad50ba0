#pragma once
// The places of a listener: how many connections it serves at once, and how many of them one remote
// address may hold. A new connection that finds no place takes the one of the connection that has gone
// longest without delivering a frame (an idle or slow peer), never one that is saving or acknowledging a
// frame at that moment; only when every candidate is that busy is the newcomer turned away. So peers that
// connect and send nothing, or trickle, cannot shut a laboratory out, and one address can take no more
// than its share. Thread-safe: every connection thread calls in.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class TSocket;

class TListenerPlaces {
public:
    using TClock = std::chrono::steady_clock;
    struct TPlace {
        std::string Address;
        TSocket* Socket = nullptr;   // lives as long as the place (the connection's thread owns both)
        TClock::time_point Progress; // accepted, or last frame delivered
        bool Busy = false;           // saving or acknowledging a frame: not to be given up
        bool GivenUp = false;        // closed to make room for another connection
    };
    using TPlaceRef = std::shared_ptr<TPlace>;

    TListenerPlaces(size_t maxPlaces, size_t maxPerAddress);
    // A place for the connection accepted at that time, or null (refusal says why). When another
    // connection was closed to make room, givenUp is its address, else "".
    TPlaceRef Admit(const std::string& address, TSocket& socket, TClock::time_point accepted,
                    std::string& givenUp, std::string& refusal);
    void Leave(const TPlaceRef& place);
    // A frame has arrived: False when the place was given up meanwhile (the frame is then dropped unsaved).
    bool BeginWork(const TPlaceRef& place);
    // The frame is saved and answered: the connection counts as making progress now.
    void EndWork(const TPlaceRef& place);
    size_t Count() const;

private:
    // The place to give up among those of address (all when empty), or null.
    TPlaceRef Oldest(const std::string& address) const;

    const size_t FMaxPlaces;
    const size_t FMaxPerAddress;
    mutable std::mutex FLock; // guards FPlaces and every TPlace's Progress, Busy and GivenUp
    std::vector<TPlaceRef> FPlaces;
};

} // namespace hv
