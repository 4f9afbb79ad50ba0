// Which connection gives up its place to a newcomer: the one that has gone longest without delivering a
// frame, counted from when it was accepted (not from when its thread got to it), never one that is
// delivering, and within the newcomer's own address once that address holds its share. And what ends a
// connection's wait for a turn at receiving a large frame.
#include "client/HL7ListenerPlaces.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using TClock = TListenerPlaces::TClock;

struct TConnSpec {
    std::string Address;
    int AcceptedMs = 0;     // after the start of the row
    bool Busy = false;      // delivering a frame when the newcomer comes
    bool Delivered = false; // delivered a frame after the newcomer was accepted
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

TEST_P(HL7ListenerPlaces, TheLongestWithoutAFrameMakesRoom) {
    const TPlacesCase& c = GetParam();
    TListenerPlaces places(c.MaxPlaces, c.MaxPerAddress, 1);
    const TClock::time_point start = TClock::now() - 1h;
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
        ends[i].Place = places.Admit(p.Address, ends[i].Ours, start + std::chrono::milliseconds(p.AcceptedMs),
                                     givenUp, refusal);
        ASSERT_TRUE(ends[i].Place) << refusal;
    }
    for (size_t i = 0; i < c.Present.size(); ++i) {
        if (c.Present[i].Busy) {
            ASSERT_TRUE(places.BeginWork(ends[i].Place));
        }
        if (c.Present[i].Delivered) {
            ASSERT_TRUE(places.BeginWork(ends[i].Place));
            places.EndWork(ends[i].Place);
        }
    }

    TEnd& newcomer = ends.back();
    newcomer.Place = places.Admit(c.Newcomer.Address, newcomer.Ours,
                                  start + std::chrono::milliseconds(c.Newcomer.AcceptedMs), givenUp, refusal);

    EXPECT_EQ(newcomer.Place == nullptr, *c.Refusal != '\0');
    if (!newcomer.Place) {
        EXPECT_EQ(refusal, c.Refusal);
    }
    EXPECT_EQ(givenUp, c.GivenUp < 0 ? "" : c.Present[static_cast<size_t>(c.GivenUp)].Address);
    for (size_t i = 0; i < c.Present.size(); ++i) {
        char byte;
        const bool closed = ::recv(ends[i].Peer, &byte, 1, MSG_DONTWAIT) == 0; // shut down: end of stream
        EXPECT_EQ(closed, static_cast<int>(i) == c.GivenUp) << "connection " << i;
        if (!c.Present[i].Busy) { // a place given up takes no frame any more
            EXPECT_EQ(places.BeginWork(ends[i].Place), static_cast<int>(i) != c.GivenUp)
                << "connection " << i;
        }
    }
    EXPECT_EQ(places.Count(), c.Present.size() + (newcomer.Place ? 1 : 0) - (c.GivenUp < 0 ? 0 : 1));
}

const TPlacesCase kPlacesCases[] = {
    {"RoomLeft", 3, 3, {{"10.0.0.1", 0}, {"10.0.0.2", 10}}, {"10.0.0.3", 20}, -1, ""},
    // The second connection's thread admitted it after the third's, but it was accepted first.
    {"AcceptedFirstAdmittedLast",
     3,
     3,
     {{"10.0.0.1", 20}, {"10.0.0.2", 30}, {"10.0.0.3", 10}},
     {"10.0.0.4", 40},
     2,
     ""},
    {"DeliveringIsKept", 2, 2, {{"10.0.0.1", 0, true}, {"10.0.0.2", 10}}, {"10.0.0.3", 20}, 1, ""},
    {"ADeliveredFrameMakesANewStart",
     2,
     2,
     {{"10.0.0.1", 0, false, true}, {"10.0.0.2", 10}},
     {"10.0.0.3", 20},
     1,
     ""},
    {"AllDeliveringRefused",
     2,
     2,
     {{"10.0.0.1", 0, true}, {"10.0.0.2", 10, true}},
     {"10.0.0.3", 20},
     -1,
     "Too many connections (2)"},
    // An address at its share gives up one of its own, however old the others are.
    {"ShareTakenFromTheSameAddress",
     4,
     2,
     {{"10.0.0.9", 0}, {"10.0.0.1", 10}, {"10.0.0.1", 20}},
     {"10.0.0.1", 30},
     1,
     ""},
    {"ShareAllDeliveringRefused",
     4,
     1,
     {{"10.0.0.9", 0}, {"10.0.0.1", 10, true}},
     {"10.0.0.1", 20},
     -1,
     "Too many connections from 10.0.0.1 (1)"},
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
    TListenerPlaces places(2, 2, 1);
    int fds[3][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    const TClock::time_point now = TClock::now();
    std::string givenUp, refusal;
    // The waiter was accepted first: a newcomer takes its place.
    const auto waiter = places.Admit("10.0.0.1", sockets[0], now - 2s, givenUp, refusal);
    const auto holder = places.Admit("10.0.0.2", sockets[1], now - 1s, givenUp, refusal);
    ASSERT_TRUE(waiter && holder);
    ASSERT_TRUE(places.BeginLargeFrame(holder, now + 20s));

    const auto bound = c.End == TTurnEnd::WaiterDeadline ? 300ms : std::chrono::milliseconds(20s);
    bool granted = !c.Granted;
    std::thread wait([&] { granted = places.BeginLargeFrame(waiter, TClock::now() + bound); });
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
        EXPECT_TRUE(places.Admit("10.0.0.3", sockets[2], TClock::now(), givenUp, refusal));
        EXPECT_EQ(givenUp, "10.0.0.1");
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


// Large-frame memory over budget: the unfinished large frame that has gone longest without a byte is
// closed to make room, never one holding a turn or being saved; with none to close, the frame does not
// get the memory; a place that leaves gives its memory back.
TEST(HL7ListenerLargeFrameMemory, AFrameThatNeedsMemoryClosesTheLongestStalledOne) {
    TListenerPlaces places(8, 8, 2, 1000);
    int fds[5][2];
    std::vector<TSocket> sockets;
    for (auto& pair : fds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sockets.emplace_back(pair[0]);
    }
    std::string givenUp, refusal, evicted;
    std::vector<TListenerPlaces::TPlaceRef> p;
    for (size_t i = 0; i < sockets.size(); ++i)
        p.push_back(places.Admit("10.0.0." + std::to_string(i + 1), sockets[i], TClock::now(), givenUp, refusal));
    const auto soon = [] { return TClock::now() + 2s; };
    // 0 stalled first, 1 stalled later, 2 holds a turn, 3 is saving a frame.
    ASSERT_TRUE(places.SetLargeBytes(p[0], 200, soon(), evicted));
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(places.SetLargeBytes(p[1], 200, soon(), evicted));
    ASSERT_TRUE(places.BeginLargeFrame(p[2], soon()));
    ASSERT_TRUE(places.SetLargeBytes(p[2], 200, soon(), evicted));
    ASSERT_TRUE(places.SetLargeBytes(p[3], 200, soon(), evicted));
    ASSERT_TRUE(places.BeginWork(p[3]));
    EXPECT_EQ(evicted, "");
    // 4 needs 400: 0 goes (its thread leaves, as the listener's does when its socket is shut).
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
    std::thread leave = leaveWhenShut(0);
    EXPECT_TRUE(places.SetLargeBytes(p[4], 400, soon(), evicted));
    leave.join();
    EXPECT_EQ(evicted, "10.0.0.1\n");
    EXPECT_EQ(places.LargeBytes(), 1000u);
    // 100 more: 1, stalled, goes; then nothing is left that may be closed (2 holds a turn, 3 is saving).
    evicted.clear();
    std::thread leave1 = leaveWhenShut(1);
    EXPECT_TRUE(places.SetLargeBytes(p[4], 500, soon(), evicted));
    leave1.join();
    EXPECT_EQ(evicted, "10.0.0.2\n");
    evicted.clear();
    EXPECT_FALSE(places.SetLargeBytes(p[4], 1000, TClock::now() + 100ms, evicted));
    EXPECT_EQ(evicted, "");
    EXPECT_EQ(places.LargeBytes(), 900u);
    places.EndWork(p[3]);
    places.Leave(p[4]);
    EXPECT_EQ(places.LargeBytes(), 400u);
    for (auto& pair : fds)
        ::close(pair[1]);
}

} // namespace
} // namespace hv
