// Which connection gives up its place to a newcomer: the one silent longest, counted from its last byte
// (or its acceptance), never a frame that is arriving or being saved, and within the newcomer's own
// address once that address holds its share. What ends a connection's wait for a turn at receiving a
// large frame, when a turn is given back (a slice at too low a rate, two turns of one address), who gets
// it next, and which frame makes room when memory is short.
#include "client/HL7ListenerPlaces.h"
#include "../foundation/FileTestSupport.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using TClock = TListenerPlaces::TClock;

// Waiting: a frame that waits for a turn (as BeginLargeFrame leaves it), for WaitingMs.
enum class TConnState { Idle, Framing, Busy, Waiting };

struct TConnSpec {
    std::string Address;
    int SilentMs = 0; // since its last byte (or its acceptance; for the newcomer: since its acceptance)
    TConnState State = TConnState::Idle;
    int WaitingMs = 0;
};

struct TPlacesCase {
    const char* Name;
    size_t MaxPlaces, MaxPerAddress;
    std::vector<TConnSpec> Present; // admitted in this order
    TConnSpec Newcomer;
    int GivenUp;         // index into Present, -1 for none
    const char* Refusal; // "" when the newcomer gets a place
};

void PrintTo(const TPlacesCase& c, std::ostream* os) {
    *os << c.Name;
}

class HL7ListenerPlaces : public ::testing::TestWithParam<TPlacesCase> {};

// A frame counts as silent after 5 s without a byte (the default).
TEST_P(HL7ListenerPlaces, TheSilentLongestMakesRoom) {
    const TPlacesCase& c = GetParam();
    TListenerPlaces places(c.MaxPlaces, c.MaxPerAddress, 1);
    const TClock::time_point now = TClock::now();
    struct TEnd {
        TSocket Ours;
        int Peer = -1;
        TListenerPlaces::TPlaceRef Place;
        ~TEnd() {
            if (Peer >= 0)
                ::close(Peer);
        }
    };
    std::vector<TEnd> ends(c.Present.size() + 1);
    for (auto& e : ends) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        e.Ours = TSocket(fds[0]);
        e.Peer = fds[1];
    }
    std::string givenUp, refusal;
    for (size_t i = 0; i < c.Present.size(); ++i) {
        const TConnSpec& p = c.Present[i];
        ends[i].Place = places.Admit(p.Address, ends[i].Ours, now - std::chrono::milliseconds(p.SilentMs),
                                     givenUp, refusal);
        ASSERT_TRUE(ends[i].Place) << refusal;
        ends[i].Place->Logged = true; // its closure is then worth a line
        if (p.State == TConnState::Framing)
            TListenerPlaces::SetFraming(*ends[i].Place, true);
        if (p.State == TConnState::Busy) {
            ASSERT_TRUE(places.BeginWork(ends[i].Place));
        }
        if (p.State == TConnState::Waiting) {
            TListenerPlaces::SetFraming(*ends[i].Place, true);
            ends[i].Place->Waiting = true;
            ends[i].Place->WaitSince =
                (now - std::chrono::milliseconds(p.WaitingMs)).time_since_epoch().count();
        }
    }

    TEnd& newcomer = ends.back();
    newcomer.Place = places.Admit(c.Newcomer.Address, newcomer.Ours,
                                  now - std::chrono::milliseconds(c.Newcomer.SilentMs), givenUp, refusal);

    EXPECT_EQ(newcomer.Place == nullptr, *c.Refusal != '\0');
    if (!newcomer.Place) {
        EXPECT_EQ(refusal, c.Refusal);
    }
    EXPECT_EQ(givenUp, c.GivenUp < 0 ? "" : c.Present[static_cast<size_t>(c.GivenUp)].Address);
    for (size_t i = 0; i < c.Present.size(); ++i) {
        char byte;
        const bool closed = ::recv(ends[i].Peer, &byte, 1, MSG_DONTWAIT) == 0; // shut down: end of stream
        EXPECT_EQ(closed, static_cast<int>(i) == c.GivenUp) << "connection " << i;
        if (c.Present[i].State != TConnState::Busy) { // a place given up takes no frame any more
            EXPECT_EQ(places.BeginWork(ends[i].Place), static_cast<int>(i) != c.GivenUp)
                << "connection " << i;
        }
    }
    EXPECT_EQ(places.Count(), c.Present.size() + (newcomer.Place ? 1 : 0) - (c.GivenUp < 0 ? 0 : 1));
}

constexpr auto Idle = TConnState::Idle;
constexpr auto Framing = TConnState::Framing;
constexpr auto Busy = TConnState::Busy;
constexpr auto Waiting = TConnState::Waiting;

const TPlacesCase kPlacesCases[] = {
    {"RoomLeft", 3, 3, {{"10.0.0.1", 20}, {"10.0.0.2", 10}}, {"10.0.0.3"}, -1, ""},
    {"SilentLongestGoes",
     3,
     3,
     {{"10.0.0.1", 3000}, {"10.0.0.2", 2000}, {"10.0.0.3", 4000}},
     {"10.0.0.4"},
     2,
     ""},
    // A frame arriving (its last byte 3 s ago) is kept; an idle connection silent for less goes.
    {"ArrivingFrameIsKept", 2, 2, {{"10.0.0.1", 3000, Framing}, {"10.0.0.2", 2000}}, {"10.0.0.3"}, 1, ""},
    // The one to give up was accepted after the newcomer (whose thread came late): the newcomer is turned
    // away instead.
    {"AcceptedAfterTheNewcomerIsKept",
     2,
     2,
     {{"10.0.0.1", 10}, {"10.0.0.2", 300, Framing}},
     {"10.0.0.3", 50},
     -1,
     "Too many connections (2), the one to give up accepted later"},
    // A frame silent for seconds is given up like an idle connection, the longest silent first.
    {"SilentFrameGoes", 2, 2, {{"10.0.0.1", 8000, Framing}, {"10.0.0.2", 2000}}, {"10.0.0.3"}, 0, ""},
    {"DeliveringIsKept", 2, 2, {{"10.0.0.1", 9000, Busy}, {"10.0.0.2", 10}}, {"10.0.0.3"}, 1, ""},
    // With no connection silent, the frame silent longest goes.
    {"AllArrivingTheSilentLongestGoes",
     3,
     3,
     {{"10.0.0.1", 100, Framing}, {"10.0.0.2", 300, Framing}, {"10.0.0.3", 900, Busy}},
     {"10.0.0.4"},
     1,
     ""},
    // A laboratory's frame waiting for a turn (its last byte 9 s ago, waiting for 1 s) stays; a frame that
    // trickles a byte every 3 s goes.
    {"AFrameWaitingForATurnIsKept",
     2,
     2,
     {{"10.0.0.1", 9000, Waiting, 1000}, {"10.0.0.2", 3000, Framing}},
     {"10.0.0.3"},
     1,
     ""},
    // Waiting for a turn longer than every arriving frame's silence does not make it the one to go either.
    {"AFrameWaitingLongIsKeptBesideArrivingOnes",
     2,
     2,
     {{"10.0.0.1", 9000, Waiting, 4000}, {"10.0.0.2", 3000, Framing}},
     {"10.0.0.3"},
     1,
     ""},
    {"AllSavingRefused",
     2,
     2,
     {{"10.0.0.1", 100, Busy}, {"10.0.0.2", 200, Busy}},
     {"10.0.0.3"},
     -1,
     "Too many connections (2), all saving frames"},
    // A place of the address that holds the most goes first, however silent a laboratory's one is.
    {"TheAddressHoldingMostGivesUpFirst",
     3,
     3,
     {{"10.0.0.1", 9000}, {"10.0.0.2", 100}, {"10.0.0.2", 200}},
     {"10.0.0.3"},
     2,
     ""},
    // An address at its share gives up one of its own, however silent the others are.
    {"ShareTakenFromTheSameAddress",
     4,
     2,
     {{"10.0.0.9", 9000}, {"10.0.0.1", 3000}, {"10.0.0.1", 2000}},
     {"10.0.0.1"},
     1,
     ""},
    // An address at its share whose connections are all sending turns its newcomer away: it closes none
    // of its own frames, whoever else is silent.
    {"ShareAllArrivingRefused",
     4,
     2,
     {{"10.0.0.9", 9000}, {"10.0.0.1", 100, Framing}, {"10.0.0.1", 3000, Framing}},
     {"10.0.0.1"},
     -1,
     "Too many connections from 10.0.0.1 (2), none of them silent"},
    {"ShareWaitingForATurnRefused",
     4,
     2,
     {{"10.0.0.1", 9000, Waiting, 4000}, {"10.0.0.1", 3000, Framing}},
     {"10.0.0.1"},
     -1,
     "Too many connections from 10.0.0.1 (2), none of them silent"},
    {"ShareAllSavingRefused",
     4,
     1,
     {{"10.0.0.9", 9000}, {"10.0.0.1", 100, Busy}},
     {"10.0.0.1"},
     -1,
     "Too many connections from 10.0.0.1 (1), none of them silent"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HL7ListenerPlaces, ::testing::ValuesIn(kPlacesCases),
                         [](const ::testing::TestParamInfo<TPlacesCase>& info) { return info.param.Name; });

// One turn, held by one connection while another waits for it; then what happens to either of them.
enum class TTurnEnd { HolderEnds, HolderLeaves, WaiterDeadline, WaiterGivenUp, ListenerStops };

struct TTurnCase {
    const char* Name;
    TTurnEnd End;
    bool Granted;
};

void PrintTo(const TTurnCase& c, std::ostream* os) {
    *os << c.Name;
}

class HL7ListenerLargeFrameTurns : public ::testing::TestWithParam<TTurnCase> {};

TEST_P(HL7ListenerLargeFrameTurns, AWaitEndsWithATurnOrWithoutOne) {
    const TTurnCase& c = GetParam();
    TListenerPlaces places(2, 2, 1, 1000, {250ms, 64 * 1024, 500ms, 1000ms});
    int fds[3][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    const TClock::time_point now = TClock::now();
    std::string givenUp, refusal;
    // The waiter's frame has been silent for 2 s: a frame that needs its memory closes it.
    const auto waiter = places.Admit("10.0.0.1", sockets[0], now - 2s, givenUp, refusal);
    const auto holder = places.Admit("10.0.0.2", sockets[1], now - 1s, givenUp, refusal);
    ASSERT_TRUE(waiter && holder);
    ASSERT_TRUE(places.BeginLargeFrame(holder, now + 20s));
    std::string evicted;
    ASSERT_TRUE(places.SetLargeBytes(waiter, 600, now + 1s, evicted));

    const auto bound = c.End == TTurnEnd::WaiterDeadline ? 300ms : std::chrono::milliseconds(20s);
    bool granted = !c.Granted;
    std::thread wait([&] {
        granted = places.BeginLargeFrame(waiter, TClock::now() + bound);
        if (c.End == TTurnEnd::WaiterGivenUp)
            places.Leave(waiter); // as its connection's thread does, giving its memory back
    });
    switch (c.End) {
    case TTurnEnd::HolderEnds:
        places.EndLargeFrame(holder);
        break;
    case TTurnEnd::HolderLeaves:
        places.Leave(holder);
        break;
    case TTurnEnd::WaiterDeadline:
        break;
    case TTurnEnd::WaiterGivenUp:
        EXPECT_TRUE(places.SetLargeBytes(holder, 600, TClock::now() + 5s, evicted));
        EXPECT_EQ(evicted, "10.0.0.1\n");
        break;
    case TTurnEnd::ListenerStops:
        places.Close();
        break;
    }
    wait.join();
    const auto took = TClock::now() - now;
    EXPECT_EQ(granted, c.Granted);
    EXPECT_LT(took, 10s); // woken, not left to its 20 s deadline
    if (c.End == TTurnEnd::WaiterDeadline) {
        EXPECT_GE(took, 300ms);
    }
    if (c.End == TTurnEnd::HolderEnds) {
        EXPECT_FALSE(places.BeginLargeFrame(holder, TClock::now())); // the one turn is the waiter's now
        places.EndLargeFrame(waiter);
        EXPECT_TRUE(places.BeginLargeFrame(holder, TClock::now()));
    }
    if (c.End == TTurnEnd::ListenerStops) {
        places.EndLargeFrame(holder);
        EXPECT_FALSE(places.BeginLargeFrame(holder, TClock::now() + 20s)); // nor any later one
    }
    for (auto& pair : fds)
        ::close(pair[1]);
}

const TTurnCase kTurnCases[] = {
    {"HolderEnds", TTurnEnd::HolderEnds, true},          {"HolderLeaves", TTurnEnd::HolderLeaves, true},
    {"WaiterDeadline", TTurnEnd::WaiterDeadline, false}, {"WaiterGivenUp", TTurnEnd::WaiterGivenUp, false},
    {"ListenerStops", TTurnEnd::ListenerStops, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HL7ListenerLargeFrameTurns, ::testing::ValuesIn(kTurnCases),
                         [](const ::testing::TestParamInfo<TTurnCase>& info) { return info.param.Name; });

// A turn is kept only at a fair rate while others wait, and one address holds one turn while another
// address waits: TurnDue of the first holder, with the second turn held by holder2 (or by nobody).
struct TSliceCase {
    const char* Name;
    const char* Holder2; // "" when the second turn is free
    const char* Waiter;  // "" when nobody waits
    size_t Bytes;        // received since the turn began
    bool SliceOver;      // its grace (and its slice) is over
    bool Due;
    bool WaiterSending = false; // the waiter has bytes ready to be read
};

void PrintTo(const TSliceCase& c, std::ostream* os) {
    *os << c.Name;
}

class HL7ListenerTurnSlices : public ::testing::TestWithParam<TSliceCase> {};

TEST_P(HL7ListenerTurnSlices, ATurnIsASliceNotALease) {
    const TSliceCase& c = GetParam();
    // At least 1000 bytes a second, counted over a second, after a grace of 20 ms (or 20 s); slices as long.
    const auto slice = c.SliceOver ? 20ms : std::chrono::milliseconds(20s);
    TListenerPlaces places(8, 8, 2, SIZE_MAX, {slice, 1000, 1000ms, 5000ms, slice});
    int fds[3][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    std::string givenUp, refusal;
    const auto holder = places.Admit("10.0.0.1", sockets[0], TClock::now(), givenUp, refusal);
    ASSERT_TRUE(places.BeginLargeFrame(holder, TClock::now()));
    TListenerPlaces::TPlaceRef holder2, waiter;
    if (*c.Holder2) {
        holder2 = places.Admit(c.Holder2, sockets[1], TClock::now(), givenUp, refusal);
        ASSERT_TRUE(places.BeginLargeFrame(holder2, TClock::now()));
    }
    std::thread wait;
    if (c.WaiterSending) {
        const std::string ready(100 * 1024, 'x');
        ASSERT_EQ(::send(fds[2][1], ready.data(), ready.size(), MSG_DONTWAIT),
                  static_cast<ssize_t>(ready.size()));
    }
    if (*c.Waiter) {
        waiter = places.Admit(c.Waiter, sockets[2], TClock::now(), givenUp, refusal);
        wait = std::thread([&] { places.BeginLargeFrame(waiter, TClock::now() + 20s); });
    }
    TListenerPlaces::NoteBytes(*holder, c.Bytes);
    if (c.SliceOver)
        std::this_thread::sleep_for(40ms);
    // The waiter is queued once its thread runs; TurnDue answers the same from then on.
    const bool queued =
        !*c.Waiter ||
        test::WaitUntil([&] { return places.LargeFrames() == 2 && places.TurnDue(holder) == c.Due; }, 5s);
    EXPECT_TRUE(queued);
    EXPECT_EQ(places.TurnDue(holder), c.Due);
    places.Close();
    if (wait.joinable())
        wait.join();
    for (auto& pair : fds)
        ::close(pair[1]);
}

const TSliceCase kSliceCases[] = {
    {"SlowAloneKeepsIt", "", "", 10, true, false},
    {"SlowWhileOthersWaitGivesItBack", "10.0.0.2", "10.0.0.3", 10, true, true},
    {"FastWhileOthersWaitKeepsIt", "10.0.0.2", "10.0.0.3", 5000, true, false},
    {"SlowWithinItsGraceKeepsIt", "10.0.0.2", "10.0.0.3", 10, false, false},
    {"TwoTurnsOfOneAddressWhileAnotherWaits", "10.0.0.1", "10.0.0.3", 5000, false, true},
    {"TwoTurnsOfOneAddressWhileOnlyItWaits", "10.0.0.1", "10.0.0.1", 5000, false, false},
    // Fast enough, but its slice is over while another address is sending: two peers just above the
    // rate do not keep both turns for a laboratory's whole frame. (So many bytes that it stays fast.)
    {"FastAfterItsSliceWhileAnotherSendsGivesItBack", "10.0.0.2", "10.0.0.3", 10000000, true, true, true},
    {"FastWithinItsSliceWhileAnotherSendsKeepsIt", "10.0.0.2", "10.0.0.3", 10000000, false, false, true},
    {"FastAfterItsSliceWhileItsOwnAddressSendsKeepsIt", "10.0.0.2", "10.0.0.1", 10000000, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HL7ListenerTurnSlices, ::testing::ValuesIn(kSliceCases),
                         [](const ::testing::TestParamInfo<TSliceCase>& info) { return info.param.Name; });

// A freed turn goes to an address holding no turn before one that holds one, then to the waiter that
// is sending (bytes ready to be read) before one that waited longer with nothing ready.
TEST(HL7ListenerLargeFrameTurns, AFreedTurnGoesToTheWaiterThatIsSending) {
    TListenerPlaces places(8, 8, 2);
    int fds[6][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    std::string givenUp, refusal;
    std::vector<TListenerPlaces::TPlaceRef> p;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.1", "10.0.0.4", "10.0.0.5"})
        p.push_back(places.Admit(address, sockets[p.size()], TClock::now(), givenUp, refusal));
    const std::string ready(100 * 1024, 'x');
    for (const size_t i : {3, 5})
        ASSERT_EQ(::send(fds[i][1], ready.data(), ready.size(), MSG_DONTWAIT),
                  static_cast<ssize_t>(ready.size()));
    ASSERT_TRUE(places.BeginLargeFrame(p[0], TClock::now()));
    ASSERT_TRUE(places.BeginLargeFrame(p[1], TClock::now()));
    std::atomic<int> granted{-1};
    std::vector<std::thread> waiters;
    const auto wait = [&](int i) {
        const size_t before = places.WaitingCount();
        waiters.emplace_back([&, i] {
            if (places.BeginLargeFrame(p[static_cast<size_t>(i)], TClock::now() + 20s))
                granted = i;
        });
        ASSERT_TRUE(test::WaitUntil([&] { return places.WaitingCount() == before + 1; }));
    };
    wait(2); // 10.0.0.3, nothing ready
    wait(3); // 10.0.0.1, which holds a turn, with bytes ready
    places.EndLargeFrame(p[1]);
    ASSERT_TRUE(test::WaitUntil([&] { return granted != -1; }));
    EXPECT_EQ(granted, 2);
    granted = -1;
    wait(4); // 10.0.0.4, nothing ready
    wait(5); // 10.0.0.5, bytes ready
    places.EndLargeFrame(p[2]);
    ASSERT_TRUE(test::WaitUntil([&] { return granted != -1; }));
    EXPECT_EQ(granted, 5);
    places.Close();
    for (auto& t : waiters)
        t.join();
    for (auto& pair : fds)
        ::close(pair[1]);
}

// Large-frame memory over budget: the unfinished large frame without a turn that has been silent
// longest, and for seconds, is closed to make room, never one arriving, holding a turn or being saved;
// with none to close, the frame waits for memory to its deadline; a place that leaves gives its memory
// back.
TEST(HL7ListenerLargeFrameMemory, AFrameThatNeedsMemoryClosesTheLongestSilentOne) {
    TListenerPlaces places(8, 8, 2, 1000, {250ms, 64 * 1024, 500ms, 1000ms});
    int fds[6][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    std::string givenUp, refusal, evicted;
    std::vector<TListenerPlaces::TPlaceRef> p;
    // 0 silent 10 s, 1 silent 9 s, 2 holds a turn, 3 is saving a frame, 4 needs memory, 5 is arriving.
    const int silentSeconds[] = {10, 9, 8, 7, 0, 0};
    for (size_t i = 0; i < sockets.size(); ++i)
        p.push_back(places.Admit("10.0.0." + std::to_string(i + 1), sockets[i],
                                 TClock::now() - std::chrono::seconds(silentSeconds[i]), givenUp, refusal));
    const auto soon = [] { return TClock::now() + 2s; };
    ASSERT_TRUE(places.SetLargeBytes(p[0], 150, soon(), evicted));
    ASSERT_TRUE(places.SetLargeBytes(p[1], 150, soon(), evicted));
    ASSERT_TRUE(places.BeginLargeFrame(p[2], soon()));
    ASSERT_TRUE(places.SetLargeBytes(p[2], 200, soon(), evicted));
    ASSERT_TRUE(places.SetLargeBytes(p[3], 200, soon(), evicted));
    ASSERT_TRUE(places.BeginWork(p[3]));
    ASSERT_TRUE(places.SetLargeBytes(p[5], 100, soon(), evicted));
    EXPECT_EQ(evicted, "");
    // A place's thread leaves once its socket is shut (the peer's end reads the end of the stream).
    const auto leaveWhenShut = [&](size_t i) {
        return std::thread([&, i] {
            char byte;
            const auto until = TClock::now() + 5s;
            while (::recv(fds[i][1], &byte, 1, MSG_DONTWAIT) != 0 && TClock::now() < until)
                std::this_thread::sleep_for(1ms);
            places.Leave(p[i]);
        });
    };
    // 4 needs 300: 0, silent longest, goes.
    std::thread leave = leaveWhenShut(0);
    EXPECT_TRUE(places.SetLargeBytes(p[4], 300, soon(), evicted));
    leave.join();
    EXPECT_EQ(evicted, "10.0.0.1\n");
    EXPECT_EQ(places.LargeBytes(), 950u);
    // 150 more: 1 goes; then nothing is left that may be closed (2 holds a turn, 3 is saving, 5 is
    // arriving): 4 waits, and gets the memory once 3's frame is done.
    evicted.clear();
    std::thread leave1 = leaveWhenShut(1);
    EXPECT_TRUE(places.SetLargeBytes(p[4], 450, soon(), evicted));
    leave1.join();
    EXPECT_EQ(evicted, "10.0.0.2\n");
    evicted.clear();
    const auto start = TClock::now();
    EXPECT_FALSE(places.SetLargeBytes(p[4], 700, TClock::now() + 100ms, evicted));
    EXPECT_GE(TClock::now() - start, 100ms);
    EXPECT_EQ(evicted, "");
    std::thread done([&] {
        std::this_thread::sleep_for(50ms);
        places.EndWork(p[3]);
        places.Leave(p[3]);
    });
    EXPECT_TRUE(places.SetLargeBytes(p[4], 700, soon(), evicted));
    done.join();
    EXPECT_EQ(evicted, "");
    EXPECT_EQ(places.LargeBytes(), 1000u);
    places.Leave(p[4]);
    EXPECT_EQ(places.LargeBytes(), 300u);
    for (auto& pair : fds)
        ::close(pair[1]);
}

} // namespace
} // namespace hv
