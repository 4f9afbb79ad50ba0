#include "client/HL7ListenerPlaces.h"

#include "net/Socket.h"

#include <algorithm>

namespace hv {

TListenerPlaces::TListenerPlaces(size_t maxPlaces, size_t maxPerAddress, size_t maxLargeFrames,
                                 size_t maxLargeBytes)
    : FMaxPlaces(std::max<size_t>(maxPlaces, 1)), FMaxPerAddress(std::max<size_t>(maxPerAddress, 1)),
      FMaxLargeFrames(std::max<size_t>(maxLargeFrames, 1)), FMaxLargeBytes(maxLargeBytes) {}

TListenerPlaces::TPlaceRef TListenerPlaces::Oldest(const std::string& address) const {
    TPlaceRef oldest;
    for (const auto& p : FPlaces)
        if (!p->Busy && (address.empty() || p->Address == address) &&
            (!oldest || p->Progress < oldest->Progress))
            oldest = p;
    return oldest;
}

TListenerPlaces::TPlaceRef TListenerPlaces::Admit(const std::string& address, TSocket& socket,
                                                  TClock::time_point accepted, std::string& givenUp,
                                                  std::string& refusal) {
    givenUp.clear();
    std::lock_guard lock(FLock);
    const size_t fromAddress = static_cast<size_t>(
        std::count_if(FPlaces.begin(), FPlaces.end(), [&](const auto& p) { return p->Address == address; }));
    TPlaceRef victim;
    if (fromAddress >= FMaxPerAddress) {
        victim = Oldest(address);
        if (!victim) {
            refusal = "Too many connections from " + address + " (" + std::to_string(FMaxPerAddress) + ")";
            return nullptr;
        }
    } else if (FPlaces.size() >= FMaxPlaces) {
        victim = Oldest("");
        if (!victim) {
            refusal = "Too many connections (" + std::to_string(FMaxPlaces) + ")";
            return nullptr;
        }
    }
    if (victim) {
        victim->GivenUp = true;
        victim->Socket->Shutdown(); // its thread sees the end of the stream and leaves
        FPlaces.erase(std::find(FPlaces.begin(), FPlaces.end(), victim));
        givenUp = victim->Address;
        FTurnsChanged.notify_all(); // it may be waiting for a turn
    }
    auto place = std::make_shared<TPlace>();
    place->Address = address;
    place->Socket = &socket;
    place->Progress = accepted;
    FPlaces.push_back(place);
    return place;
}

void TListenerPlaces::Leave(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    EndLargeFrameLocked(*place);
    if (place->LargeBytes > 0) {
        FLargeBytes -= place->LargeBytes;
        place->LargeBytes = 0;
        FTurnsChanged.notify_all(); // a frame waiting for memory may fit now
    }
    auto it = std::find(FPlaces.begin(), FPlaces.end(), place);
    if (it != FPlaces.end())
        FPlaces.erase(it);
}

bool TListenerPlaces::BeginLargeFrame(const TPlaceRef& place, TClock::time_point deadline) {
    std::unique_lock lock(FLock);
    if (place->LargeFrame)
        return true;
    const auto settled = [&] { return FClosed || place->GivenUp || FLargeFrames < FMaxLargeFrames; };
    if (!FTurnsChanged.wait_until(lock, deadline, settled) || FClosed || place->GivenUp)
        return false;
    place->LargeFrame = true;
    ++FLargeFrames;
    return true;
}

void TListenerPlaces::EndLargeFrame(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    EndLargeFrameLocked(*place);
}

void TListenerPlaces::EndLargeFrameLocked(TPlace& place) {
    if (!place.LargeFrame)
        return;
    place.LargeFrame = false;
    --FLargeFrames;
    FTurnsChanged.notify_all();
}

bool TListenerPlaces::SetLargeBytes(const TPlaceRef& place, size_t bytes, TClock::time_point deadline,
                                    std::string& evicted) {
    std::unique_lock lock(FLock);
    const auto fits = [&] { return FLargeBytes - place->LargeBytes + bytes <= FMaxLargeBytes; };
    while (!fits()) {
        if (FClosed || place->GivenUp)
            return false;
        // Places given up still count until their threads have let their memory go (Leave).
        size_t staying = 0;
        for (const auto& p : FPlaces)
            staying += p->LargeBytes;
        const size_t leaving = FLargeBytes - staying;
        if (FLargeBytes - leaving - place->LargeBytes + bytes > FMaxLargeBytes) {
            // Not enough even then: the unfinished large frame that has gone longest without a byte
            // makes room.
            TPlaceRef stalled;
            for (const auto& p : FPlaces)
                if (p != place && !p->Busy && !p->LargeFrame && p->LargeBytes > 0 &&
                    (!stalled || p->LastByte < stalled->LastByte))
                    stalled = p;
            if (stalled) {
                stalled->GivenUp = true;
                stalled->Socket->Shutdown();
                FPlaces.erase(std::find(FPlaces.begin(), FPlaces.end(), stalled));
                evicted += stalled->Address + "\n";
                continue;
            }
            if (leaving == 0)
                return false;
        }
        if (FTurnsChanged.wait_until(lock, deadline) == std::cv_status::timeout && !fits())
            return false;
    }
    FLargeBytes = FLargeBytes - place->LargeBytes + bytes;
    place->LargeBytes = bytes;
    place->LastByte = TClock::now();
    if (bytes == 0)
        FTurnsChanged.notify_all();
    return true;
}

void TListenerPlaces::NoteBytes(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    place->LastByte = TClock::now();
}

size_t TListenerPlaces::LargeBytes() const {
    std::lock_guard lock(FLock);
    return FLargeBytes;
}

void TListenerPlaces::Close() {
    std::lock_guard lock(FLock);
    FClosed = true;
    FTurnsChanged.notify_all();
}

bool TListenerPlaces::BeginWork(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    if (place->GivenUp)
        return false;
    place->Busy = true;
    return true;
}

void TListenerPlaces::EndWork(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    place->Busy = false;
    place->Progress = TClock::now();
}

size_t TListenerPlaces::Count() const {
    std::lock_guard lock(FLock);
    return FPlaces.size();
}

} // namespace hv
