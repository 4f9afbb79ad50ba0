#pragma once
// The places of a listener: how many connections it serves at once, and how many of them one remote
// address may hold. A new connection that finds no place takes the one of the connection that has been
// silent longest, counted from the last byte it sent (or from when the listener accepted it), among the
// connections between frames and the frames silent for seconds; a frame that is arriving (or, after those,
// one waiting for its turn to be read, silent since it began waiting) only when there is no such connection,
// and one being saved or acknowledged never. Only when every place is saving is the newcomer turned away.
// An address at its share gives up only a silent connection of its own; without one the newcomer is
// turned away.
// So peers that connect and send nothing, or laboratories' standing connections, cannot push out a
// laboratory that is sending, and one address can take no more than its share. Receiving a frame beyond the
// small buffer also takes a turn, of which there are few: a connection waits for one without reading (its
// sender is held back by TCP), so peers that flood large frames keep only a few threads busy and the
// laboratories' small messages are saved and answered at once. A turn is kept only at a minimal rate: while
// others wait, a holder that received less than a slice's worth (see TListenerTurnTimes) gives the turn back,
// so does any holder after a slice of time while a waiter of another address is sending, and an address
// holding two turns gives one back to another address. A freed turn goes first to an address
// that holds none, then to a waiter that did not give its last turn back for being slow, then to one with
// bytes ready to be read (a few KB: not what a grown receive window holds), then to the address served least
// recently, then to the one that has waited longest: a trickling peer gets a turn only when nobody who is
// sending wants it, and a laboratory that comes while many send waits for a slice at most. The memory of
// large frames is counted here too, against one budget: a frame that needs more than is left waits for it; an
// unfinished large frame without a turn that has been silent for seconds is closed to make room. Thread-safe:
// every connection thread calls in.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class TSocket;

// A turn's holder keeps it while others wait only at a minimal rate: the bytes it received, each counted
// less as it ages (halving in about RateWindow * 0.7), must stay above MinBytesPerSecond * RateWindow.
// So a sender that pauses for a moment between bursts keeps its turn, and one that trickles does not.
struct TListenerTurnTimes {
    std::chrono::milliseconds Grace{250};         // a new holder's time before its rate is looked at
    size_t MinBytesPerSecond = 64 * 1024;         // the minimal rate
    std::chrono::milliseconds RateWindow{500};    // how long bytes count towards the rate
    std::chrono::milliseconds FrameSilence{5000}; // a frame silent this long may be given up
    // While a waiter of another address is sending, a holder gives its turn back after this long, however
    // fast it is (it may get it back later): two peers just above the rate cannot keep both turns.
    std::chrono::milliseconds Slice{2000};
};

class TListenerPlaces {
public:
    using TClock = std::chrono::steady_clock;
    struct TPlace {
        std::string Address;
        TSocket* Socket = nullptr; // lives as long as the place (the connection's thread owns both)
        std::atomic<TClock::rep> LastByte{0}; // accepted, or the last byte received
        std::atomic<bool> Framing{false};     // a frame has begun and is not whole yet
        std::atomic<bool> Logged{false};      // its connection's coming was logged
        TClock::time_point Accepted;          // when the listener accepted its connection
        std::atomic<size_t> NewBytes{0};      // received since the turn's rate was last looked at
        // Under the places' lock:
        bool Busy = false;       // saving or acknowledging a frame: not to be given up
        bool GivenUp = false;    // closed to make room for another connection
        bool LargeFrame = false; // holds a turn at receiving a large frame
        bool Waiting = false;    // waits for a turn
        bool Granted = false;    // a turn was handed to it while it waited
        bool Slow = false;       // gave its last turn back for being too slow
        uint64_t WaitOrder = 0;
        TClock::rep WaitSince = 0; // when it began waiting for a turn
        TClock::time_point TurnStart, RateAt;
        double RecentBytes = 0; // received during the turn, each byte counted less as it ages
        size_t LargeBytes = 0;  // large-frame memory counted against the budget
    };
    using TPlaceRef = std::shared_ptr<TPlace>;

    // maxLargeBytes: the budget of large-frame memory over all places.
    TListenerPlaces(size_t maxPlaces, size_t maxPerAddress, size_t maxLargeFrames,
                    size_t maxLargeBytes = SIZE_MAX, TListenerTurnTimes times = {});
    // A place for the connection accepted at that time, or null (refusal says why). When another
    // connection whose coming was logged (Logged) was closed to make room, givenUp is its address, else "":
    // the closure of every connection the log shows is logged, whatever the newcomer's lines.
    TPlaceRef Admit(const std::string& address, TSocket& socket, TClock::time_point accepted,
                    std::string& givenUp, std::string& refusal);
    void Leave(const TPlaceRef& place); // ends its large frame's turn and drops its memory's count too
    // A turn at receiving a large frame (True at once when the place holds one), waited for until
    // deadline; False when the deadline passed, the place was given up or the places were closed.
    bool BeginLargeFrame(const TPlaceRef& place, TClock::time_point deadline);
    void EndLargeFrame(const TPlaceRef& place);
    // Whether the holder of a turn is to give it back now (others wait and it is too slow, its slice is
    // over while a waiter of another address is sending, or its address holds another turn while another
    // address waits). Called every 100 ms or so by the holder.
    bool TurnDue(const TPlaceRef& place);
    // The place's large frame is to hold bytes in all (0: none). Growing it may close other places'
    // silent large frames (their addresses go to evicted, one a line) and wait, until deadline, for
    // their memory to go; False when it still does not fit (nothing changed then).
    bool SetLargeBytes(const TPlaceRef& place, size_t bytes, TClock::time_point deadline,
                       std::string& evicted);
    // Bytes arrived on the place's connection.
    static void NoteBytes(TPlace& place, size_t bytes);
    // A frame has begun (True) or ended (False) on the place's connection.
    static void SetFraming(TPlace& place, bool framing) {
        place.Framing.store(framing, std::memory_order_relaxed);
    }
    size_t LargeBytes() const;
    size_t LargeFrames() const;
    size_t WaitingCount() const; // connections waiting for a turn
    // The listener is stopping: every wait for a turn ends with False, and so does every later one.
    void Close();
    // A frame has arrived: False when the place was given up meanwhile (the frame is then dropped unsaved).
    bool BeginWork(const TPlaceRef& place);
    // The frame is saved and answered.
    void EndWork(const TPlaceRef& place);
    size_t Count() const;

private:
    // The place to give up among those of address (all when empty), or null; a frame arriving or waiting
    // for a turn only with arrivingToo, and only when there is no other.
    TPlaceRef Silent(const std::string& address, TClock::time_point now, bool arrivingToo) const;
    void GiveUp(const TPlaceRef& victim);
    void EndLargeFrameLocked(TPlace& place);
    // Hands free turns to the waiters that come first.
    void GrantLocked();
    size_t TurnsOf(const std::string& address) const;
    void NoteServedLocked(const std::string& address); // its address was handed a turn now

    const size_t FMaxPlaces;
    const size_t FMaxPerAddress;
    const size_t FMaxLargeFrames;
    const size_t FMaxLargeBytes;
    const TListenerTurnTimes FTimes;
    mutable std::mutex FLock;              // guards everything below and the TPlace fields marked so
    std::condition_variable FTurnsChanged; // a turn was granted or ended, a place was given up, or Close
    std::vector<TPlaceRef> FPlaces;
    size_t FLargeFrames = 0;
    size_t FLargeBytes = 0;
    uint64_t FWaitOrder = 0;
    std::map<std::string, uint64_t> FServed; // when each address was last handed a turn (FServeOrder)
    uint64_t FServeOrder = 0;
    bool FClosed = false;
};

} // namespace hv
