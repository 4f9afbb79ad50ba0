#pragma once
// The places of a listener: how many connections it serves at once, and how many of them one remote
// address may hold. A new connection that finds no place takes the one of the connection that has gone
// longest without delivering a frame (an idle or slow peer), counted from when the listener accepted it
// (on a busy machine a connection's thread may start after those of later ones), never one that is
// saving or acknowledging a frame at that moment; only when every candidate is that busy is the newcomer
// turned away. So peers that connect and send nothing, or trickle, cannot shut a laboratory out, and one
// address can take no more than its share.
// Receiving a frame beyond the small buffer also takes a turn, of which there are few: a connection
// waits for one without reading (its sender is held back by TCP), so peers that flood large frames keep
// only a few threads busy and the laboratories' small messages are saved and answered at once. A
// connection whose sender pauses gives its turn back (see the listener), so a stalled frame holds none.
// The memory of large frames is counted here too, against one budget: when a frame needs more than is
// left, the unfinished large frame that has gone longest without a byte (and holds no turn) is closed
// to make room, so frames that stall cannot keep a laboratory's message out either.
// Thread-safe: every connection thread calls in.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
        bool LargeFrame = false;     // holds a turn at receiving a large frame
        size_t LargeBytes = 0;       // large-frame memory counted against the budget
        TClock::time_point LastByte; // when its connection last received bytes of a large frame
    };
    using TPlaceRef = std::shared_ptr<TPlace>;

    // maxLargeBytes: the budget of large-frame memory over all places.
    TListenerPlaces(size_t maxPlaces, size_t maxPerAddress, size_t maxLargeFrames,
                    size_t maxLargeBytes = SIZE_MAX);
    // A place for the connection accepted at that time, or null (refusal says why). When another
    // connection was closed to make room, givenUp is its address, else "".
    TPlaceRef Admit(const std::string& address, TSocket& socket, TClock::time_point accepted,
                    std::string& givenUp, std::string& refusal);
    void Leave(const TPlaceRef& place); // ends its large frame's turn and drops its memory's count too
    // A turn at receiving a large frame (True at once when the place holds one), waited for until
    // deadline; False when the deadline passed, the place was given up or the places were closed.
    bool BeginLargeFrame(const TPlaceRef& place, TClock::time_point deadline);
    void EndLargeFrame(const TPlaceRef& place);
    // The place's large frame is to hold bytes in all (0: none). Growing it may close other places'
    // stalled large frames (their addresses go to evicted, one a line) and wait, until deadline, for
    // their memory to go; False when it still does not fit (nothing changed then).
    bool SetLargeBytes(const TPlaceRef& place, size_t bytes, TClock::time_point deadline, std::string& evicted);
    // Bytes of the place's large frame arrived.
    void NoteBytes(const TPlaceRef& place);
    size_t LargeBytes() const;
    // The listener is stopping: every wait for a turn ends with False, and so does every later one.
    void Close();
    // A frame has arrived: False when the place was given up meanwhile (the frame is then dropped unsaved).
    bool BeginWork(const TPlaceRef& place);
    // The frame is saved and answered: the connection counts as making progress now.
    void EndWork(const TPlaceRef& place);
    size_t Count() const;

private:
    // The place to give up among those of address (all when empty), or null.
    TPlaceRef Oldest(const std::string& address) const;
    void EndLargeFrameLocked(TPlace& place);

    const size_t FMaxPlaces;
    const size_t FMaxPerAddress;
    const size_t FMaxLargeFrames;
    const size_t FMaxLargeBytes;
    mutable std::mutex FLock; // guards everything below and every TPlace's fields but Address and Socket
    std::condition_variable FTurnsChanged; // a turn ended, a place was given up, or Close
    std::vector<TPlaceRef> FPlaces;
    size_t FLargeFrames = 0;
    size_t FLargeBytes = 0;
    bool FClosed = false;
};

} // namespace hv
