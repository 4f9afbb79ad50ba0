#include "client/HL7ListenerPlaces.h"

#include "net/Socket.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <tuple>

namespace hv {

namespace {

TListenerPlaces::TClock::rep Ticks(TListenerPlaces::TClock::time_point t) {
    return t.time_since_epoch().count();
}

// A waiter with this much ready to be read is sending; one with less is trickling or has stopped. Well
// under what a fresh connection's receive window lets the kernel hold (about 64,000 bytes), so a
// laboratory that has just connected counts as sending beside peers whose windows have grown.
constexpr int kSendingBytes = 16 * 1024;

bool SendingWaiter(const TListenerPlaces::TPlace& p) {
    int ready = 0;
    return p.Waiting && ::ioctl(p.Socket->Fd(), FIONREAD, &ready) == 0 && ready >= kSendingBytes;
}

} // namespace

TListenerPlaces::TListenerPlaces(size_t maxPlaces, size_t maxPerAddress, size_t maxLargeFrames,
                                 size_t maxLargeBytes, TListenerTurnTimes times)
    : FMaxPlaces(std::max<size_t>(maxPlaces, 1)), FMaxPerAddress(std::max<size_t>(maxPerAddress, 1)),
      FMaxLargeFrames(std::max<size_t>(maxLargeFrames, 1)), FMaxLargeBytes(maxLargeBytes), FTimes(times) {}

TListenerPlaces::TPlaceRef TListenerPlaces::Silent(const std::string& address, TClock::time_point now,
                                                   bool arrivingToo) const {
    const TClock::rep longAgo = Ticks(now - FTimes.FrameSilence);
    const auto placesOf = [&](const std::string& a) {
        return std::count_if(FPlaces.begin(), FPlaces.end(), [&](const auto& p) { return p->Address == a; });
    };
    // First among the connections between frames and the frames silent for seconds; only when there is
    // none, among the frames arriving or waiting for a turn. Never one being saved or answered. Among
    // them, a place of the address that holds the most goes first (a flood from a few addresses gives
    // up its own places before a laboratory's one), then the one silent longest.
    // A frame waiting for a turn reads nothing, so its last byte tells nothing: it goes after the frames
    // arriving, and its silence counts from when it began waiting.
    for (const bool arriving : {false, true}) {
        if (arriving && !arrivingToo)
            break;
        TPlaceRef silent;
        long silentPlaces = 0;
        std::tuple<bool, TClock::rep> silentKey{};
        for (const auto& p : FPlaces) {
            if (p->Busy || (!address.empty() && p->Address != address))
                continue;
            const TClock::rep last = p->LastByte.load(std::memory_order_relaxed);
            const long places = placesOf(p->Address);
            const std::tuple<bool, TClock::rep> key{p->Waiting,
                                                    p->Waiting ? std::max(last, p->WaitSince) : last};
            const bool before =
                !silent || places > silentPlaces || (places == silentPlaces && key < silentKey);
            bool isArriving = p->Waiting || (p->Framing.load(std::memory_order_relaxed) && last > longAgo);
            if (!isArriving && !arriving && before) {
                // Bytes waiting in its socket (its thread has not read them yet) are a frame arriving.
                int ready = 0;
                isArriving = ::ioctl(p->Socket->Fd(), FIONREAD, &ready) == 0 && ready > 0;
            }
            if (isArriving != arriving || !before)
                continue;
            silent = p;
            silentPlaces = places;
            silentKey = key;
        }
        if (silent)
            return silent;
    }
    return nullptr;
}

void TListenerPlaces::GiveUp(const TPlaceRef& victim) {
    victim->GivenUp = true;
    victim->Socket->Shutdown(); // its thread sees the end of the stream and leaves
    FPlaces.erase(std::find(FPlaces.begin(), FPlaces.end(), victim));
    FTurnsChanged.notify_all(); // it may be waiting for a turn
}

TListenerPlaces::TPlaceRef TListenerPlaces::Admit(const std::string& address, TSocket& socket,
                                                  TClock::time_point accepted, std::string& givenUp,
                                                  std::string& refusal) {
    givenUp.clear();
    std::lock_guard lock(FLock);
    const TClock::time_point now = TClock::now();
    const size_t fromAddress = static_cast<size_t>(
        std::count_if(FPlaces.begin(), FPlaces.end(), [&](const auto& p) { return p->Address == address; }));
    TPlaceRef victim;
    if (fromAddress >= FMaxPerAddress) {
        // An address at its share gives up one of its own silent connections, never a frame it is
        // sending: a laboratory's extra connections must not close its own result on the way.
        victim = Silent(address, now, false);
        if (!victim) {
            refusal = "Too many connections from " + address + " (" + std::to_string(FMaxPerAddress) +
                      "), none of them silent";
            return nullptr;
        }
    } else if (FPlaces.size() >= FMaxPlaces) {
        victim = Silent("", now, true);
        if (!victim) {
            refusal = "Too many connections (" + std::to_string(FMaxPlaces) + "), all saving frames";
            return nullptr;
        }
    }
    // A newcomer whose thread came late (on a busy machine) does not take the place of a connection
    // the listener accepted after it: it is turned away instead, as it would have been in its turn.
    if (victim && victim->Accepted > accepted) {
        refusal =
            "Too many connections (" + std::to_string(FMaxPlaces) + "), the one to give up accepted later";
        return nullptr;
    }
    if (victim) {
        if (victim->Logged.load(std::memory_order_relaxed))
            givenUp = victim->Address;
        GiveUp(victim);
    }
    auto place = std::make_shared<TPlace>();
    place->Address = address;
    place->Socket = &socket;
    place->LastByte = Ticks(accepted);
    place->Accepted = accepted;
    FPlaces.push_back(place);
    return place;
}

void TListenerPlaces::Leave(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    place->Waiting = false;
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

size_t TListenerPlaces::TurnsOf(const std::string& address) const {
    return static_cast<size_t>(std::count_if(FPlaces.begin(), FPlaces.end(), [&](const auto& p) {
        return p->LargeFrame && p->Address == address;
    }));
}

void TListenerPlaces::GrantLocked() {
    while (FLargeFrames < FMaxLargeFrames) {
        TPlaceRef next;
        std::tuple<bool, bool, bool, uint64_t, uint64_t> nextKey{};
        for (const auto& p : FPlaces) {
            if (!p->Waiting)
                continue;
            // Among the senders, turns go round by address: the one served least recently first, however
            // much each has ready, so a newcomer waits for a slice at most, whatever the number of others.
            const auto served = FServed.find(p->Address);
            const std::tuple<bool, bool, bool, uint64_t, uint64_t> key{
                TurnsOf(p->Address) > 0, p->Slow, !SendingWaiter(*p),
                served == FServed.end() ? 0 : served->second, p->WaitOrder};
            if (!next || key < nextKey) {
                next = p;
                nextKey = key;
            }
        }
        if (!next)
            return;
        next->Waiting = false;
        next->Granted = true;
        next->LargeFrame = true;
        next->Slow = false;
        NoteServedLocked(next->Address);
        next->TurnStart = next->RateAt = TClock::now();
        next->RecentBytes = 0;
        next->NewBytes = 0;
        ++FLargeFrames;
        FTurnsChanged.notify_all();
    }
}

void TListenerPlaces::NoteServedLocked(const std::string& address) {
    FServed[address] = ++FServeOrder;
    if (FServed.size() <= 4 * FMaxPlaces)
        return;
    // Addresses without a place are forgotten: a flood from many addresses keeps the map small.
    for (auto it = FServed.begin(); it != FServed.end();)
        if (std::none_of(FPlaces.begin(), FPlaces.end(),
                         [&](const auto& p) { return p->Address == it->first; }))
            it = FServed.erase(it);
        else
            ++it;
}

bool TListenerPlaces::BeginLargeFrame(const TPlaceRef& place, TClock::time_point deadline) {
    std::unique_lock lock(FLock);
    if (place->LargeFrame)
        return true;
    if (FClosed || place->GivenUp)
        return false;
    place->Waiting = true;
    place->WaitSince = Ticks(TClock::now());
    place->Granted = false;
    place->WaitOrder = ++FWaitOrder;
    GrantLocked();
    FTurnsChanged.wait_until(lock, deadline, [&] { return FClosed || place->GivenUp || place->Granted; });
    place->Waiting = false;
    const bool granted = place->Granted;
    place->Granted = false;
    if (granted && (FClosed || place->GivenUp)) {
        EndLargeFrameLocked(*place);
        return false;
    }
    return granted;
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
    GrantLocked();
    FTurnsChanged.notify_all();
}

bool TListenerPlaces::TurnDue(const TPlaceRef& place) {
    std::lock_guard lock(FLock);
    if (!place->LargeFrame)
        return false;
    bool othersWait = false, otherAddressWaits = false;
    for (const auto& p : FPlaces)
        if (p->Waiting) {
            othersWait = true;
            otherAddressWaits = otherAddressWaits || p->Address != place->Address;
        }
    if (otherAddressWaits && TurnsOf(place->Address) > 1)
        return true;
    const TClock::time_point now = TClock::now();
    if (otherAddressWaits && now - place->TurnStart >= FTimes.Slice)
        for (const auto& p : FPlaces)
            if (p->Address != place->Address && SendingWaiter(*p))
                return true; // a slice is over, and someone else is sending
    const double window = std::chrono::duration<double>(FTimes.RateWindow).count();
    const double aged = std::chrono::duration<double>(now - place->RateAt).count();
    place->RecentBytes = place->RecentBytes * std::exp(-aged / window) +
                         static_cast<double>(place->NewBytes.exchange(0, std::memory_order_relaxed));
    place->RateAt = now;
    if (!othersWait || now - place->TurnStart < FTimes.Grace ||
        place->RecentBytes >= static_cast<double>(FTimes.MinBytesPerSecond) * window)
        return false;
    place->Slow = true; // too slow to keep it while others wait
    return true;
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
        const TClock::time_point now = TClock::now();
        if (FLargeBytes - leaving - place->LargeBytes + bytes > FMaxLargeBytes) {
            // Not enough even then: the unfinished large frame without a turn that has been silent
            // longest, and for seconds, makes room. A frame that is arriving is not closed: this one waits.
            const TClock::rep longAgo = Ticks(now - FTimes.FrameSilence);
            TPlaceRef stalled;
            for (const auto& p : FPlaces)
                if (p != place && !p->Busy && !p->LargeFrame && p->LargeBytes > 0 &&
                    p->LastByte.load(std::memory_order_relaxed) <= longAgo &&
                    (!stalled || p->LastByte.load(std::memory_order_relaxed) < stalled->LastByte.load()))
                    stalled = p;
            if (stalled) {
                GiveUp(stalled);
                evicted += stalled->Address + "\n";
                continue;
            }
        }
        if (now >= deadline)
            return false;
        // Memory that goes is announced; a frame that falls silent is not: look again now and then.
        FTurnsChanged.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(250)));
    }
    FLargeBytes = FLargeBytes - place->LargeBytes + bytes;
    place->LargeBytes = bytes;
    if (bytes == 0)
        FTurnsChanged.notify_all();
    return true;
}

void TListenerPlaces::NoteBytes(TPlace& place, size_t bytes) {
    place.LastByte.store(Ticks(TClock::now()), std::memory_order_relaxed);
    place.NewBytes.fetch_add(bytes, std::memory_order_relaxed);
}

size_t TListenerPlaces::LargeBytes() const {
    std::lock_guard lock(FLock);
    return FLargeBytes;
}

size_t TListenerPlaces::LargeFrames() const {
    std::lock_guard lock(FLock);
    return FLargeFrames;
}

size_t TListenerPlaces::WaitingCount() const {
    std::lock_guard lock(FLock);
    return static_cast<size_t>(
        std::count_if(FPlaces.begin(), FPlaces.end(), [](const auto& p) { return p->Waiting; }));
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
}

size_t TListenerPlaces::Count() const {
    std::lock_guard lock(FLock);
    return FPlaces.size();
}

} // namespace hv
